// Exclusion lists: the built-in presets, validation limits and sentences, normalisation, and
// what the compiled folder and file rules exclude.
#include "indexing/exclusion_rules.h"
#include "indexing/exclusion_presets.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace quillet {
namespace {

using enum ExclusionMatch;
constexpr auto FILE = EntryKind::file;
constexpr auto FOLDER = EntryKind::folder;

const std::string LIMITS = "Use at most 100 exclusion lists and 5,000 patterns.";
const std::string LIST_FIELDS =
    "Exclusion lists need unique IDs and a name of up to 200 characters.";

std::string pattern_message(const std::string& trimmed) {
    return "Invalid exclusion pattern " + trimmed + ". Use project-relative / paths or globs.";
}

struct OwnedList {
    std::string id = "list";
    std::string name = "List";
    std::string description{};
    bool enabled = true;
    std::vector<std::string> folder_patterns{};
    std::vector<std::string> file_patterns{};
};

// Settings that own their texts and hand out views of them.
struct OwnedSettings {
    std::deque<OwnedList> lists;
    std::vector<std::string> folder_patterns{};
    std::vector<std::string> file_patterns{};
    std::vector<ExclusionListView> list_views;

    ExclusionSettingsView view() {
        list_views.clear();
        for (const auto& list : lists) {
            list_views.push_back({list.id, list.name, list.description, list.enabled,
                                  list.folder_patterns, list.file_patterns});
        }
        return {list_views, folder_patterns, file_patterns};
    }
};

OwnedSettings default_settings() {
    OwnedSettings settings;
    for (const auto& preset : builtin_exclusion_preset_definitions()) {
        OwnedList list{std::string(preset.id), std::string(preset.name),
                       std::string(preset.description), preset.state == PresetState::enabled};
        for (auto pattern : preset.folder_patterns)
            list.folder_patterns.emplace_back(pattern);
        for (auto pattern : preset.file_patterns)
            list.file_patterns.emplace_back(pattern);
        settings.lists.push_back(std::move(list));
    }
    return settings;
}

ExclusionMatcher compile(OwnedSettings& settings, std::string root = "/p") {
    auto matcher = compile_exclusion_matcher(root, settings.view());
    EXPECT_TRUE(matcher) << matcher.error();
    return std::move(*matcher);
}

std::string validation_error(OwnedSettings& settings) {
    auto result = validate_index_settings(settings.view());
    return result ? "" : result.error();
}

TEST(ExclusionPresets, SixteenInOrderWithTheirDefaults) {
    std::string order;
    std::string enabled;
    for (const auto& preset : builtin_exclusion_preset_definitions()) {
        order += std::string(preset.id) + " ";
        if (preset.state == PresetState::enabled)
            enabled += std::string(preset.id) + " ";
    }
    EXPECT_EQ(order,
              "vcs-os javascript python rust jvm dotnet php ruby flutter cpp swift go unity "
              "unreal build-output private ");
    EXPECT_EQ(enabled, "vcs-os javascript python jvm ruby flutter cpp swift private ");
}

TEST(ExclusionRules, DefaultsValidateAndExcludeWhatTheEnabledPresetsName) {
    auto settings = default_settings();
    EXPECT_EQ(validation_error(settings), "");
    auto matcher = compile(settings);
    struct Case {
        std::string path;
        EntryKind kind;
        const IgnoreRules& rules;
        ExclusionMatch expected;
    };
    const Case cases[] = {
        {"node_modules", FOLDER, matcher.folder_rules, exclude},
        {"/p/web/app/node_modules", FOLDER, matcher.folder_rules, exclude},
        {"SECURE", FOLDER, matcher.folder_rules, exclude},
        {"docs/secure", FOLDER, matcher.folder_rules, exclude},
        {"Thumbs.db", FILE, matcher.file_rules, exclude},
        {"a/b/x.PYC", FILE, matcher.file_rules, exclude},
        {"ruby/vendor/bundle", FOLDER, matcher.folder_rules, exclude},
        {"cmake-build-debug", FOLDER, matcher.folder_rules, exclude},
        {"target", FOLDER, matcher.folder_rules, none},
        {"vendor", FOLDER, matcher.folder_rules, none},
        {"Library", FOLDER, matcher.folder_rules, none},
        {"src/main.rs", FILE, matcher.file_rules, none},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(match_path(test_case.rules, test_case.path, test_case.kind), test_case.expected)
            << test_case.path;
    }
    // Everything below an excluded folder is excluded through its ancestors.
    EXPECT_EQ(match_path_or_ancestors(matcher.folder_rules, "./a/node_modules/x/y", FOLDER),
              exclude);
    EXPECT_EQ(match_path_or_ancestors(matcher.folder_rules, "a\\node_modules\\x", FOLDER), exclude);
    EXPECT_EQ(match_path_or_ancestors(matcher.folder_rules, "a/src/x", FOLDER), none);
}

TEST(ExclusionRules, FolderPatternsAreFolderOnlyAndFilePatternsNeverSeeFolders) {
    OwnedSettings settings;
    settings.folder_patterns = {"build", "  out/  "};
    settings.file_patterns = {"*.bin"};
    auto matcher = compile(settings);
    EXPECT_EQ(match_path(matcher.folder_rules, "build", FOLDER), exclude);
    EXPECT_EQ(match_path(matcher.folder_rules, "x/out", FOLDER), exclude);
    EXPECT_EQ(match_path(matcher.folder_rules, "build", FILE), none);
    EXPECT_EQ(match_path(matcher.file_rules, "a.bin", FILE), exclude);

    OwnedSettings with_slash;
    with_slash.folder_patterns = {"build/"};
    auto same = compile(with_slash);
    EXPECT_EQ(match_path(same.folder_rules, "deep/build", FOLDER), exclude);
    EXPECT_EQ(match_path(same.folder_rules, "build", FILE), none);
}

TEST(ExclusionRules, AnchoredPresetOnlyAtTheRootAndBroadNameAtAnyDepth) {
    auto settings = default_settings();
    for (auto& list : settings.lists) {
        if (list.id == "unity")
            list.enabled = true;
    }
    auto unity = compile(settings);
    EXPECT_EQ(match_path(unity.folder_rules, "/p/Library", FOLDER), exclude);
    EXPECT_EQ(match_path(unity.folder_rules, "/p/Assets/Library", FOLDER), none);

    for (auto& list : settings.lists) {
        if (list.id == "build-output")
            list.enabled = true;
    }
    auto broad = compile(settings);
    EXPECT_EQ(match_path(broad.folder_rules, "/p/Assets/Library", FOLDER), exclude);
}

TEST(ExclusionRules, UserReincludeBeatsAnEnabledPreset) {
    auto settings = default_settings();
    settings.file_patterns = {"!Main.class"};
    settings.folder_patterns = {"!node_modules"};
    auto matcher = compile(settings);
    EXPECT_EQ(match_path(matcher.file_rules, "src/Main.class", FILE), include);
    EXPECT_EQ(match_path(matcher.file_rules, "src/Other.class", FILE), exclude);
    EXPECT_EQ(match_path(matcher.folder_rules, "node_modules", FOLDER), include);
}

TEST(ExclusionRules, EmptySettingsValidateAndMatchNothing) {
    OwnedSettings settings;
    EXPECT_EQ(validation_error(settings), "");
    auto matcher = compile(settings);
    EXPECT_EQ(match_path(matcher.folder_rules, "node_modules", FOLDER), none);
    EXPECT_EQ(match_path_or_ancestors(matcher.file_rules, "a/b.class", FILE), none);
}

TEST(ExclusionRules, PatternSentencesQuoteTheTrimmedPattern) {
    struct Case {
        std::string entry;
        std::string error;  // empty: valid
    };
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
        OwnedSettings settings;
        settings.folder_patterns = {test_case.entry};
        EXPECT_EQ(validation_error(settings), test_case.error) << test_case.entry;
    }
}

