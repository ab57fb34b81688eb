// The relaxed reader of Cursor's settings: which departures from JSON it forgives (comments,
// trailing commas) and which it still refuses, and how it finds the one key it keeps.
#include <gtest/gtest.h>

#include <string>

#include "base/json_codec.h"
#include "integrations/cursor_settings.h"

namespace quillet::cursor_dashboard {
namespace {

TEST(BlankTrailingCommas, BlanksOnlyCommasBetweenAValueAndAClosingBracket) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {R"([1,2,])", R"([1,2 ])"},
        {R"({"a":1,})", R"({"a":1 })"},
        {"[[],{},\"x\",true,]", "[[],{},\"x\",true ]"},
        {"[1, // note\n ]", "[1  // note\n ]"},
        {"[1,/* a, b */]", "[1 /* a, b */]"},
        {"{\"a\":[1,],}", "{\"a\":[1 ] }"},
        // Commas that belong to strings and comments, or that follow no value, stay.
        {R"(["a,]",",}"])", R"(["a,]",",}"])"},
        {R"(["\",]"])", R"(["\",]"])"},
        {"[1 // ,]\n]", "[1 // ,]\n]"},
        {"[,]", "[,]"},
        {"[1,,]", "[1,,]"},
        {"{\"a\":,}", "{\"a\":,}"},
        {"[1,2]", "[1,2]"},
        {"[1,/* open", "[1,/* open"},
    };
    for (const Case& test : cases) {
        std::string text = test.input;
        blank_trailing_commas(text);
        EXPECT_EQ(text, test.expected) << test.input;
    }
}

// The kept value as compact JSON, "absent" or the failure.
std::string read(std::string text) {
    Result<std::optional<json::JsonValue>> value = read_project_data(text);
    if (!value)
        return value.error();
    return *value ? json::write_json(**value) : "absent";
}

TEST(ReadProjectData, AcceptsCommentsAndTrailingCommasAndKeepsOnlyTheKey) {
    EXPECT_EQ(read("// Cursor\n{\n  /* theme */ \"workbench.colorTheme\": \"Dark\",\n"
                   "  \"dashboard.projectData\": [ {\"projects\": [],}, ], // groups\n}\n"),
              R"([{"projects":[]}])");
    EXPECT_EQ(read(R"({"other":{"dashboard.projectData":1},"dashboard.projectData":[]})"), "[]");
    // An object the dashboard reads is kept whole; the other keys are only checked.
    EXPECT_EQ(read(R"({"a":[1,{"b":null}],"dashboard.projectData":{"x":[true,2.5,"s"]}})"),
              R"({"x":[true,2.5,"s"]})");
}

TEST(ReadProjectData, AbsentNullAndTheArrayForm) {
    EXPECT_EQ(read("{}"), "absent");
    EXPECT_EQ(read(R"({"dashboard.projectData":null})"), "absent");
    EXPECT_EQ(read(R"([[{"projects":[]}]])"), R"([{"projects":[]}])");
    EXPECT_EQ(read("[null]"), "absent");
    EXPECT_EQ(read(R"([{"a":1},])"), R"({"a":1})");
}

TEST(ReadProjectData, RefusesEverythingElse) {
    const std::string refused[] = {
        "",
        "   ",
        "// only a comment",
        "[]",
        "[1,2]",
        "42",
        "\"text\"",
        "null",
        R"({"dashboard.projectData":[],"dashboard.projectData":[]})",
        R"({"dashboard.projectData":null,"dashboard.projectData":[]})",
        R"({"a":'single'})",
        R"({"a":NaN})",
        R"({a:1})",
        R"({"a":1} {})",
        R"({"a":1} x)",
        std::string("{\"a\":1}\0", 8),
        std::string("{\"a\":\"\0\"}", 10),
        "[,]",
        "[1,,]",
        R"({"a":[1,,]})",
        "{\"a\":1 /* open",
        "{\"a\":1} / ",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(read(text), INVALID_SETTINGS_JSON) << text;
}

TEST(ReadProjectData, KeepsDeepContainersEmptyInsteadOfBuildingThem) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_EQ(read(R"({"dashboard.projectData":[{"projects":[{"path":)" + deep + "}]}]}"),
              R"([{"projects":[{"path":[]}]}])");
    // Deep values outside the key are checked and dropped.
    EXPECT_EQ(read(R"({"x":)" + deep + R"(,"dashboard.projectData":[]})"), "[]");
}

}  // namespace
}  // namespace quillet::cursor_dashboard
