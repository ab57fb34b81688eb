#include "inspector/selected_path.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "inspector/inspector_ignore.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

constexpr std::string_view EXCLUDED =
    "The selected path is excluded by the inspector's privacy or ignore rules.";
constexpr std::string_view UNSUPPORTED =
    "Choose a supported text document, manifest, or source file.";

class SelectedPath : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        m_project.file(".gitignore", "*.tmp.md\n");
        m_project.file("docs/guide.md", "guide");
        m_project.file("docs/run.tmp.md", "ignored");
        m_project.file("kept/.gitignore", "*.md\n!a.md\n");
        m_project.file("kept/a.md", "re-included");
        m_project.file("kept/b.md", "ignored");
        m_project.file("Secure/handover.md", "approved only");
        m_project.file("Secure/docs/a.md", "");
        m_project.file("drafts/a.md", "");
        m_project.file(".hidden/a.md", "");
        m_project.file("docs/alice@example.com.md", "");
        m_project.file("docs/dump.sql", "");
        m_project.file("docs/my-secrets.md", "");
        m_project.link("docs/link.md", m_project.at("docs/guide.md"));
        m_project.link("linked", m_project.at("docs"));
        ::mkfifo(m_project.at("docs/pipe.md").c_str(), 0600);
    }

    // The normalised path, or the sentence.
    std::string check(std::string_view path, EntryKind kind,
                      PrivateNames names = PrivateNames::Strict,
                      const std::vector<std::string>& saved = {}) {
        auto exclusions = load_inspector_ignore_rules(m_project.root(), saved, {});
        if (!exclusions)
            return "exclusions: " + exclusions.error();
        auto checked = check_additional_path(workspace(), "p1", m_project.root(), path, kind, names,
                                             *exclusions);
        return checked ? checked->relative : checked.error();
    }
    std::string validate(const std::string& file, const std::vector<std::string>& saved = {},
                         const std::vector<std::string>& scan = {}) {
        ScanOptions options;
        options.additional_file = file;
        options.exclude_patterns = scan;
        auto valid = validate_additional_file(workspace(), "p1", options, saved);
        return valid ? *valid : valid.error();
    }

    testing::ProjectFolder m_project;
};

