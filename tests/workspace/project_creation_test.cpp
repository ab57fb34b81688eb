/*
 * Creates projects in a real temporary folder and compares three results: the value or error text
 * that comes back, the folders on disk, and the rows in the projects table. Before each test the
 * fixture registers a fresh Work folder as a library source, and its id goes into the calls that
 * are meant to find a source. Templates come from the default id, from save_template, or from a
 * row altered by SQL. The refusal tests check that neither a folder nor a project row is left
 * behind, wherever in the process the failure happens.
 */
#include "workspace/project_creation.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/sources.h"
#include "workspace/templates.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class ProjectCreation : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        testing::WorkspaceFixture::SetUp();
        // Only the temporary folder is made canonical, because fs::canonical needs an existing
        // path and Work is created on the next line. With links resolved here, the textual
        // comparison of created->path with m_work below does not depend on how the temporary path
        // was spelled.
        m_work = fs::canonical(m_disk.path()) / "Work";
        fs::create_directories(m_work);
        auto added = add_library_source(workspace(), m_work.string());
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty m_source_id.
        ASSERT_TRUE(added) << added.error();
        m_source_id = added->sources[0].id;
    }

    // Flattens the result to one string so that success and exact error texts can be compared in
    // the same way. The created project is dropped, so a test that needs its fields calls
    // create_project directly.
    std::string create(const std::string& name, const std::string& template_id = "default",
                       const std::string& client = "") {
        auto created = create_project(workspace(), SourceId{m_source_id}, name,
                                      TemplateId{template_id}, client);
        return created ? "ok" : created.error();
    }

    fs::path m_work;
    std::string m_source_id;

private:
    testing::TempFolder m_disk;
};

TEST_F(ProjectCreation, BuiltInTemplateMakesTheStandardFolders) {
    // The override lasts until the end of the test, which lets last_opened and modified_at be
    // compared with one exact value.
    ScopedClockOverride clock([] { return int64_t{1'700'000'000'000}; });
    auto created = create_project(workspace(), SourceId{m_source_id}, "Harbour",
                                  TemplateId{"default"}, "  ACME ");
    ASSERT_TRUE(created) << created.error();
    // The client was passed with spaces around it, and the stored value is trimmed.
    EXPECT_EQ(created->client, "ACME");
    EXPECT_EQ(created->path, (m_work / "Harbour").string());
    EXPECT_EQ(created->color, "#a7b4d5");
    EXPECT_EQ(created->last_opened, 1'700'000'000'000);
    EXPECT_EQ(created->modified_at, 1'700'000'000'000);
    for (const char* folder : {"Docs", "Design", "Project info", "Invoices", "Secure/Access",
                               "Secure/Other", "Backups", "App"}) {
        EXPECT_TRUE(fs::is_directory(m_work / "Harbour" / folder)) << folder;
    }
    std::string readme = testing::read_bytes(m_work / "Harbour" / "PROJECT.md");
    EXPECT_TRUE(readme.starts_with("# Harbour\n")) << readme;
    // Looking the row up by the returned id shows that the project was registered, not just
    // written to disk.
    EXPECT_EQ(query("SELECT count(*) FROM projects WHERE id='" + created->id + "'"), "1");
}

TEST_F(ProjectCreation, PlaceholdersAreFilledNameFirst) {
    // The order of the two passes shows in the next cases. With the name "{{client}}", the name
    // pass yields "{{client}}" and the client pass then turns it into "ACME". With the client
    // "{{name}}", the name pass is already over, so the inserted text stays as it is.
    EXPECT_EQ(fill_placeholders("{{name}}-{{name}}-{{name}} for {{client}}", "N", "C"),
              "N-N-N for C");
    EXPECT_EQ(fill_placeholders("{{name}}", "{{client}}", "ACME"), "ACME");
    EXPECT_EQ(fill_placeholders("{{client}}", "N", "{{name}}"), "{{name}}");
    EXPECT_EQ(fill_placeholders("[{{client}}]", "N", ""), "[]");

    // The placeholder appears in a folder name, a file path and a file's content, but only the
    // content is filled. The content also gets the client untrimmed: "Delta /  spaced " has one
    // space from the template and one from the client, while the project's own client field is
    // trimmed.
    Template custom{"", "Custom", {"{{name}}"}, {{"notes/{{name}}.md", "{{name}} / {{client}}"}}};
    auto saved = save_template(workspace(), custom);
    ASSERT_TRUE(saved);
    ASSERT_EQ(create("Delta", saved->id, " spaced "), "ok");
    EXPECT_TRUE(fs::is_directory(m_work / "Delta" / "{{name}}"));
    EXPECT_EQ(testing::read_bytes(m_work / "Delta" / "notes" / "{{name}}.md"), "Delta /  spaced ");
}

