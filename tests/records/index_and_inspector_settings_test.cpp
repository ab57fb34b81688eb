// Index and inspector settings: the built-in presets, the default index settings' fixed JSON and
// fingerprint, key-by-key defaults and the inspector's default profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/hash.h"
#include "record_test_support.h"
#include "records/index_settings.h"
#include "records/inspector_settings.h"
#include "records/settings.h"

namespace quillet {
namespace {

using ::quillet::testing::read_text;
using ::quillet::testing::text_error;
using ::quillet::testing::value_error;

// The compact JSON of the default index settings, written out from the preset table by hand. The
// fingerprint of every project indexed with default settings is the SHA-256 of these bytes.
constexpr std::string_view DEFAULT_INDEXING_JSON =
    R"({"followGitignore":true,"profiles":[)"
    R"({"id":"vcs-os","name":"Version control and operating systems","description":"Repository internals and operating-system metadata.",)"
    R"("enabled":true,"folderPatterns":[".git",".hg",".svn"],"filePatterns":[".DS_Store","Thumbs.db","desktop.ini"]},)"
    R"({"id":"javascript","name":"JavaScript / TypeScript","description":"Installed dependencies and framework caches; source and lockfiles remain searchable.",)"
    R"("enabled":true,"folderPatterns":["node_modules",".npm",".pnpm-store","**/.yarn/cache",".next",".nuxt",".svelte-kit","**/.angular/cache",".turbo",".parcel-cache",".nyc_output"],"filePatterns":["*.tsbuildinfo"]},)"
    R"({"id":"python","name":"Python","description":"Virtual environments, bytecode and test/type-checker caches.",)"
    R"("enabled":true,"folderPatterns":["__pycache__",".venv",".tox",".nox",".pytest_cache",".mypy_cache",".ruff_cache"],"filePatterns":["*.pyc","*.pyo"]},)"
    R"({"id":"rust","name":"Rust / Cargo outputs","description":"Cargo output. Optional because a folder named target can contain source in other projects.",)"
    R"("enabled":false,"folderPatterns":["target"],"filePatterns":[]},)"
    R"({"id":"jvm","name":"Java / Kotlin / Gradle","description":"Gradle/Kotlin caches and compiled classes. Build/target are in the optional build-output list.",)"
    R"("enabled":true,"folderPatterns":[".gradle",".kotlin"],"filePatterns":["*.class"]},)"
    R"({"id":"dotnet","name":".NET / Visual Studio","description":"Optional .NET output and package folders; these names may hold source in other ecosystems.",)"
    R"("enabled":false,"folderPatterns":[".vs","bin","obj","packages"],"filePatterns":["*.user","*.suo"]},)"
    R"({"id":"php","name":"PHP / Composer","description":"Optional Composer dependencies and PHPUnit cache. Vendor may include maintained source.",)"
    R"("enabled":false,"folderPatterns":["vendor",".phpunit.cache"],"filePatterns":[".phpunit.result.cache"]},)"
    R"({"id":"ruby","name":"Ruby / Bundler","description":"Bundler state, installed bundle and generated documentation cache.",)"
    R"("enabled":true,"folderPatterns":[".bundle","**/vendor/bundle",".yardoc"],"filePatterns":[]},)"
    R"({"id":"flutter","name":"Dart / Flutter","description":"Dart tooling and generated Flutter state. lib and packages are deliberately included.",)"
    R"("enabled":true,"folderPatterns":[".dart_tool",".pub-cache",".pub","**/flutter/ephemeral"],"filePatterns":[".flutter-plugins",".flutter-plugins-dependencies"]},)"
    R"({"id":"cpp","name":"C / C++ / CMake","description":"CMake caches and compiler intermediates.",)"
    R"("enabled":true,"folderPatterns":["CMakeFiles","cmake-build-*",".cxx"],"filePatterns":["CMakeCache.txt","*.o","*.obj","*.pch","*.gch"]},)"
    R"({"id":"swift","name":"Swift / Xcode","description":"Swift package builds and per-user Xcode caches.",)"
    R"("enabled":true,"folderPatterns":[".build","DerivedData","xcuserdata"],"filePatterns":[]},)"
    R"({"id":"go","name":"Go dependencies","description":"Optional vendored modules and test executables. Go source and module lockfiles remain included.",)"
    R"("enabled":false,"folderPatterns":["vendor"],"filePatterns":["*.test"]},)"
    R"({"id":"unity","name":"Unity generated folders","description":"Enable only when these project-root folders are generated Unity data. Library elsewhere may be source.",)"
    R"("enabled":false,"folderPatterns":["/Library","/Temp","/Obj","/Logs"],"filePatterns":[]},)"
    R"({"id":"unreal","name":"Unreal generated folders","description":"Optional Unreal outputs and caches; Saved may contain work you want to search.",)"
    R"("enabled":false,"folderPatterns":["DerivedDataCache","Intermediate","Binaries","Saved"],"filePatterns":[]},)"
    R"({"id":"build-output","name":"General build outputs","description":"Broad names are opt-in: existing archives, libraries and deployment files may be important.",)"
    R"("enabled":false,"folderPatterns":["dist","build","out","coverage","library"],"filePatterns":[]},)"
    R"({"id":"private","name":"Private workspace folders","description":"Preserves the workspace's existing exclusion of Secure folders. Sensitive file contents are never indexed.",)"
    R"("enabled":true,"folderPatterns":["Secure"],"filePatterns":[]})"
    R"(],"folderPatterns":[],"filePatterns":[]})";

// Kept as a literal instead of being computed from the JSON above, so editing the presets and the
// expected JSON together still fails until this value is changed too. Even a reworded description
// alters it, and with it the fingerprint of default settings.
constexpr std::string_view DEFAULT_INDEXING_SHA256 =
    "8a97274dc466764b4e3db4208f5d7b046e70f8759a342deb786f33cc08ba1f07";

// The three checks separate the causes of a failure: the first compares the written bytes, the
// second the fingerprint function, and the third shows that the two constants in this test agree
// with each other.
TEST(IndexSettings, DefaultJsonAndFingerprintAreFixed) {
    EXPECT_EQ(json::write_json(builtin_exclusion_presets()), DEFAULT_INDEXING_JSON);
    EXPECT_EQ(index_settings_fingerprint(builtin_exclusion_presets()), DEFAULT_INDEXING_SHA256);
    EXPECT_EQ(sha256_hex(DEFAULT_INDEXING_JSON), DEFAULT_INDEXING_SHA256);
}

// Compares by position, because the order of the presets is part of the written JSON and therefore
// of the fingerprint. Nine of the sixteen are enabled by default.
TEST(IndexSettings, PresetsInOrderWithTheirEnabledFlags) {
    const std::pair<std::string_view, bool> presets[] = {
        {"vcs-os", true},  {"javascript", true}, {"python", true},        {"rust", false},
        {"jvm", true},     {"dotnet", false},    {"php", false},          {"ruby", true},
        {"flutter", true}, {"cpp", true},        {"swift", true},         {"go", false},
        {"unity", false},  {"unreal", false},    {"build-output", false}, {"private", true},
    };
    IndexSettings defaults = builtin_exclusion_presets();
    // ASSERT stops the test here if the counts differ; the loop below would otherwise index past
    // the end of a shorter profile list.
    ASSERT_EQ(defaults.profiles.size(), std::size(presets));
    for (size_t i = 0; i < std::size(presets); ++i) {
        EXPECT_EQ(defaults.profiles[i].id, presets[i].first);
        EXPECT_EQ(defaults.profiles[i].enabled, presets[i].second) << presets[i].first;
    }
    // The patterns outside the profiles start empty, so the default exclusions come from the
    // presets and from following gitignore.
    EXPECT_TRUE(defaults.follow_gitignore);
    EXPECT_TRUE(defaults.folder_patterns.empty());
    EXPECT_TRUE(defaults.file_patterns.empty());
}

TEST(IndexSettings, MissingKeysComeFromTheDefaultKeyByKey) {
    IndexSettings defaults = builtin_exclusion_presets();
    // The expected values are copies of the default with one member changed, which is the rule
    // under test: a key that is given replaces its own member and leaves the others at their
    // defaults.
    IndexSettings without_gitignore = defaults;
    without_gitignore.follow_gitignore = false;
    // A list given as empty is not the same as a missing one. `{"profiles":[]}` yields no
    // profiles, while `{}` yields the sixteen presets.
    IndexSettings no_lists = defaults;
    no_lists.profiles.clear();
    IndexSettings user_patterns = defaults;
    user_patterns.file_patterns = {"*.tmp"};

    // Holds a reference to the expected settings, so the locals above must outlive the table. The
    // strings are views of literals and have no such limit.
    struct Case {
        std::string_view json;
        const IndexSettings& expected;
    };
    // The array form fills members from the front and takes the rest from the default: `[false]`
    // sets follow_gitignore alone, and `[true,[]]` also empties the profiles. The unknown
    // `comment` key is ignored.
    const Case cases[] = {
        {"{}", defaults},
        {"[]", defaults},
        {"[false]", without_gitignore},
        {R"({"followGitignore":false})", without_gitignore},
        {R"({"profiles":[]})", no_lists},
        {R"([true,[]])", no_lists},
        {R"({"filePatterns":["*.tmp"],"comment":"ignored"})", user_patterns},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_text<IndexSettings>(c.json), c.expected) << c.json;

    // An empty object writes back exactly as the default value does.
    EXPECT_EQ(json::write_json(read_text<IndexSettings>("{}")), DEFAULT_INDEXING_JSON);
}

TEST(IndexSettings, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // Messages are compared whole, so their wording is fixed as well. Short arrays are filled from
    // defaults, but a fifth element is refused. An error inside a list names the type expected at
    // that spot: a string among the profiles reports ExclusionProfile, not IndexSettings.
    const Case cases[] = {
        {"[true,[],[],[],[]]", "invalid length 5, expected struct IndexSettings with 4 elements"},
        {R"({"followGitignore":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"profiles":{}})", "invalid type: map, expected a sequence"},
        {R"({"profiles":["vcs-os"]})",
         "invalid type: string \"vcs-os\", expected struct ExclusionProfile"},
        {R"({"folderPatterns":[null]})", "invalid type: null, expected a string"},
        {"true", "invalid type: boolean `true`, expected struct IndexSettings"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<IndexSettings>(c.json), c.error) << c.json;
}

TEST(ExclusionProfile, EveryKeyIsRequired) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // The word `accepted` in the error column stands for text that reads without an error, so one
    // table covers both outcomes. With several keys missing, the first in record order is
    // reported: `{"name":"A","enabled":true}` lacks four and names `id`. The array form needs
    // exactly six elements, unlike IndexSettings, which fills in a short one.
    const Case cases[] = {
        {R"({"id":"a","name":"A","enabled":true,"folderPatterns":[],"filePatterns":[]})",
         "missing field `description`"},
        {R"({"name":"A","enabled":true})", "missing field `id`"},
        {R"({"id":"a","name":"A","description":"","enabled":true,"folderPatterns":[],)"
         R"("filePatterns":[],"origin":"user"})",
         "accepted"},
        {R"(["a","A","",true,["tmp"],[]])", "accepted"},
        {R"(["a","A","",true,["tmp"]])",
         "invalid length 5, expected struct ExclusionProfile with 6 elements"},
        {R"(["a","A","",true,["tmp"],[],[]])",
         "invalid length 7, expected struct ExclusionProfile with 6 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<ExclusionProfile>(c.json), c.error) << c.json;

    // The array elements follow the order of the exclusion_preset arguments: id, name,
    // description, enabled, folder patterns, file patterns.
    EXPECT_EQ(read_text<ExclusionProfile>(R"(["a","A","",true,["tmp"],[]])"),
              exclusion_preset("a", "A", "", true, {"tmp"}, {}));
    // The unknown `origin` key is accepted but not kept. Writing the profile back leaves it out
    // and puts the known keys in record order, whatever their order in the input.
    ExclusionProfile extra = read_text<ExclusionProfile>(
        R"({"origin":"user","id":"a","name":"A","description":"d","enabled":false,)"
        R"("folderPatterns":[],"filePatterns":["*.x"]})");
    EXPECT_EQ(json::write_json(extra),
              R"({"id":"a","name":"A","description":"d","enabled":false,"folderPatterns":[],)"
              R"("filePatterns":["*.x"]})");
}

TEST(IndexSettings, EqualityAndFingerprintFollowEveryFieldAndOrder) {
    const IndexSettings base = builtin_exclusion_presets();
    // Two separately built defaults must share a fingerprint, so it depends on the content and not
    // on the object.
    EXPECT_EQ(index_settings_fingerprint(base),
              index_settings_fingerprint(builtin_exclusion_presets()));

    IndexSettings swapped = base;
    // Swapping keeps the same set of profiles and changes nothing but their order, which must
    // still count as a difference.
    std::swap(swapped.profiles[0], swapped.profiles[1]);
    IndexSettings described = base;
    // One trailing space in a text that is there for display is enough to make the settings
    // different, because the description is part of the fingerprinted JSON.
    described.profiles[3].description += " ";
    IndexSettings reordered = base;
    reordered.folder_patterns = {"a", "b"};
    // Holds the same two patterns as `reordered` in the opposite order. It is compared with that
    // value further down instead of with the base, to show that order counts within a pattern list
    // too.
    IndexSettings reordered_back = base;
    reordered_back.folder_patterns = {"b", "a"};
    IndexSettings gitignore_off = base;
    gitignore_off.follow_gitignore = false;

    // Equality and fingerprint must agree on what a change is. If a field counted for one and not
    // for the other, settings could compare unequal while sharing a fingerprint.
    for (const IndexSettings* changed : {&swapped, &described, &reordered, &gitignore_off}) {
        EXPECT_NE(*changed, base);
        EXPECT_NE(index_settings_fingerprint(*changed), index_settings_fingerprint(base));
    }
    EXPECT_NE(reordered, reordered_back);
    // The profile comparison looks at the profiles alone. `swapped` and `described` changed them
    // and differ from the base, an empty list differs from the sixteen presets, and `reordered` is
    // equal because its change lies in the top-level folder patterns.
    EXPECT_FALSE(exclusion_profiles_equal(swapped.profiles, base.profiles));
    EXPECT_FALSE(exclusion_profiles_equal(described.profiles, base.profiles));
    EXPECT_FALSE(exclusion_profiles_equal({}, base.profiles));
    EXPECT_TRUE(exclusion_profiles_equal(reordered.profiles, base.profiles));
}

TEST(InspectorSettings, DefaultValue) {
    InspectorSettings defaults = default_inspector_settings();
    // The length is checked apart from the text, so a lost or doubled space where the literal is
    // joined across lines shows up as a plain number.
    EXPECT_EQ(STANDARD_INSPECTOR_PROMPT.size(), 374u);
    EXPECT_EQ(STANDARD_INSPECTOR_PROMPT,
              "Draft a PROJECT.md overview from the supplied local project evidence. Describe the "
              "project purpose, layout, technologies, documented setup, and known next steps "
              "where applicable. Cite relevant relative source paths. Preserve useful documented "
              "facts and tasks from an existing overview. Mark gaps and uncertain inferences "
              "clearly. Start the document with a top-level heading.");
    // The prompt is spliced into the expected JSON without escaping. This works because it holds
    // no quote, backslash or control character; a prompt with one of those would need its escaped
    // form here.
    EXPECT_EQ(json::write_json(defaults),
              R"({"outputTokens":50000,"timeoutMinutes":45,"defaultProfileId":"standard",)"
              R"("profiles":[{"id":"standard","name":"Standard overview","prompt":")" +
                  std::string(STANDARD_INSPECTOR_PROMPT) +
                  R"(","templates":[]}],"excludePatterns":[]})");
    // Settings without an inspector key take this value.
    Settings settings = read_text<Settings>(
        R"({"tools":[],"aiBaseUrl":"","aiModel":"","aiHasKey":false,"scanIntervalSeconds":0})");
    // The default stands in for the whole inspector record. An inspector record read on its own
    // gets no such help for its profiles: leaving them out is an error in the cases below.
    EXPECT_EQ(settings.inspector, defaults);
}

