// Table tests of the gitignore-syntax engine: one row per rule of the syntax, both letter-case
// modes, folder-only rules, re-includes, "**" forms and the linear-time guarantee.
#include "indexing/ignore_rules.h"
#include "indexing/ignore_stack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace quillet {
namespace {

using enum IgnoreMatch;
constexpr auto FILE = EntryKind::file;
constexpr auto FOLDER = EntryKind::folder;

IgnoreRules build_rules(const std::vector<std::string>& lines, LetterCase letter_case,
                        std::string root = ".") {
    IgnoreRulesBuilder builder(std::move(root), letter_case);
    for (const auto& line : lines) {
        auto added = builder.add_line(line);
        EXPECT_TRUE(added) << line << ": " << added.error();
    }
    auto built = std::move(builder).build();
    EXPECT_TRUE(built) << built.error();
    return std::move(*built);
}

struct Row {
    std::vector<std::string> lines;
    std::string path;
    EntryKind kind;
    IgnoreMatch expected;
};

void check_rows(const std::vector<Row>& rows, LetterCase letter_case) {
    for (const auto& row : rows) {
        auto rules = build_rules(row.lines, letter_case);
        std::string shown;
        for (const auto& line : row.lines)
            shown += "[" + line + "]";
        EXPECT_EQ(rules.match(row.path, row.kind), row.expected)
            << shown << " vs " << row.path << (row.kind == FOLDER ? "/" : "");
    }
}

TEST(IgnoreRules, GitignoreSyntaxCaseSensitive) {
    check_rows(
        {
            // Names without "/" match at any depth.
            {{"*.log"}, "a.log", FILE, ignore},
            {{"*.log"}, "deep/er/a.log", FILE, ignore},
            {{"*.log"}, "a.log/x", FILE, none},
            {{"*.log"}, "A.LOG", FILE, none},
            {{"build"}, "src/build", FOLDER, ignore},
            // Leading and inner "/" anchor at the root.
            {{"/build"}, "build", FOLDER, ignore},
            {{"/build"}, "src/build", FOLDER, none},
            {{"doc/*.txt"}, "doc/a.txt", FILE, ignore},
            {{"doc/*.txt"}, "x/doc/a.txt", FILE, none},
            {{"doc/*.txt"}, "doc/sub/a.txt", FILE, none},
            // Folder-only rules pass over files.
            {{"out/"}, "out", FOLDER, ignore},
            {{"out/"}, "out", FILE, none},
            {{"out/"}, "a/out", FOLDER, ignore},
            {{"/a/out/"}, "a/out", FOLDER, ignore},
            // "*", "?" and classes never match "/".
            {{"a*b"}, "a/b", FILE, none},
            {{"/a?b"}, "a/b", FILE, none},
            {{"/a[/]b"}, "a/b", FILE, none},
            {{"/a[!x]b"}, "a/b", FILE, none},
            {{"a?c"}, "abc", FILE, ignore},
            // "**" forms.
            {{"**/vendor/bundle"}, "vendor/bundle", FOLDER, ignore},
            {{"**/vendor/bundle"}, "x/y/vendor/bundle", FOLDER, ignore},
            {{"**/vendor/bundle"}, "xvendor/bundle", FOLDER, none},
            {{"a/**/b"}, "a/b", FILE, ignore},
            {{"a/**/b"}, "a/x/y/b", FILE, ignore},
            {{"a/**"}, "a/x/y", FILE, ignore},
            {{"a/**"}, "a", FOLDER, none},
            {{"a**b"}, "axxb", FILE, ignore},
            {{"/a**b"}, "ax/b", FILE, none},
            {{"**"}, "any/thing", FILE, ignore},
            // Brackets.
            {{"[abc].txt"}, "b.txt", FILE, ignore},
            {{"[!abc].txt"}, "b.txt", FILE, none},
            {{"[^abc].txt"}, "d.txt", FILE, ignore},
            {{"[a-c]x"}, "bx", FILE, ignore},
            {{"[]]x"}, "]x", FILE, ignore},
            {{"[a-]x"}, "-x", FILE, ignore},
            {{"[[:digit:]]x"}, "7x", FILE, ignore},
            {{"[[:digit:]]x"}, "ax", FILE, none},
            {{"[z-a]x"}, "mx", FILE, none},
            // An unclosed "[" is an ordinary character.
            {{"[abc"}, "[abc", FILE, ignore},
            {{"a[b"}, "x/a[b", FILE, ignore},
            {{"[]"}, "[]", FILE, ignore},
            // Escapes, comments, trailing spaces.
            {{"\\#notes"}, "#notes", FILE, ignore},
            {{"#notes"}, "#notes", FILE, none},
            {{"\\!important"}, "!important", FILE, ignore},
            {{"a\\*"}, "a*", FILE, ignore},
            {{"a\\*"}, "ab", FILE, none},
            {{"name   "}, "name", FILE, ignore},
            {{"name\\ "}, "name ", FILE, ignore},
            {{" name"}, "name", FILE, none},
            // Last match wins; "!" re-includes.
            {{"*.log", "!keep.log"}, "keep.log", FILE, reinclude},
            {{"!keep.log", "*.log"}, "keep.log", FILE, ignore},
            {{"*.log", "!keep.log"}, "other.log", FILE, ignore},
            {{"node_modules/", "!node_modules/"}, "node_modules", FOLDER, reinclude},
            {{"*", "!*/"}, "x", FILE, ignore},
            {{"*", "!*/"}, "x", FOLDER, reinclude},
            // Nothing matches the root itself.
            {{"*"}, "", FOLDER, none},
            // Non-ASCII names are whole characters.
            {{"caf?"}, "café", FILE, ignore},
        },
        LetterCase::sensitive);
}

TEST(IgnoreRules, ExclusionListsIgnoreLetterCase) {
    check_rows(
        {
            {{"Secure/"}, "SECURE", FOLDER, ignore},
            {{"Secure/"}, "projects/secure", FOLDER, ignore},
            {{"Secure/"}, "secure", FILE, none},
            {{"*.class"}, "Main.CLASS", FILE, ignore},
            {{"/Library/"}, "library", FOLDER, ignore},
            {{"/Library/"}, "x/library", FOLDER, none},
            {{"[a-c]x"}, "BX", FILE, ignore},
            {{"Thumbs.db"}, "thumbs.DB", FILE, ignore},
            {{"ÄRGER"}, "ärger", FILE, ignore},
            // A user re-include after a preset exclusion.
            {{"*.class", "!Keep.class"}, "keep.CLASS", FILE, reinclude},
            {{"node_modules/", "!node_modules/"}, "Node_Modules", FOLDER, reinclude},
        },
        LetterCase::insensitive);
}

TEST(IgnoreRules, RootPrefixAndSeparatorsAreNormalised) {
    auto rules = build_rules({"/top/"}, LetterCase::sensitive, "/home/u/project");
    EXPECT_EQ(rules.match("/home/u/project/top", FOLDER), ignore);
    EXPECT_EQ(rules.match("top", FOLDER), ignore);
    EXPECT_EQ(rules.match("./top", FOLDER), ignore);
    EXPECT_EQ(rules.match("/home/u/project", FOLDER), none);
    auto relative = build_rules({"/a/b"}, LetterCase::sensitive);
    EXPECT_EQ(relative.match("a\\b", FILE), ignore);
    EXPECT_EQ(relative.match("./a/b", FILE), ignore);
}

TEST(IgnoreRules, MatchOrAncestorsReturnsTheFirstAnswerFromTheBottom) {
    auto rules = build_rules({"node_modules/", "!keep/"}, LetterCase::insensitive);
    EXPECT_EQ(rules.match_or_ancestors("a/node_modules/x/y.js", FILE), ignore);
    EXPECT_EQ(rules.match("a/node_modules/x/y.js", FILE), none);
    EXPECT_EQ(rules.match_or_ancestors("node_modules/keep", FOLDER), reinclude);
    EXPECT_EQ(rules.match_or_ancestors("src/x.js", FILE), none);
}

TEST(IgnoreRules, BadLinesFailAloneWithTheirSentence) {
    IgnoreRulesBuilder builder(".", LetterCase::sensitive);
    auto failures = builder.add_text("*.tmp\r\n[[:nope:]]\nname\\\n!keep.tmp\n", ".gitignore");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], ".gitignore:2: Unknown character class [:nope:].");
    EXPECT_EQ(failures[1], ".gitignore:3: Ignore pattern ends with a lone backslash.");
    auto rules = std::move(builder).build();
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->match("a.tmp", FILE), ignore);
    EXPECT_EQ(rules->match("keep.tmp", FILE), reinclude);
}

