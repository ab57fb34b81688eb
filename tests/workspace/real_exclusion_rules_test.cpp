// The listing and the file operations with the real AI-exclusion rules behind them.
#include "assistant/ai_exclusion.h"

#include <gtest/gtest.h>

#include "records/index_settings.h"
#include "workspace/directory_listing.h"
#include "workspace/file_operations.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

constexpr std::string_view PRIVATE =
    "Private or credential-related path; permission is required to include it.";
constexpr std::string_view GLOBAL = "Excluded by the global exclusion settings.";
constexpr std::string_view PROJECT_IGNORE = "Excluded by project .gitignore or .ignore rules.";

// The loader of a project's rules built from the given index settings, with no inspection
// patterns and no sensitive-text rule.
AiExclusionLoader rules(const ProjectFolder& project, IndexSettings indexing) {
    // The root and the settings are captured by value, so a test can go on changing its own
    // IndexSettings without affecting a loader it already has. The rules are built when the loader
    // is called, and a failure in either TRY is returned to that caller.
    return [root = project.root(), indexing]() -> Result<AiPathClassifier> {
        IgnoreRules inspector = TRY(IgnoreRulesBuilder(root, LetterCase::Insensitive).build());
        AiExclusionContext context = TRY(build_ai_exclusion_context(
            root, indexing, std::move(inspector), [](std::string_view) { return false; }));
        return make_ai_path_classifier(std::move(context));
    };
}

TEST(RealExclusionRules, MarkListedEntries) {
    ProjectFolder project;
    // Each entry is there for one outcome: two private paths, one folder from the built-in
    // presets, one file matched by the project's own "*.log" line, and one file that no rule
    // touches. The .gitignore serves twice, as a source of rules and as a private path itself.
    project.file(".env", "KEY=1");
    project.file("notes.md", "n");
    project.file("build.log", "l");
    project.file(".gitignore", "*.log\n");
    project.folder("node_modules");
    Result<std::vector<DirectoryEntry>> listed =
        list_project_folder(project.root(), "", rules(project, builtin_exclusion_presets()));
    ASSERT_TRUE(listed) << listed.error();
    std::map<std::string, std::string> reasons;
    for (const DirectoryEntry& entry : *listed) {
        // The flag and the reason must agree for every entry, so an excluded entry without a
        // sentence fails here.
        EXPECT_EQ(entry.ai_excluded, entry.ai_exclusion_reason.has_value());
        reasons[entry.path] = entry.ai_exclusion_reason.value_or("");
    }
    EXPECT_EQ(reasons["notes.md"], "");
    EXPECT_EQ(reasons[".env"], PRIVATE);
    EXPECT_EQ(reasons[".gitignore"], PRIVATE);
    EXPECT_EQ(reasons["node_modules"], GLOBAL);
    EXPECT_EQ(reasons["build.log"], PROJECT_IGNORE);
}

TEST(RealExclusionRules, ProtectionChangesAndAChangedListMakesTheTokenStale) {
    ProjectFolder project;
    project.file("Private/plan.md", "p");
    project.file("Docs/readme.md", "r");
    // The file is protected because of the folder it lies in, not because of its own name, so
    // moving it to Docs takes the protection away. The preview must count it and report the old
    // path, the new path and the reason that is lost.
    const FileOperationRequest move{FileOperationKind::Move, {"Private/plan.md"}, "Docs"};
    IndexSettings indexing = builtin_exclusion_presets();
    Result<FileOperationPreview> preview =
        plan_file_operation(project.root(), "p1", move, rules(project, indexing));
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->protected_count, 1u);
    EXPECT_EQ(
        preview->protection_changes,
        (std::vector<ProtectionChange>{{"Private/plan.md", "Docs/plan.md", std::string(PRIVATE)}}));

    // Excluding the destination folder by a custom pattern changes the protection result.
    IndexSettings changed = indexing;
    changed.folder_patterns.push_back("Docs");
    // The root, project id, request and token are the same as in the preview; only the rules
    // differ. The refusal therefore shows that the token also depends on what the rules say about
    // the paths.
    Result<FileOperationResult> stale = execute_file_operation_planned(
        project.root(), "p1", move, preview->confirmation_token, rules(project, changed));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(),
              "The selected items or exclusion rules changed. Review the operation again before "
              "continuing.");
    // The refusal has to come before anything on disk is moved.
    EXPECT_TRUE(project.exists("Private/plan.md"));

    // The same token works once the rules match the preview again, so the refused attempt did not
    // use it up.
    Result<FileOperationResult> done = execute_file_operation_planned(
        project.root(), "p1", move, preview->confirmation_token, rules(project, indexing));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(project.read("Docs/plan.md"), "p");
}

}  // namespace
}  // namespace quillet::testing