TEST(ExclusionRules, DisabledListsAreStillValidated) {
    OwnedSettings settings;
    settings.lists.push_back(
        {.id = "off", .name = "Off", .enabled = false, .file_patterns = {"ok", "x:y"}});
    EXPECT_EQ(validation_error(settings), pattern_message("x:y"));
    // ...but never take part in a matcher.
    auto matcher = compile_exclusion_matcher(".", settings.view());
    ASSERT_TRUE(matcher);
    EXPECT_EQ(match_path(matcher->file_rules, "ok", FILE), none);
}

TEST(ExclusionRules, ListAndPatternLimits) {
    OwnedSettings hundred;
    for (int index = 0; index < 100; ++index) {
        hundred.lists.push_back({.id = "id" + std::to_string(index), .name = "n"});
    }
    EXPECT_EQ(validation_error(hundred), "");
    hundred.lists.push_back({.id = "one-more", .name = "n"});
    EXPECT_EQ(validation_error(hundred), LIMITS);

    // Blank and comment entries count toward the limit.
    OwnedSettings blanks;
    blanks.lists.push_back({.folder_patterns = std::vector<std::string>(2500, " ")});
    blanks.file_patterns = std::vector<std::string>(2499, "# note");
    blanks.folder_patterns = {"real"};
    EXPECT_EQ(validation_error(blanks), "");
    blanks.folder_patterns.push_back("");
    EXPECT_EQ(validation_error(blanks), LIMITS);

    // Limits come before the list checks.
    OwnedSettings both = blanks;
    both.lists.push_back({.id = ""});
    EXPECT_EQ(validation_error(both), LIMITS);
}

