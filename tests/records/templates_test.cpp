// Template documents: exact written form with escapes, required keys, and mixed object and
// array forms of the files list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/templates.h"

namespace quillet {
namespace {

using ::quillet::testing::value_error;

TEST(Template, RealisticTemplateIsWrittenExactlyAndReadsBack) {
    const Template notes{
        .id = "default",
        .name = "Client project",
        .directories = {"Docs", "Secure"},
        .files = {TemplateFile{.path = "README.md",
                               .content = "# {{name}}\n\nClient: {{client}}\n"},
                  TemplateFile{.path = "Docs/quote.txt",
                               .content = "say \"hi\" \\ tab\there\r\n\x01 é"}},
    };
    const std::string expected =
        R"({"id":"default","name":"Client project","directories":["Docs","Secure"],"files":[)"
        R"({"path":"README.md","content":"# {{name}}\n\nClient: {{client}}\n"},)"
        R"({"path":"Docs/quote.txt","content":"say \"hi\" \\ tab\there\r\n\u0001 é"}]})";
    EXPECT_EQ(serialize_template(notes), expected);
    Result<Template> read = parse_template_json(expected);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, notes);
}

// Empty lists must stay in the text: the reader refuses a template without `files`, so leaving out
// an empty one would make the output unreadable.
TEST(Template, EmptyListsAreWrittenAsEmptyArrays) {
    Result<Template> read =
        parse_template_json(R"({"id":"t","name":"T","directories":[],"files":[]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(serialize_template(*read), R"({"id":"t","name":"T","directories":[],"files":[]})");
}

TEST(Template, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // A fault inside an element of `files` is reported in the same plain form as one at the top
    // level, without saying which element it was in. The second row names only `content`.
    const Case template_cases[] = {
        {R"({"id":"t","name":"T","directories":[]})", "missing field `files`"},
        {R"({"id":"t","name":"T","directories":[],"files":[{"path":"a"}]})",
         "missing field `content`"},
        {R"({"id":"t","name":"T","directories":[],"files":["a.md"]})",
         "invalid type: string \"a.md\", expected struct TemplateFile"},
        {R"({"id":"t","name":"T","directories":"Docs","files":[]})",
         "invalid type: string \"Docs\", expected a sequence"},
        {R"(["t","T",[],[]])", "accepted"},
        {R"(["t","T",[]])", "invalid length 3, expected struct Template with 4 elements"},
    };
    for (const Case& c : template_cases)
        EXPECT_EQ(value_error<Template>(c.json), c.error) << c.json;

    // An object may carry an unknown key such as `mode`, but an array must have exactly two
    // elements. An empty `content` counts as present.
    const Case file_cases[] = {
        {R"({"path":"a","content":"","mode":1})", "accepted"},
        {R"({"content":""})", "missing field `path`"},
        {R"(["a.md",""])", "accepted"},
        {R"(["a.md"])", "invalid length 1, expected struct TemplateFile with 2 elements"},
        {R"(["a.md","",""])", "invalid length 3, expected struct TemplateFile with 2 elements"},
    };
    for (const Case& c : file_cases)
        EXPECT_EQ(value_error<TemplateFile>(c.json), c.error) << c.json;
}

TEST(Template, FilesMayMixObjectAndArrayForms) {
    Result<Template> read =
        parse_template_json(R"({"id":"t","name":"T","directories":["a"],)"
                            R"("files":[{"path":"a/x.md","content":"x"},["a/y.md","y"]]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->files, (std::vector<TemplateFile>{{"a/x.md", "x"}, {"a/y.md", "y"}}));
    // A repeated known key is an error; the later value does not replace the earlier one. Only the
    // start of the message is compared, which leaves any text after it open.
    EXPECT_THAT(
        parse_template_json(R"({"id":"t","name":"T","name":"U","directories":[],"files":[]})")
            .error(),
        ::testing::StartsWith("duplicate field `name`"));
}

}  // namespace
}  // namespace quillet