TEST_F(ProjectCreation, RefusalsChangeNothing) {
    fs::create_directories(m_work / "Existing");
    struct Case {
        std::string name;
        std::string template_id;
        std::string client;
        std::string expected;
    };
    // The string lengths are given explicitly where a NUL is embedded, since a plain literal would
    // end at it. A client with a NUL gets the same message as one of 301 characters. The last case
    // differs from the folder on disk only in case, so the clash is found without regard to case.
    const Case cases[] = {
        {"bad/name", "default", "",
         "Use a valid Windows folder or file name without separators, "
         "trailing dots or spaces."},
        {"CON", "default", "", "That name is reserved by Windows."},
        {".quillet-abc999.tmp", "default", "",
         "That name is reserved for Quillet's temporary files."},
        {"Ok", "default", std::string(301, 'c'), "Client name is too long."},
        {"Ok", "default", std::string("a\0b", 3), "Client name is too long."},
        {"Ok", "missing", "", "Template not found."},
        {"existing", "default", "",
         "Cannot create project; the folder may already exist: File exists (os error 17)"},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(create(test_case.name, test_case.template_id, test_case.client),
                  test_case.expected)
            << test_case.name;
    }
    // 300 characters is the longest client accepted, one less than the refused case above.
    EXPECT_EQ(create("Edge", "default", std::string(300, 'c')), "ok");
    EXPECT_EQ(
        create_project(workspace(), SourceId{"no-source"}, "X", TemplateId{"default"}, "").error(),
        "Source not found.");
    // The name Ok is used only in refused cases, so a folder of that name could only come from a
    // refusal that left something behind.
    EXPECT_FALSE(fs::exists(m_work / "Ok"));
    EXPECT_FALSE(fs::exists(m_work / "X"));
    EXPECT_FALSE(fs::exists(m_work / ".quillet-abc999.tmp"));
    EXPECT_EQ(query("SELECT count(*) FROM projects WHERE path LIKE '%.quillet-abc999.tmp'"), "0");
}

TEST_F(ProjectCreation, FailureWhileFillingRemovesTheFolder) {
    // Every name is valid, but the whole path is longer than the system accepts.
    std::string long_path;
    // Builds 25 parts of 199 characters joined by 24 slashes, 4999 characters in all. Each part
    // fits Linux's 255-byte name limit, but the path exceeds its 4096-byte path limit.
    for (int i = 0; i < 25; ++i)
        long_path += (i ? "/" : "") + std::string(199, 'a' + i % 26);
    // A folder and a small file are listed ahead of the path that fails, so the removal must cope
    // with a project folder that may already have content.
    Template deep{"", "Deep", {"Docs"}, {{"Docs/readme.md", "x"}, {long_path + "/x.md", ""}}};
    auto saved = save_template(workspace(), deep);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(create("Omega", saved->id),
              "Project creation failed: File name too long (os error 36)");
    EXPECT_FALSE(fs::exists(m_work / "Omega"));
    EXPECT_EQ(query("SELECT count(*) FROM projects WHERE json LIKE '%Omega%'"), "0");

    // A stored template that breaks a rule is refused before any folder is made.
    exec(R"(UPDATE templates SET json='{"id":"broken","name":"B","directories":["Docs"],)"
         R"("files":[{"path":"docs","content":"x"}]}', id='broken' WHERE id=')" +
         saved->id + "'");
    // The row was written directly, without save_template, so the rule has to be applied again at
    // creation. The folder "Docs" and the file "docs" count as duplicates: the comparison ignores
    // case and covers folders and files together.
    EXPECT_EQ(create("Omega", "broken"), "Template has duplicate paths.");
    EXPECT_FALSE(fs::exists(m_work / "Omega"));
}

// Regression: the folder was created and filled, the registration failed, and the folder stayed.
TEST_F(ProjectCreation, DuplicatePathInLibraryFailsRegistrationAndLeavesNothing) {
    // Adds a project row whose name differs from the requested one only in case. The name gets
    // past the folder checks, and the unique path constraint then rejects it at registration, the
    // last point at which the new folder must still be removed.
    add_project("ghost", Source{m_source_id, m_work.string(), "Work", true, true}, "Zeta");
    EXPECT_EQ(create("zeta"), "UNIQUE constraint failed: projects.path");
    EXPECT_FALSE(fs::exists(m_work / "zeta"));
    // The one remaining row is the ghost project added above.
    EXPECT_EQ(query("SELECT count(*) FROM projects"), "1");
}

}  // namespace
}  // namespace quillet
