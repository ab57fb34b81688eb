/*
 * Checks template validation and the saving and deleting of templates. The validation tests build
 * a value in memory and compare the message exactly, so rewording a message breaks them.
 * Validation reports a single message, so a case with two faults also fixes the order of the
 * checks. The storage tests work on the workspace of the fixture and read the templates table back
 * with plain SQL, independent of the functions under test.
 */
#include "workspace/templates.h"

#include <gtest/gtest.h>

#include "support/workspace_fixture.h"

namespace quillet {
namespace {

// The first member, the id, stays empty; saving such a value is what makes save_template assign
// one.
Template make_template(std::vector<std::string> directories, std::vector<TemplateFile> files,
                       std::string name = "T") {
    return Template{"", std::move(name), std::move(directories), std::move(files)};
}

// Folds both outcomes into one string, so a table row can expect either success ("ok") or an exact
// message.
std::string verdict(const Template& value) {
    auto checked = validate_template(value);
    return checked ? "ok" : checked.error();
}

TEST(ValidateTemplate, NameAndEntryLimits) {
    EXPECT_EQ(verdict(make_template({}, {}, std::string(200, 'n'))), "ok");
    EXPECT_EQ(verdict(make_template({}, {}, std::string(201, 'n'))),
              "Template needs a name and at most 1,000 entries.");
    // A name of spaces alone counts as missing, while spaces around a real name are accepted.
    EXPECT_EQ(verdict(make_template({}, {}, "   ")),
              "Template needs a name and at most 1,000 entries.");
    EXPECT_EQ(verdict(make_template({}, {}, "  padded  ")), "ok");
    // Regression: a name holding U+0000 was stored.
    EXPECT_EQ(verdict(make_template({}, {}, std::string("a\0b", 3))),
              "Template needs a name and at most 1,000 entries.");

    // Folders and files share one limit: 600 + 400 is exactly 1,000 and passes, and the extra
    // folder makes 1,001.
    std::vector<std::string> folders;
    for (int i = 0; i < 600; ++i)
        folders.push_back("d" + std::to_string(i));
    std::vector<TemplateFile> files;
    for (int i = 0; i < 400; ++i)
        files.push_back({"f" + std::to_string(i), ""});
    EXPECT_EQ(verdict(make_template(folders, files)), "ok");
    folders.push_back("one-more");
    EXPECT_EQ(verdict(make_template(folders, files)),
              "Template needs a name and at most 1,000 entries.");
}

TEST(ValidateTemplate, SizeLimits) {
    std::string two_mib(2 * 1024 * 1024, 'x');
    // Each file sits exactly on the 2 MiB limit and the total is 6 MiB. The next case totals 10
    // MiB, and its first path would be refused on its own.
    EXPECT_EQ(verdict(make_template({}, {{"a", two_mib}, {"b", two_mib}, {"c", two_mib}})), "ok");
    // Over 8 MiB in total is refused before any path is looked at.
    EXPECT_EQ(
        verdict(make_template(
            {},
            {{"/bad", two_mib}, {"a", two_mib}, {"b", two_mib}, {"c", two_mib}, {"d", two_mib}})),
        "Template contents must total no more than 8 MiB.");
    // One byte over the file limit, with a total far below 8 MiB, so only the check for a single
    // file can answer.
    EXPECT_EQ(verdict(make_template({}, {{"a", two_mib + "y"}})), "Template file exceeds 2 MiB.");
}

TEST(ValidateTemplate, PathRules) {
    struct Case {
        std::vector<std::string> directories;
        std::vector<TemplateFile> files;
        std::string expected;
    };
    // Duplicates are found across both lists, ignoring case beyond ASCII and treating a backslash
    // as a slash. A file may not be the parent of another entry, but a listed folder may contain a
    // listed file. A trailing slash counts as an empty component, and placeholders in braces are
    // ordinary path text.
    const Case cases[] = {
        {{"Docs", "docs"}, {}, "Template has duplicate paths."},
        {{"A\\B"}, {{"a/b", ""}}, "Template has duplicate paths."},
        {{"ÄRGER"}, {{"ärger", ""}}, "Template has duplicate paths."},
        {{},
         {{"Notes", ""}, {"Notes/today.md", ""}},
         "A template file cannot also be a parent directory."},
        {{"Notes/Old"}, {{"Notes", ""}}, "A template file cannot also be a parent directory."},
        {{"Notes"}, {{"Notes/today.md", ""}}, "ok"},
        {{"Docs/"}, {}, "Path traversal and empty path components are not allowed."},
        {{"/Docs"}, {}, "A relative path inside the project is required."},
        {{"C:Docs"}, {}, "A relative path inside the project is required."},
        {{"Docs/../x"}, {}, "Path traversal and empty path components are not allowed."},
        {{"{{name}}"}, {}, "ok"},
    };
    for (const auto& test_case : cases) {
        // The label reads files[0] when a row has no directories, so a new row must fill at least
        // one of the lists.
        EXPECT_EQ(verdict(make_template(test_case.directories, test_case.files)),
                  test_case.expected)
            << (test_case.directories.empty() ? test_case.files[0].path : test_case.directories[0]);
    }
}

class TemplateStore : public testing::WorkspaceFixture {};

TEST_F(TemplateStore, SaveAssignsAnIdAndReplacesOnResave) {
    auto saved = save_template(workspace(), make_template({"Docs"}, {{"a.md", "# a"}}));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->id.size(), 36u);
    // The value now carries its id, so the second save must overwrite the row instead of adding
    // another.
    saved->name = "Renamed";
    ASSERT_TRUE(save_template(workspace(), *saved));
    EXPECT_EQ(query("SELECT count(*) FROM templates WHERE id='" + saved->id + "'"), "1");
    EXPECT_EQ(query("SELECT json FROM templates WHERE id='" + saved->id + "'"),
              serialize_template(*saved));
}

TEST_F(TemplateStore, RefusedSaveWritesNothing) {
    // The count is compared with an earlier reading because a new workspace already holds the
    // built-in template.
    std::string before = query("SELECT count(*) FROM templates");
    EXPECT_EQ(save_template(workspace(), make_template({"a", "A"}, {})).error(),
              "Template has duplicate paths.");
    EXPECT_EQ(query("SELECT count(*) FROM templates"), before);
}

TEST_F(TemplateStore, DeleteKeepsTheBuiltInTemplate) {
    EXPECT_EQ(delete_template(workspace(), TemplateId{"default"}).error(),
              "Keep the standard template; you can edit it or create another.");
    EXPECT_EQ(query("SELECT count(*) FROM templates WHERE id='default'"), "1");
    // The protected id is matched with case, so "Default" is just an unknown id, and deleting an
    // unknown id succeeds.
    EXPECT_TRUE(delete_template(workspace(), TemplateId{"Default"}));
    EXPECT_TRUE(delete_template(workspace(), TemplateId{"no-such-template"}));
    auto saved = save_template(workspace(), make_template({}, {}));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(delete_template(workspace(), TemplateId{saved->id}));
    EXPECT_EQ(query("SELECT count(*) FROM templates WHERE id='" + saved->id + "'"), "0");
}

}  // namespace
}  // namespace quillet
