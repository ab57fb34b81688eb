// Table tests of the gitignore-syntax engine: one row per rule of the syntax, both letter-case
// modes, folder-only rules, re-includes, "**" forms and the linear-time guarantee.
#include "indexing/ignore_rules.h"
#include "indexing/ignore_stack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace quillet {
namespace {

using enum IgnoreMatch;
constexpr auto FILE = EntryKind::File;
constexpr auto FOLDER = EntryKind::Folder;

// Takes lines one at a time, in order, since a later line can overrule an earlier one. The default
// root "." makes the paths in the tables relative ones.
IgnoreRules build_rules(const std::vector<std::string>& lines, LetterCase letter_case,
                        std::string root = ".") {
    IgnoreRulesBuilder builder(std::move(root), letter_case);
    for (const auto& line : lines) {
        auto added = builder.add_line(line);
        EXPECT_TRUE(added) << line << ": " << added.error();
    }
    // build() is called on an rvalue: it uses up the builder, which should not be given further
    // lines afterwards.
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

// Rules are built afresh for each row, so rows can't influence one another and may stand in any
// order. The patterns are shown in brackets to make their spaces visible.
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
            {{"*.log"}, "a.log", FILE, Ignore},
            {{"*.log"}, "deep/er/a.log", FILE, Ignore},
            {{"*.log"}, "a.log/x", FILE, None},
            {{"*.log"}, "A.LOG", FILE, None},
            {{"build"}, "src/build", FOLDER, Ignore},
            // Leading and inner "/" anchor at the root.
            {{"/build"}, "build", FOLDER, Ignore},
            {{"/build"}, "src/build", FOLDER, None},
            {{"doc/*.txt"}, "doc/a.txt", FILE, Ignore},
            {{"doc/*.txt"}, "x/doc/a.txt", FILE, None},
            {{"doc/*.txt"}, "doc/sub/a.txt", FILE, None},
            // Folder-only rules pass over files.
            {{"out/"}, "out", FOLDER, Ignore},
            {{"out/"}, "out", FILE, None},
            {{"out/"}, "a/out", FOLDER, Ignore},
            {{"/a/out/"}, "a/out", FOLDER, Ignore},
            // "*", "?" and classes never match "/".
            {{"a*b"}, "a/b", FILE, None},
            {{"/a?b"}, "a/b", FILE, None},
            {{"/a[/]b"}, "a/b", FILE, None},
            {{"/a[!x]b"}, "a/b", FILE, None},
            {{"a?c"}, "abc", FILE, Ignore},
            // "**" forms.
            {{"**/vendor/bundle"}, "vendor/bundle", FOLDER, Ignore},
            {{"**/vendor/bundle"}, "x/y/vendor/bundle", FOLDER, Ignore},
            {{"**/vendor/bundle"}, "xvendor/bundle", FOLDER, None},
            {{"a/**/b"}, "a/b", FILE, Ignore},
            {{"a/**/b"}, "a/x/y/b", FILE, Ignore},
            {{"a/**"}, "a/x/y", FILE, Ignore},
            {{"a/**"}, "a", FOLDER, None},
            {{"a**b"}, "axxb", FILE, Ignore},
            {{"/a**b"}, "ax/b", FILE, None},
            {{"**"}, "any/thing", FILE, Ignore},
            // Brackets.
            {{"[abc].txt"}, "b.txt", FILE, Ignore},
            {{"[!abc].txt"}, "b.txt", FILE, None},
            {{"[^abc].txt"}, "d.txt", FILE, Ignore},
            {{"[a-c]x"}, "bx", FILE, Ignore},
            {{"[]]x"}, "]x", FILE, Ignore},
            {{"[a-]x"}, "-x", FILE, Ignore},
            {{"[[:digit:]]x"}, "7x", FILE, Ignore},
            {{"[[:digit:]]x"}, "ax", FILE, None},
            {{"[z-a]x"}, "mx", FILE, None},
            // An unclosed "[" is an ordinary character.
            {{"[abc"}, "[abc", FILE, Ignore},
            {{"a[b"}, "x/a[b", FILE, Ignore},
            {{"[]"}, "[]", FILE, Ignore},
            // Escapes, comments, trailing spaces.
            {{"\\#notes"}, "#notes", FILE, Ignore},
            {{"#notes"}, "#notes", FILE, None},
            {{"\\!important"}, "!important", FILE, Ignore},
            {{"a\\*"}, "a*", FILE, Ignore},
            {{"a\\*"}, "ab", FILE, None},
            {{"name   "}, "name", FILE, Ignore},
            {{"name\\ "}, "name ", FILE, Ignore},
            {{" name"}, "name", FILE, None},
            // Last match wins; "!" re-includes.
            {{"*.log", "!keep.log"}, "keep.log", FILE, Reinclude},
            {{"!keep.log", "*.log"}, "keep.log", FILE, Ignore},
            {{"*.log", "!keep.log"}, "other.log", FILE, Ignore},
            {{"node_modules/", "!node_modules/"}, "node_modules", FOLDER, Reinclude},
            {{"*", "!*/"}, "x", FILE, Ignore},
            {{"*", "!*/"}, "x", FOLDER, Reinclude},
            // Nothing matches the root itself.
            {{"*"}, "", FOLDER, None},
            // Non-ASCII names are whole characters.
            {{"caf?"}, "café", FILE, Ignore},
        },
        LetterCase::Sensitive);
}

