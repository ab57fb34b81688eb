// Exclusion lists: the default settings, validation limits and sentences, normalisation, and
// what the compiled folder and file rules exclude.
#include "indexing/exclusion_rules.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace quillet {
namespace {

using enum ExclusionMatch;
// Inside this namespace the name hides the C library's stream type FILE, which would have to be
// written ::FILE here.
constexpr auto FILE = EntryKind::File;
constexpr auto FOLDER = EntryKind::Folder;

// One sentence serves both limits, so an expected LIMITS can't tell which was crossed; the cases
// below therefore exceed one of them at a time.
const std::string LIMITS = "Use at most 100 exclusion lists and 5,000 patterns.";
// The validator also answers with this sentence for an ID over 100 characters and a description
// over 2,000, although the text names neither.
const std::string LIST_FIELDS =
    "Exclusion lists need unique IDs and a name of up to 200 characters.";

// Does no trimming itself: the caller passes the pattern as the validator should quote it, so a
// row such as "  ../x " proves that the spaces were removed before quoting.
std::string pattern_message(const std::string& trimmed) {
    return "Invalid exclusion pattern " + trimmed + ". Use project-relative / paths or globs.";
}

// The defaults form a valid, enabled list without patterns, so a test changes just the field it is
// about. The default ID is fixed, and two lists built with it would clash as duplicates.
ExclusionProfile profile(std::string id = "list", std::string name = "List",
                         std::string description = "", bool enabled = true,
                         std::vector<std::string> folder_patterns = {},
                         std::vector<std::string> file_patterns = {}) {
    return exclusion_preset(id, name, description, enabled, std::move(folder_patterns),
                            std::move(file_patterns));
}

// The default root "/p" is what lets tests ask about "/p/Library" and "Library" alike: the prefix
// is removed before matching. The error text is read only when the expectation fails.
ExclusionMatcher compile(const IndexSettings& settings, std::string root = "/p") {
    auto matcher = compile_exclusion_matcher(root, settings);
    EXPECT_TRUE(matcher) << matcher.error();
    return std::move(*matcher);
}

// Turns success into an empty string, so tables can hold the expected outcome as plain text, with
// "" standing for valid settings.
std::string validation_error(const IndexSettings& settings) {
    auto result = validate_index_settings(settings);
    return result ? "" : result.error();
}

TEST(ExclusionRules, DefaultsValidateAndExcludeWhatTheEnabledPresetsName) {
    auto settings = builtin_exclusion_presets();
    EXPECT_EQ(validation_error(settings), "");
    auto matcher = compile(settings);
    struct Case {
        std::string path;
        EntryKind kind;
        // Refers into the local matcher, which has to outlive the table; choosing the rule set per
        // row lets one loop cover folder and file rules.
        const IgnoreRules& rules;
        ExclusionMatch expected;
    };
    // SECURE and x.PYC show that letter case is ignored, and "/p/web/app/node_modules" that the
    // root is stripped. "ruby/vendor/bundle" is excluded while "vendor" alone is not, so the
    // parent name matters there. "Library" stays None because the unity and build-output lists,
    // which exclude it in a later test, are not enabled by default.
    const Case cases[] = {
        {"node_modules", FOLDER, matcher.folder_rules, Exclude},
        {"/p/web/app/node_modules", FOLDER, matcher.folder_rules, Exclude},
        {"SECURE", FOLDER, matcher.folder_rules, Exclude},
        {"docs/secure", FOLDER, matcher.folder_rules, Exclude},
        {"Thumbs.db", FILE, matcher.file_rules, Exclude},
        {"a/b/x.PYC", FILE, matcher.file_rules, Exclude},
        {"ruby/vendor/bundle", FOLDER, matcher.folder_rules, Exclude},
        {"cmake-build-debug", FOLDER, matcher.folder_rules, Exclude},
        {"target", FOLDER, matcher.folder_rules, None},
        {"vendor", FOLDER, matcher.folder_rules, None},
        {"Library", FOLDER, matcher.folder_rules, None},
        {"src/main.rs", FILE, matcher.file_rules, None},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(match_path(test_case.rules, test_case.path, test_case.kind), test_case.expected)
            << test_case.path;
    }
    // Everything below an excluded folder is excluded through its ancestors.
    EXPECT_EQ(match_path_or_ancestors(matcher.folder_rules, "./a/node_modules/x/y", FOLDER),
              Exclude);
    // Backslashes in a path count as separators, so this is asked as a/node_modules/x and the
    // middle folder decides. In an exclusion pattern, by contrast, a backslash is refused.
    EXPECT_EQ(match_path_or_ancestors(matcher.folder_rules, "a\\node_modules\\x", FOLDER), Exclude);
    EXPECT_EQ(match_path_or_ancestors(matcher.folder_rules, "a/src/x", FOLDER), None);
}

TEST(ExclusionRules, FolderPatternsAreFolderOnlyAndFilePatternsNeverSeeFolders) {
    IndexSettings settings;
    // "build" has no trailing slash and still becomes a folder-only rule. "  out/  " is trimmed
    // first; otherwise its slash would not be the last character.
    settings.folder_patterns = {"build", "  out/  "};
    settings.file_patterns = {"*.bin"};
    auto matcher = compile(settings);
    EXPECT_EQ(match_path(matcher.folder_rules, "build", FOLDER), Exclude);
    EXPECT_EQ(match_path(matcher.folder_rules, "x/out", FOLDER), Exclude);
    // Same name, other kind: a plain file called build must survive a folder pattern.
    EXPECT_EQ(match_path(matcher.folder_rules, "build", FILE), None);
    EXPECT_EQ(match_path(matcher.file_rules, "a.bin", FILE), Exclude);

    // Writing the slash by hand must give the same rule as leaving it out, rather than a doubled
    // slash that matches nothing.
    IndexSettings with_slash;
    with_slash.folder_patterns = {"build/"};
    auto same = compile(with_slash);
    EXPECT_EQ(match_path(same.folder_rules, "deep/build", FOLDER), Exclude);
    EXPECT_EQ(match_path(same.folder_rules, "build", FILE), None);
}

TEST(ExclusionRules, AnchoredPresetOnlyAtTheRootAndBroadNameAtAnyDepth) {
    auto settings = builtin_exclusion_presets();
    // The loop takes references because the lists are switched on in place; a copy would leave the
    // settings unchanged. Inside the loop the variable hides the helper function of the same name.
    for (auto& profile : settings.profiles) {
        if (profile.id == "unity")
            profile.enabled = true;
    }
    auto unity = compile(settings);
    EXPECT_EQ(match_path(unity.folder_rules, "/p/Library", FOLDER), Exclude);
    // Relative to the root this is Assets/Library, one level too deep for a pattern anchored at
    // the top, so the answer is None rather than Include.
    EXPECT_EQ(match_path(unity.folder_rules, "/p/Assets/Library", FOLDER), None);

    // Unity stays enabled, but it has just been shown not to reach Assets/Library, so the new
    // Exclude must come from build-output.
    for (auto& profile : settings.profiles) {
        if (profile.id == "build-output")
            profile.enabled = true;
    }
    auto broad = compile(settings);
    EXPECT_EQ(match_path(broad.folder_rules, "/p/Assets/Library", FOLDER), Exclude);
}

TEST(ExclusionRules, UserReincludeBeatsAnEnabledPreset) {
    auto settings = builtin_exclusion_presets();
    // The user's own patterns have to rank after those of the lists, because the last matching
    // rule wins: Main.class meets the preset first, then "!Main.class". Include is a verdict of
    // its own, distinct from None.
    settings.file_patterns = {"!Main.class"};
    settings.folder_patterns = {"!node_modules"};
    auto matcher = compile(settings);
    EXPECT_EQ(match_path(matcher.file_rules, "src/Main.class", FILE), Include);
    EXPECT_EQ(match_path(matcher.file_rules, "src/Other.class", FILE), Exclude);
    EXPECT_EQ(match_path(matcher.folder_rules, "node_modules", FOLDER), Include);
}

TEST(ExclusionRules, EmptySettingsValidateAndMatchNothing) {
    IndexSettings settings;
    EXPECT_EQ(validation_error(settings), "");
    auto matcher = compile(settings);
    // A None for node_modules shows that compiling does not add the built-in lists by itself; they
    // count only when present in the settings.
    EXPECT_EQ(match_path(matcher.folder_rules, "node_modules", FOLDER), None);
    EXPECT_EQ(match_path_or_ancestors(matcher.file_rules, "a/b.class", FILE), None);
}

TEST(ExclusionRules, PatternSentencesQuoteTheTrimmedPattern) {
    struct Case {
        std::string entry;
        std::string error;  // empty: valid
    };
    // ".." is refused as a whole path segment, so "a..b/c" passes. Length is measured after
    // trimming: 1,024 characters between two spaces pass, 1,025 fail. The NUL row gives its length
    // 3 explicitly, since a plain literal would end at the first NUL and test just "a".
    const Case cases[] = {
        {"a/../b", pattern_message("a/../b")},
        {"  ../x ", pattern_message("../x")},
        {"..", pattern_message("..")},
        {"C:/x", pattern_message("C:/x")},
        {"a\\b", pattern_message("a\\b")},
        {std::string("a\0b", 3), pattern_message(std::string("a\0b", 3))},
        {"a\rb", pattern_message("a\rb")},
        {std::string(1025, 'x'), pattern_message(std::string(1025, 'x'))},
        {" " + std::string(1024, 'x') + " ", ""},
        {"a..b/c", ""},
        {"/rooted", ""},
        {"#comment", ""},
        {"   ", ""},
        // ":" is refused before the parser sees a class, so no class can be unknown.
        {"[[:nope:]]", pattern_message("[[:nope:]]")},
        {"[abc", ""},
    };
    for (const auto& test_case : cases) {
        IndexSettings settings;
        settings.folder_patterns = {test_case.entry};
        EXPECT_EQ(validation_error(settings), test_case.error) << test_case.entry;
    }
}

TEST(ExclusionRules, DisabledListsAreStillValidated) {
    IndexSettings settings;
    // "ok" comes first, so the check must walk past a valid pattern to find "x:y".
    settings.profiles.push_back(profile("off", "Off", "", false, {}, {"ok", "x:y"}));
    EXPECT_EQ(validation_error(settings), pattern_message("x:y"));
    // ...but never take part in a matcher.
    auto matcher = compile_exclusion_matcher(".", settings);
    // Compiling accepts the very settings that validation refused, so a bad pattern in a disabled
    // list doesn't block a matcher.
    ASSERT_TRUE(matcher);
    EXPECT_EQ(match_path(matcher->file_rules, "ok", FILE), None);
}

TEST(ExclusionRules, ListAndPatternLimits) {
    IndexSettings hundred;
    for (int index = 0; index < 100; ++index) {
        hundred.profiles.push_back(profile("id" + std::to_string(index)));
    }
    EXPECT_EQ(validation_error(hundred), "");
    // Its ID is new, so the 101st list fails by number and not as a duplicate.
    hundred.profiles.push_back(profile("one-more"));
    EXPECT_EQ(validation_error(hundred), LIMITS);

    // Blank and comment entries count toward the limit.
    IndexSettings blanks;
    blanks.profiles.push_back(
        profile("list", "List", "", true, std::vector<std::string>(2500, " ")));
    // The total is exactly 5,000: 2,500 blanks in the list, 2,499 comments and "real". The empty
    // string added next makes 5,001 and tips it over.
    blanks.file_patterns = std::vector<std::string>(2499, "# note");
    blanks.folder_patterns = {"real"};
    EXPECT_EQ(validation_error(blanks), "");
    blanks.folder_patterns.push_back("");
    EXPECT_EQ(validation_error(blanks), LIMITS);

    // Limits come before the list checks.
    IndexSettings both = blanks;
    // The copy already holds 5,001 patterns; the empty ID adds a list fault that must not be the
    // one reported.
    both.profiles.push_back(profile(""));
    EXPECT_EQ(validation_error(both), LIMITS);
}

TEST(ExclusionRules, ListFieldsShareOneSentence) {
    struct Case {
        std::vector<ExclusionProfile> lists;
        std::string error;
    };
    // IDs are compared exactly, so "Go" and "go", or "go" and "go ", count as different, yet an ID
    // or name of nothing but white space is refused. The last two rows fix the order: one list is
    // checked completely, fields and patterns, before the next is looked at.
    const Case cases[] = {
        {{profile(std::string(100, 'i'))}, ""},
        {{profile(std::string(101, 'i'))}, LIST_FIELDS},
        {{profile("  ")}, LIST_FIELDS},
        {{profile("Go"), profile("go")}, ""},
        {{profile("go"), profile("go")}, LIST_FIELDS},
        {{profile("go"), profile("go ")}, ""},
        {{profile("list", std::string(200, 'n'))}, ""},
        {{profile("list", std::string(201, 'n'))}, LIST_FIELDS},
        {{profile("list", "\t")}, LIST_FIELDS},
        {{profile("list", "List", std::string(2000, 'd'))}, ""},
        {{profile("list", "List", std::string(2001, 'd'))}, LIST_FIELDS},
        // The first list's bad pattern is reported before the second list's bad name.
        {{profile("a", "A", "", true, {"x/../y"}), profile("b", "")}, pattern_message("x/../y")},
        {{profile("a", ""), profile("b", "B", "", true, {"x/../y"})}, LIST_FIELDS},
    };
    for (const auto& test_case : cases) {
        IndexSettings settings;
        settings.profiles = test_case.lists;
        EXPECT_EQ(validation_error(settings), test_case.error)
            << test_case.lists.front().id << "/" << test_case.lists.front().name;
    }
}

TEST(ExclusionRules, FailingCompilationBuildsNothing) {
    IndexSettings settings;
    settings.folder_patterns = {"fine"};
    settings.file_patterns = {"bad:"};
    // Calls the function directly, because the helper compile() treats failure as a test error.
    // The valid folder pattern does not yield a partial matcher.
    auto matcher = compile_exclusion_matcher("/p", settings);
    ASSERT_FALSE(matcher);
    EXPECT_EQ(matcher.error(), pattern_message("bad:"));
}

TEST(ExclusionRules, FiveThousandPatternsCompileAndMatchQuickly) {
    IndexSettings settings;
    // Two patterns per round make 5,000, the highest number that still validates.
    for (int index = 0; index < 2500; ++index) {
        settings.folder_patterns.push_back("folder" + std::to_string(index) + "*");
        settings.file_patterns.push_back("**/dir" + std::to_string(index) + "/*.ext");
    }
    EXPECT_EQ(validation_error(settings), "");
    auto matcher = compile(settings);
    // "folder2*", "folder24*" and "folder249*" match this name as well as "folder2499*"; being
    // plain exclusions, they agree whichever comes last.
    EXPECT_EQ(match_path(matcher.folder_rules, "a/folder2499x", FOLDER), Exclude);
    EXPECT_EQ(match_path(matcher.file_rules, "x/dir17/a.ext", FILE), Exclude);
    EXPECT_EQ(match_path(matcher.file_rules, "x/dir17/a.txt", FILE), None);
}

}  // namespace
}  // namespace quillet
