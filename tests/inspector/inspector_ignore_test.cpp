#include "inspector/inspector_ignore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace quillet {
namespace {

class InspectorIgnore : public ::testing::Test {
protected:
    std::string root() const { return m_folder.path().string(); }
    std::string error_of(const std::vector<std::string>& patterns, const std::string& file = "") {
        if (!file.empty())
            testing::write_bytes(m_folder.path() / ".inspectorignore", file);
        auto rules = load_inspector_ignore_rules(root(), patterns, {});
        return rules ? "ok" : rules.error();
    }

    testing::TempFolder m_folder;
};

TEST_F(InspectorIgnore, CombinesSavedPatternsAndTheProjectFile) {
    testing::write_bytes(m_folder.path() / ".inspectorignore", "drafts/\r\n  *.PSD  \n\n# note\n");
    auto rules = load_inspector_ignore_rules(root(), {" Secret/ "}, {"*.bak"});
    ASSERT_TRUE(rules) << rules.error();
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
    EXPECT_TRUE(error_of({"[[:nope:]]"}).starts_with("Invalid inspector exclusion: "));
}

TEST_F(InspectorIgnore, ALinkedFileIsNotRead) {
    testing::TempFolder elsewhere;
    testing::write_bytes(elsewhere.path() / "rules", "x\n");
    std::filesystem::create_symlink(elsewhere.path() / "rules",
                                    std::filesystem::path(root()) / ".inspectorignore");
    EXPECT_EQ(error_of({}), "Could not safely read .inspectorignore within 64 KiB.");
}

}  // namespace
}  // namespace quillet