TEST(IgnoreRules, ExclusionListsIgnoreLetterCase) {
    // Folding reaches past plain names: the range "[a-c]" accepts "B", and "ÄRGER" meets "ärger",
    // which needs Unicode folding rather than ASCII. Anchoring and the folder-only slash stay as
    // strict as before, so "/Library/" still misses x/library.
    check_rows(
        {
            {{"Secure/"}, "SECURE", FOLDER, Ignore},
            {{"Secure/"}, "projects/secure", FOLDER, Ignore},
            {{"Secure/"}, "secure", FILE, None},
            {{"*.class"}, "Main.CLASS", FILE, Ignore},
            {{"/Library/"}, "library", FOLDER, Ignore},
            {{"/Library/"}, "x/library", FOLDER, None},
            {{"[a-c]x"}, "BX", FILE, Ignore},
            {{"Thumbs.db"}, "thumbs.DB", FILE, Ignore},
            {{"ÄRGER"}, "ärger", FILE, Ignore},
            // A user re-include after a preset exclusion.
            {{"*.class", "!Keep.class"}, "keep.CLASS", FILE, Reinclude},
            {{"node_modules/", "!node_modules/"}, "Node_Modules", FOLDER, Reinclude},
        },
        LetterCase::Insensitive);
}

TEST(IgnoreRules, RootPrefixAndSeparatorsAreNormalised) {
    // The absolute root is cut from the front of a path before matching, so "/home/u/project/top"
    // and "top" are the same question and both satisfy the anchored rule.
    auto rules = build_rules({"/top/"}, LetterCase::Sensitive, "/home/u/project");
    EXPECT_EQ(rules.match("/home/u/project/top", FOLDER), Ignore);
    EXPECT_EQ(rules.match("top", FOLDER), Ignore);
    EXPECT_EQ(rules.match("./top", FOLDER), Ignore);
    // After the prefix is removed nothing remains, and an empty path, the root itself, matches no
    // rule.
    EXPECT_EQ(rules.match("/home/u/project", FOLDER), None);
    auto relative = build_rules({"/a/b"}, LetterCase::Sensitive);
    // The C++ literal holds a single backslash. In a path it is a separator; in a pattern it would
    // escape the next character.
    EXPECT_EQ(relative.match("a\\b", FILE), Ignore);
    EXPECT_EQ(relative.match("./a/b", FILE), Ignore);
}