TEST(IgnoreRules, ByteOrderMarkAndCarriageReturnsAreNotPartOfPatterns) {
    IgnoreRulesBuilder builder(".", LetterCase::sensitive);
    EXPECT_TRUE(builder
                    .add_text("\xEF\xBB\xBF"
                              "first\r\nsecond\r",
                              ".gitignore")
                    .empty());
    auto rules = std::move(builder).build();
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->match("first", FILE), ignore);
    EXPECT_EQ(rules->match("second", FILE), ignore);
}

TEST(IgnoreRules, EmptySetMatchesNothing) {
    auto rules = build_rules({"", "# comment", "   "}, LetterCase::insensitive);
    EXPECT_TRUE(rules.empty());
    EXPECT_EQ(rules.match("anything", FILE), none);
    EXPECT_EQ(rules.match_or_ancestors("a/b/c", FOLDER), none);
}

TEST(IgnoreRules, PathologicalPatternIsDecidedInLinearTime) {
    auto rules = build_rules({"*a*a*a*a*a*a*a*a*a*a*a*b"}, LetterCase::sensitive);
    std::string name(255, 'a');
    auto start = std::chrono::steady_clock::now();
    IgnoreMatch answer = rules.match(name, FILE);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer, none);
    EXPECT_LT(elapsed, std::chrono::milliseconds(10));
    EXPECT_EQ(rules.match(name + "b", FILE), ignore);
}

