/*
 * Builds exclusion rules from saved patterns, the project's .inspectorignore and a further pattern
 * list, and checks what they match and which input is refused. The rules can only add exclusions,
 * so a line starting with "!" is an error in the saved patterns and in the file, with a different
 * message for each. Paths are matched relative to the root and without regard to letter case.
 * Parsing the saved patterns alone gives a builder that takes more lines until it is built.
 */
#include "inspector/inspector_ignore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "inspector/inspector_exclusions.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

class InspectorIgnore : public ::testing::Test {
protected:
    std::string root() const { return m_folder.path().string(); }
    // An empty file text means that nothing is written, not that an empty file is made. Whatever
    // an earlier call in the same test left at that path is then read again.
    std::string error_of(const std::vector<std::string>& patterns, const std::string& file = "") {
        if (!file.empty())
            testing::write_bytes(m_folder.path() / ".inspectorignore", file);
        auto rules = load_inspector_ignore_rules(root(), patterns, {});
        return rules ? "ok" : rules.error();
    }

    testing::TempFolder m_folder;
};

TEST_F(InspectorIgnore, CombinesSavedPatternsAndTheProjectFile) {
    // Line endings and outer spaces are not part of a pattern, and blank lines and comments are
    // skipped, so this file holds two rules.
    testing::write_bytes(m_folder.path() / ".inspectorignore", "drafts/\r\n  *.PSD  \n\n# note\n");
    auto rules = load_inspector_ignore_rules(root(), {" Secret/ "}, {"*.bak"});
    ASSERT_TRUE(rules) << rules.error();
    // " Secret/ " matches "secret" because the pattern is trimmed and letter case is ignored.
    EXPECT_EQ(rules->match("secret", EntryKind::Folder), IgnoreMatch::Ignore);
    EXPECT_EQ(rules->match("Drafts", EntryKind::Folder), IgnoreMatch::Ignore);
    EXPECT_EQ(rules->match("art/cover.psd", EntryKind::File), IgnoreMatch::Ignore);
    EXPECT_EQ(rules->match("old.bak", EntryKind::File), IgnoreMatch::Ignore);
    EXPECT_EQ(rules->match("notes.md", EntryKind::File), IgnoreMatch::None);
}

TEST_F(InspectorIgnore, RefusesReincludesAndBadLines) {
    EXPECT_EQ(error_of({"!keep.md"}),
              "Inspector exclusions are additive. Remove any ! exceptions.");
    EXPECT_EQ(error_of({}, "ok/\n!keep.md\n"),
              ".inspectorignore accepts additive exclusion patterns only.");
    EXPECT_EQ(error_of({}, "a\x01b\n"),
              ".inspectorignore accepts additive exclusion patterns only.");
    EXPECT_EQ(error_of({}, std::string(70000, 'a')),
              "Could not safely read .inspectorignore within 64 KiB.");
    // The 70000-byte file from the call above is still in place, yet the error is about the
    // pattern: faults in saved patterns are reported ahead of those in the file.
    EXPECT_TRUE(error_of({"[[:nope:]]"}).starts_with("Invalid inspector exclusion: "));
}

TEST_F(InspectorIgnore, TheFileIsReadAsText) {
    const std::string unreadable = "Could not safely read .inspectorignore within 64 KiB.";
    // A leading byte-order mark is not part of the first pattern.
    testing::write_bytes(m_folder.path() / ".inspectorignore",
                         "\xEF\xBB\xBF"
                         "drafts/\n");
    auto rules = load_inspector_ignore_rules(root(), {}, {});
    ASSERT_TRUE(rules) << rules.error();
    EXPECT_EQ(rules->match("drafts", EntryKind::Folder), IgnoreMatch::Ignore);

    // The explicit length of 10 keeps the NUL byte and the newline after it in the string.
    EXPECT_EQ(error_of({}, std::string("drafts/\n\0\n", 10)), unreadable);
    EXPECT_EQ(error_of({}, "drafts/\ncaf\xE9/\n"), unreadable);
    // The file is one long comment, which yields no rule, so the two lines here test only the size
    // limit: 65536 bytes are accepted and 65537 are not.
    EXPECT_EQ(error_of({}, std::string(65536, '#')), "ok");
    EXPECT_EQ(error_of({}, std::string(65537, '#')), unreadable);
    EXPECT_EQ(error_of({}, "a\tb\n"), ".inspectorignore accepts additive exclusion patterns only.");
    // Spaces are trimmed before the check for "!", so indenting an exception does not hide it.
    EXPECT_EQ(error_of({}, "  !keep\n"),
              ".inspectorignore accepts additive exclusion patterns only.");
    EXPECT_EQ(error_of({}, "x\\\n"),
              "Invalid .inspectorignore pattern: Ignore pattern ends with a lone backslash.");
    // The regular file has to go first, as a directory cannot be created over it.
    std::filesystem::remove(m_folder.path() / ".inspectorignore");
    std::filesystem::create_directory(m_folder.path() / ".inspectorignore");
    EXPECT_EQ(error_of({}), unreadable);
}

TEST_F(InspectorIgnore, ParsedExclusionsStayOpenForMoreLines) {
    // After trimming, the backslash makes the "!" an ordinary character, so the pattern excludes a
    // file named "!bang.md" and is not refused as an exception.
    auto builder = parse_inspector_exclusions(root(), {"  \\!bang.md ", "Samples/", "# note", ""});
    ASSERT_TRUE(builder) << builder.error();
    ASSERT_TRUE(builder->add_line("*.psd"));
    // Building consumes the builder, so every extra line has to be added before this point.
    auto rules = std::move(*builder).build();
    ASSERT_TRUE(rules) << rules.error();
    EXPECT_EQ(rules->match("!bang.md", EntryKind::File), IgnoreMatch::Ignore);
    EXPECT_EQ(rules->match("samples", EntryKind::Folder), IgnoreMatch::Ignore);
    EXPECT_EQ(rules->match("samples", EntryKind::File), IgnoreMatch::None);
    EXPECT_EQ(rules->match("art/Cover.PSD", EntryKind::File), IgnoreMatch::Ignore);

    for (const char* pattern : {"!keep.md", "   !keep.md"}) {
        // The valid "ok/" in front does not help: one refused pattern fails the whole parse.
        auto refused = parse_inspector_exclusions(root(), {"ok/", pattern});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Inspector exclusions are additive. Remove any ! exceptions.");
    }
    auto bad = parse_inspector_exclusions(root(), {"x\\"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "Invalid inspector exclusion: Ignore pattern ends with a lone backslash.");
}

TEST_F(InspectorIgnore, ALinkedFileIsNotRead) {
    // The link's target lies in a second temporary folder, outside the project root, and holds a
    // valid pattern, so it is the link that causes the refusal.
    testing::TempFolder elsewhere;
    testing::write_bytes(elsewhere.path() / "rules", "x\n");
    std::filesystem::create_symlink(elsewhere.path() / "rules",
                                    std::filesystem::path(root()) / ".inspectorignore");
    EXPECT_EQ(error_of({}), "Could not safely read .inspectorignore within 64 KiB.");
}

}  // namespace
}  // namespace quillet