TEST(IgnoreRules, MatchOrAncestorsReturnsTheFirstAnswerFromTheBottom) {
    auto rules = build_rules({"node_modules/", "!keep/"}, LetterCase::Insensitive);
    // The climb asks y.js, then x, then node_modules, and stops at the first answer that isn't
    // None. Parents must be asked as folders even though the path is a file, or the folder-only
    // rule could not match.
    EXPECT_EQ(rules.match_or_ancestors("a/node_modules/x/y.js", FILE), Ignore);
    EXPECT_EQ(rules.match("a/node_modules/x/y.js", FILE), None);
    // "keep" answers for itself before its ignored parent is asked, so the result is Reinclude.
    // IgnoreStack decides differently: there an ignored folder hides whatever is inside it.
    EXPECT_EQ(rules.match_or_ancestors("node_modules/keep", FOLDER), Reinclude);
    EXPECT_EQ(rules.match_or_ancestors("src/x.js", FILE), None);
}

TEST(IgnoreRules, BadLinesFailAloneWithTheirSentence) {
    IgnoreRulesBuilder builder(".", LetterCase::Sensitive);
    auto failures = builder.add_text("*.tmp\r\n[[:nope:]]\nname\\\n!keep.tmp\n", ".gitignore");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], ".gitignore:2: Unknown character class [:nope:].");
    EXPECT_EQ(failures[1], ".gitignore:3: Ignore pattern ends with a lone backslash.");
    auto rules = std::move(builder).build();
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->match("a.tmp", FILE), Ignore);
    EXPECT_EQ(rules->match("keep.tmp", FILE), Reinclude);
}

TEST(IgnoreRules, ByteOrderMarkAndCarriageReturnsAreNotPartOfPatterns) {
    IgnoreRulesBuilder builder(".", LetterCase::Sensitive);
    // The literal is split because "f" is a hexadecimal digit: written together, the escape \xBF
    // would swallow the start of "first". The last line ends in a bare carriage return without a
    // line feed, and that must go too.
    EXPECT_TRUE(builder
                    .add_text("\xEF\xBB\xBF"
                              "first\r\nsecond\r",
                              ".gitignore")
                    .empty());
    auto rules = std::move(builder).build();
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->match("first", FILE), Ignore);
    EXPECT_EQ(rules->match("second", FILE), Ignore);
}

TEST(IgnoreRules, EmptySetMatchesNothing) {
    // Blank lines, comments and lines of spaces are accepted but yield no rule, so the set counts
    // as empty despite three added lines.
    auto rules = build_rules({"", "# comment", "   "}, LetterCase::Insensitive);
    EXPECT_TRUE(rules.empty());
    EXPECT_EQ(rules.match("anything", FILE), None);
    EXPECT_EQ(rules.match_or_ancestors("a/b/c", FOLDER), None);
}

// A backtracking matcher would need about 10^19 steps for this name; the compiled set decides
// it in one linear scan. The bound is on this thread's CPU time, so a busy machine cannot make
// it fail, and it is generous: the scan takes microseconds.
TEST(IgnoreRules, PathologicalPatternIsDecidedInLinearTime) {
    // The name contains no "b", so a backtracking search would have to try the ways of spreading
    // the letters over the stars before it could answer None.
    auto rules = build_rules({"*a*a*a*a*a*a*a*a*a*a*a*b"}, LetterCase::Sensitive);
    std::string name(255, 'a');
    // Seconds and nanoseconds are added as chrono durations, so the difference compares directly
    // with the limit in milliseconds.
    auto cpu_now = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    auto start = cpu_now();
    IgnoreMatch answer = rules.match(name, FILE);
    auto spent = cpu_now() - start;
    EXPECT_EQ(answer, IgnoreMatch::None);
    EXPECT_LT(spent, std::chrono::milliseconds(500));
    // One "b" at the end turns the answer into Ignore, which shows that the None came from
    // matching and not from a rule that was dropped.
    EXPECT_EQ(rules.match(name + "b", FILE), IgnoreMatch::Ignore);
}