TEST(IgnoreRules, EveryLineTranslatesToAValidExpression) {
    // Random lines over the characters the translation treats specially: each either yields a
    // rule that RE2 accepts or fails with one of the parser's own sentences.
    const std::string alphabet = "[]!^-\\/*?:# a\xC3\xA9\xFF\xED\xA0\x80\xF4\x90";
    std::mt19937 random(42);
    for (int round = 0; round < 4000; ++round) {
        std::string line;
        size_t length = random() % 12;
        for (size_t index = 0; index < length; ++index)
            line += alphabet[random() % alphabet.size()];
        for (auto letter_case : {LetterCase::sensitive, LetterCase::insensitive}) {
            IgnoreRulesBuilder builder(".", letter_case);
            auto added = builder.add_line(line);
            if (!added) {
                EXPECT_TRUE(added.error() == "Ignore pattern ends with a lone backslash." ||
                            added.error().starts_with("Unknown character class"))
                    << line << ": " << added.error();
            }
            auto rules = std::move(builder).build();
            ASSERT_TRUE(rules) << line;
            (void)rules->match("a/[b]/c", EntryKind::file);
        }
    }
}

TEST(IgnoreStack, DeeperFoldersOverrideAndIgnoredFoldersHideTheirContents) {
    // Folder rules as nested ignore files would give them.
    auto loader = [](const std::string& folder) -> Result<std::optional<IgnoreRules>> {
        std::vector<std::string> lines;
        if (folder.empty())
            lines = {"*.log", "build/", "!build/keep.txt"};
        if (folder == "logs")
            lines = {"!keep.log"};
        if (folder == "broken")
            return fail("cannot read");
        if (lines.empty())
            return std::nullopt;
        IgnoreRulesBuilder builder(folder, LetterCase::sensitive);
        for (const auto& line : lines) {
            if (!builder.add_line(line))
                return fail("bad line");
        }
        return std::move(builder).build();
    };
    IgnoreStack stack(loader);
    struct Case {
        std::string path;
        EntryKind kind;
        IgnoreMatch expected;
    };
    const Case cases[] = {
        {"logs/keep.log", FILE, reinclude},
        {"logs/other.log", FILE, ignore},
        {"a.log", FILE, ignore},
        {"build/keep.txt", FILE, ignore},
        {"src/main.c", FILE, none},
        {"build", FOLDER, ignore},
    };
    for (const auto& test_case : cases) {
        auto answer = stack.decide(test_case.path, test_case.kind);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, test_case.expected) << test_case.path;
    }
    auto failed = stack.decide("broken/x", FILE);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot read");
}

}  // namespace
}  // namespace quillet