TEST(InspectorSettings, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // Reading checks shape and integer width, not whether the numbers make sense: zeros are
    // accepted, and so is a default profile id that matches no profile. outputTokens ends at
    // 4294967295, and one more is refused as exceeding u32, while timeoutMinutes takes
    // 18446744073709551615, the largest unsigned 64-bit value. excludePatterns may be missing, so
    // arrays of four elements pass, but three or six fail.
    const Case cases[] = {
        {R"({"outputTokens":0,"timeoutMinutes":0,"defaultProfileId":"","profiles":[]})",
         "accepted"},
        {R"({"outputTokens":200001,"timeoutMinutes":181,"defaultProfileId":"x","profiles":[]})",
         "accepted"},
        {R"({"outputTokens":4294967295,"timeoutMinutes":18446744073709551615,)"
         R"("defaultProfileId":"","profiles":[]})",
         "accepted"},
        {R"({"outputTokens":4294967296,"timeoutMinutes":1,"defaultProfileId":"","profiles":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"outputTokens":-1,"timeoutMinutes":1,"defaultProfileId":"","profiles":[]})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"outputTokens":50000.5,"timeoutMinutes":1,"defaultProfileId":"","profiles":[]})",
         "invalid type: floating point `50000.5`, expected u32"},
        {R"({"outputTokens":1,"timeoutMinutes":1,"defaultProfileId":"standard"})",
         "missing field `profiles`"},
        {R"([1,2,"p",[]])", "accepted"},
        {R"([1,2,"p"])", "invalid length 3, expected struct InspectorSettings with 5 elements"},
        {R"([1,2,"p",[],[],[]])",
         "invalid length 6, expected struct InspectorSettings with 5 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<InspectorSettings>(c.json), c.error) << c.json;

    // The four-element array leaves out the last member, which becomes an empty list.
    InspectorSettings short_form = read_text<InspectorSettings>(R"([1,2,"p",[]])");
    EXPECT_TRUE(short_form.exclude_patterns.empty());
    // The input has its keys in reverse and no excludePatterns. The output restores the record
    // order and writes the filled-in list as `[]`, so reading and writing brings short input to
    // one full form.
    EXPECT_EQ(json::write_json(read_text<InspectorSettings>(
                  R"({"profiles":[],"defaultProfileId":"p","timeoutMinutes":2,"outputTokens":1})")),
              R"({"outputTokens":1,"timeoutMinutes":2,"defaultProfileId":"p","profiles":[],)"
              R"("excludePatterns":[]})");
}

TEST(InspectorProfile, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // templates has no default: an empty list must be written out, in the object and in the array
    // form alike. List elements are checked one by one, so a number after a valid string is still
    // refused, with the number in the message.
    const Case cases[] = {
        {R"({"id":"a","name":"A","prompt":"P","templates":[]})", "accepted"},
        {R"({"id":"a","name":"A","prompt":"P"})", "missing field `templates`"},
        {R"({"id":"a","name":"A","prompt":"P","templates":["# T",2]})",
         "invalid type: integer `2`, expected a string"},
        {R"(["a","A","P",[]])", "accepted"},
        {R"(["a","A","P"])", "invalid length 3, expected struct InspectorProfile with 4 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<InspectorProfile>(c.json), c.error) << c.json;
    // The second `id` is refused instead of replacing the first. Only the start of the message is
    // fixed, which leaves what follows the field name open, whereas the table above compares
    // messages whole.
    EXPECT_THAT(text_error<InspectorProfile>(
                    R"({"id":"a","name":"A","prompt":"P","templates":[],"id":"b"})"),
                ::testing::StartsWith("duplicate field `id`"));
}

}  // namespace
}  // namespace quillet