TEST(ExclusionRules, ListFieldsShareOneSentence) {
    struct Case {
        std::vector<OwnedList> lists;
        std::string error;
    };
    const Case cases[] = {
        {{{.id = std::string(100, 'i')}}, ""},
        {{{.id = std::string(101, 'i')}}, LIST_FIELDS},
        {{{.id = "  "}}, LIST_FIELDS},
        {{{.id = "Go"}, {.id = "go"}}, ""},
        {{{.id = "go"}, {.id = "go"}}, LIST_FIELDS},
        {{{.id = "go"}, {.id = "go "}}, ""},
        {{{.name = std::string(200, 'n')}}, ""},
        {{{.name = std::string(201, 'n')}}, LIST_FIELDS},
        {{{.name = "\t"}}, LIST_FIELDS},
        {{{.description = std::string(2000, 'd')}}, ""},
        {{{.description = std::string(2001, 'd')}}, LIST_FIELDS},
        // The first list's bad pattern is reported before the second list's bad name.
        {{{.id = "a", .folder_patterns = {"x/../y"}}, {.id = "b", .name = ""}},
         pattern_message("x/../y")},
        {{{.id = "a", .name = ""}, {.id = "b", .folder_patterns = {"x/../y"}}}, LIST_FIELDS},
    };
    for (const auto& test_case : cases) {
        OwnedSettings settings;
        settings.lists.assign(test_case.lists.begin(), test_case.lists.end());
        EXPECT_EQ(validation_error(settings), test_case.error)
            << test_case.lists.front().id << "/" << test_case.lists.front().name;
    }
}

TEST(ExclusionRules, FailingCompilationBuildsNothing) {
    OwnedSettings settings;
    settings.folder_patterns = {"fine"};
    settings.file_patterns = {"bad:"};
    auto matcher = compile_exclusion_matcher("/p", settings.view());
    ASSERT_FALSE(matcher);
    EXPECT_EQ(matcher.error(), pattern_message("bad:"));
}

TEST(ExclusionRules, FiveThousandPatternsCompileAndMatchQuickly) {
    OwnedSettings settings;
    for (int index = 0; index < 2500; ++index) {
        settings.folder_patterns.push_back("folder" + std::to_string(index) + "*");
        settings.file_patterns.push_back("**/dir" + std::to_string(index) + "/*.ext");
    }
    EXPECT_EQ(validation_error(settings), "");
    auto matcher = compile(settings);
    EXPECT_EQ(match_path(matcher.folder_rules, "a/folder2499x", FOLDER), exclude);
    EXPECT_EQ(match_path(matcher.file_rules, "x/dir17/a.ext", FILE), exclude);
    EXPECT_EQ(match_path(matcher.file_rules, "x/dir17/a.txt", FILE), none);
}

}  // namespace
}  // namespace quillet