TEST(IgnoreRules, EveryLineTranslatesToAValidExpression) {
    // Random lines over the characters the translation treats specially: each either yields a
    // rule that RE2 accepts or fails with one of the parser's own sentences.
    const std::string alphabet = "[]!^-\\/*?:# a\xC3\xA9\xFF\xED\xA0\x80\xF4\x90";
    // The standard fixes the number sequence of mt19937 for a given seed, and the plain remainder
    // below keeps it so; the same 4,000 lines come up on every platform.
    std::mt19937 random(42);
    for (int round = 0; round < 4000; ++round) {
        // Characters are drawn byte by byte, so the two bytes of "é" are often torn apart. The
        // others can't form valid UTF-8: 0xFF is not allowed at all, ED A0 80 encodes a surrogate
        // and F4 90 starts beyond the last code point. Lengths run from 0 to 11.
        std::string line;
        size_t length = random() % 12;
        for (size_t index = 0; index < length; ++index)
            line += alphabet[random() % alphabet.size()];
        for (auto letter_case : {LetterCase::Sensitive, LetterCase::Insensitive}) {
            IgnoreRulesBuilder builder(".", letter_case);
            auto added = builder.add_line(line);
            // A refused line must carry one of the parser's two sentences; a message from RE2 here
            // would mean that the translation had produced a faulty expression.
            if (!added) {
                EXPECT_TRUE(added.error() == "Ignore pattern ends with a lone backslash." ||
                            added.error().starts_with("Unknown character class"))
                    << line << ": " << added.error();
            }
            auto rules = std::move(builder).build();
            // Must hold even after a refused line, which leaves the builder usable and simply adds
            // no rule. The verdict of the match below is ignored, because random lines have no
            // expected answer; the call just has to complete.
            ASSERT_TRUE(rules) << line;
            (void)rules->match("a/[b]/c", EntryKind::File);
        }
    }
}

TEST(IgnoreStack, DeeperFoldersOverrideAndIgnoredFoldersHideTheirContents) {
    // Folder rules as nested ignore files would give them.
    auto loader = [](const std::string& folder) -> Result<std::optional<IgnoreRules>> {
        // Stays empty for folders without rules, which is reported further down as "no ignore
        // file" rather than as an empty rule set.
        std::vector<std::string> lines;
        if (folder.empty())
            lines = {"*.log", "build/", "!build/keep.txt"};
        if (folder == "logs")
            lines = {"!keep.log"};
        // A read failure is an error, not a missing file; otherwise unreadable rules would
        // silently count as none.
        if (folder == "broken")
            return fail("cannot read");
        if (lines.empty())
            return std::nullopt;
        IgnoreRulesBuilder builder(folder, LetterCase::Sensitive);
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
    // "!keep.log" in logs overrides the root's "*.log", while other.log finds no rule in logs and
    // falls back to the root. "build/keep.txt" stays ignored in spite of "!build/keep.txt": its
    // folder is ignored, and a re-include can't reach inside.
    const Case cases[] = {
        {"logs/keep.log", FILE, Reinclude},
        {"logs/other.log", FILE, Ignore},
        {"a.log", FILE, Ignore},
        {"build/keep.txt", FILE, Ignore},
        {"src/main.c", FILE, None},
        {"build", FOLDER, Ignore},
    };
    for (const auto& test_case : cases) {
        auto answer = stack.decide(test_case.path, test_case.kind);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, test_case.expected) << test_case.path;
    }
    // The loader's failure for a parent folder must reach the caller with its text unchanged, in
    // place of a verdict.
    auto failed = stack.decide("broken/x", FILE);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot read");
}

}  // namespace
}  // namespace quillet
