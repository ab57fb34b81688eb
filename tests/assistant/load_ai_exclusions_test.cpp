// Loading the AI exclusion context from a real workspace: the project folder, the saved index
// and inspection settings, and the failures of each step passed on unchanged.
#include "assistant/load_ai_exclusions.h"

#include <gtest/gtest.h>

#include "settings/settings_save.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"
#include "workspace/settings_store.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

class LoadAiExclusions : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
    }

    // Inspection rules as the privacy module would build them, recording what it was given.
    AiPrivacyServices privacy() {
        // The first service captures the fixture, so the returned services must not be used after
        // the test has ended.
        AiPrivacyServices services;
        services.load_inspector_ignore_rules =
            [this](const std::string& root,
                   const std::vector<std::string>& patterns) -> Result<IgnoreRules> {
            // Kept so that a test can compare the folder handed to the privacy module with the
            // root of the loaded context.
            m_inspector_root = root;
            // Matching ignores letter case, which is why the pattern "reports/" covers
            // "Reports/q1.txt" below.
            IgnoreRulesBuilder rules(root, LetterCase::Insensitive);
            // A pattern that cannot be added ends the loading with its error, because TRY returns
            // it from the lambda.
            for (const auto& pattern : patterns)
                TRY(rules.add_line(pattern));
            return std::move(rules).build();
        };
        // No text counts as sensitive, so the outcomes below depend on paths and settings alone.
        services.contains_sensitive_text = [](std::string_view) { return false; };
        return services;
    }

    ProjectFolder m_project;
    std::string m_inspector_root;
};

TEST_F(LoadAiExclusions, UsesTheSavedSettingsAtTheProjectFolder) {
    // Starts from the stored settings and changes three fields, so the rest stay valid for the
    // save.
    Settings settings = load_settings(workspace()).value();
    settings.indexing.follow_gitignore = false;
    settings.indexing.folder_patterns = {"drafts"};
    settings.inspector.exclude_patterns = {"reports/"};
    auto saved = check_and_save_settings(workspace(), settings);
    ASSERT_TRUE(saved) << saved.error();
    // This rule would exclude notes.md if it were followed. That the file stays included proves
    // the saved follow_gitignore = false was used.
    m_project.file(".gitignore", "*.md\n");

    auto context = load_ai_exclusions(workspace(), "p1", privacy());
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->root, m_project.root());
    EXPECT_EQ(m_inspector_root, m_project.root());
    EXPECT_TRUE(context->ignore_cache.empty());
    struct Case {
        std::string path;
        EntryKind kind;
        std::optional<ExclusionReason> expected;
    };
    // "drafts" comes from the saved folder patterns. node_modules is excluded for the same reason
    // although that list now holds only "drafts", so another of the global lists must supply it.
    const Case cases[] = {
        {"drafts", EntryKind::Folder, ExclusionReason::GlobalLists},
        {"node_modules/x.js", EntryKind::File, ExclusionReason::GlobalLists},
        {"Reports/q1.txt", EntryKind::File, ExclusionReason::InspectionSettings},
        {"notes.md", EntryKind::File, std::nullopt},  // .gitignore not followed
    };
    for (const auto& test_case : cases) {
        auto reason = classify_ai_path(*context, test_case.path, test_case.kind);
        ASSERT_TRUE(reason) << reason.error();
        EXPECT_EQ(*reason, test_case.expected) << test_case.path;
    }
    // Still empty after classifying paths: with .gitignore not followed, nothing was cached for
    // the folders visited.
    EXPECT_TRUE(context->ignore_cache.empty());
}

TEST_F(LoadAiExclusions, StepFailuresPassUnchanged) {
    auto missing = load_ai_exclusions(workspace(), "nope", privacy());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Project not found. Refresh your library.");

    // Only the rule loader is replaced, and the project exists this time, so the failure can come
    // from no earlier step.
    AiPrivacyServices failing = privacy();
    failing.load_inspector_ignore_rules =
        [](const std::string&, const std::vector<std::string>&) -> Result<IgnoreRules> {
        return fail("Could not safely read .inspectorignore within 64 KiB.");
    };
    auto inspector = load_ai_exclusions(workspace(), "p1", failing);
    ASSERT_FALSE(inspector);
    // The sentence must arrive word for word, with no prefix added on the way.
    EXPECT_EQ(inspector.error(), "Could not safely read .inspectorignore within 64 KiB.");
}

}  // namespace
}  // namespace quillet