TEST_F(SelectedPath, EveryComponentIsTestedInOrder) {
    using enum EntryKind;
    const std::string link_refused = "Symbolic links and junctions are not followed.";
    struct Case {
        std::string_view path;
        EntryKind kind;
        PrivateNames names;
        std::string expected;
    };
    const Case cases[] = {
        {"docs/guide.md", File, PrivateNames::Strict, "docs/guide.md"},
        {"docs\\guide.md", File, PrivateNames::Strict, "docs/guide.md"},
        {"docs", Folder, PrivateNames::Strict, "docs"},
        {"kept/a.md", File, PrivateNames::Strict, "kept/a.md"},
        {"Secure/handover.md", File, PrivateNames::Approved, "Secure/handover.md"},
        {"", Folder, PrivateNames::Strict, "Choose a file or folder inside the project."},
        {"docs", File, PrivateNames::Strict, std::string(EXCLUDED)},
        {"docs/guide.md", Folder, PrivateNames::Strict, std::string(EXCLUDED)},
        {"docs/pipe.md", File, PrivateNames::Strict, std::string(EXCLUDED)},
        {"Secure/docs", Folder, PrivateNames::Strict, std::string(EXCLUDED)},
        {"Secure/handover.md", File, PrivateNames::Strict, std::string(EXCLUDED)},
        {".hidden/a.md", File, PrivateNames::Approved, std::string(EXCLUDED)},
        {"docs/alice@example.com.md", File, PrivateNames::Approved, std::string(EXCLUDED)},
        {"docs/dump.sql", File, PrivateNames::Approved, std::string(EXCLUDED)},
        {"docs/my-secrets.md", File, PrivateNames::Approved, std::string(EXCLUDED)},
        {"docs/run.tmp.md", File, PrivateNames::Strict, std::string(EXCLUDED)},
        {"kept/b.md", File, PrivateNames::Strict, std::string(EXCLUDED)},
        {"docs/link.md", File, PrivateNames::Strict, link_refused},
        {"linked/guide.md", File, PrivateNames::Strict, link_refused},
        {"linked", Folder, PrivateNames::Strict, link_refused},
        {"../project/docs", Folder, PrivateNames::Strict,
         "Path traversal and empty path components are not allowed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.path, c.kind, c.names), c.expected) << c.path;
    EXPECT_EQ(check("docs/missing.md", File), "Cannot access " + m_project.root() +
                                                  "/docs/missing.md: No such file or directory "
                                                  "(os error 2)");
}

TEST_F(SelectedPath, ExclusionsWinOverReincludesAndIgnoreFaultsPassThrough) {
    using enum EntryKind;
    EXPECT_EQ(check("drafts/a.md", File, PrivateNames::Strict, {"Drafts/"}), EXCLUDED);
    EXPECT_EQ(check("kept/a.md", File, PrivateNames::Strict, {"kept/a.md"}), EXCLUDED);
    EXPECT_EQ(check("kept/a.md", File, PrivateNames::Strict, {"other/"}), "kept/a.md");

    auto exclusions = load_inspector_ignore_rules(m_project.root(), {}, {});
    ASSERT_TRUE(exclusions) << exclusions.error();
    auto checked = check_additional_path(workspace(), "p1", m_project.root(), "kept/a.md",
                                         EntryKind::File, PrivateNames::Strict, *exclusions);
    ASSERT_TRUE(checked) << checked.error();
    // The chain of the folder holding the file: its own rules and those of the project folder.
    EXPECT_EQ(checked->chain.length(), 2u);
    EXPECT_TRUE(checked->chain.ignores(m_project.root() + "/kept/b.md", EntryKind::File));

    m_project.file("kept/.ignore", std::string(65537, '#'));
    EXPECT_EQ(check("kept/a.md", File),
              "Project ignore rules could not be read within inspection limits.");
    EXPECT_EQ(check("docs/guide.md", File), "docs/guide.md");

    auto moved = resolve_inspection_path(workspace(), "p1", m_project.root() + "/docs", "kept");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "The project path has changed. Inspect it again.");
}

TEST_F(SelectedPath, TheExtraFileMustBeAnApprovedTextFile) {
    m_project.file("private/notes.txt", "");
    m_project.file("src/tool.py", "");
    m_project.file("docs/design.MD", "");
    m_project.file("art/cover.png", "");
    m_project.file("Cargo.toml", "");
    EXPECT_EQ(validate("private/notes.txt"), "private/notes.txt");
    EXPECT_EQ(validate("Secure/handover.md"), "Secure/handover.md");
    EXPECT_EQ(validate("src\\tool.py"), "src/tool.py");
    EXPECT_EQ(validate("docs/design.MD"), "docs/design.MD");
    EXPECT_EQ(validate("Cargo.toml"), "Cargo.toml");
    EXPECT_EQ(validate("art/cover.png"), UNSUPPORTED);
    EXPECT_EQ(validate("src/tool.py", {}, {"SRC/"}), EXCLUDED);
    EXPECT_EQ(validate("src/tool.py", {"*.PY"}), EXCLUDED);
    EXPECT_EQ(validate("src/tool.py", {}, {"!src/"}),
              "Inspector exclusions are additive. Remove any ! exceptions.");
    EXPECT_EQ(validate("docs"), EXCLUDED);

    m_project.file(".inspectorignore",
                   "\xEF\xBB\xBF"
                   "drafts/\n");
    m_project.file("drafts/plan.txt", "");
    EXPECT_EQ(validate("drafts/plan.txt"), EXCLUDED);
}

TEST_F(SelectedPath, TheProjectFolderMustBeAFolder) {
    add_project("p2", add_source("s2", m_project.at("docs").string()), "guide.md");
    EXPECT_EQ(project_root_folder(workspace(), "p1").value_or("failed"), m_project.root());
    auto file_root = project_root_folder(workspace(), "p2");
    ASSERT_FALSE(file_root);
    EXPECT_EQ(file_root.error(), "The registered project folder is unavailable.");
    auto missing = project_root_folder(workspace(), "p3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Project not found. Refresh your library.");
}

}  // namespace
}  // namespace quillet
