// The relaxed reader of Cursor's settings: which departures from JSON it forgives (comments,
// trailing commas) and which it still refuses, and how it finds the one key it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_codec.h"
#include "integrations/cursor_dashboard.h"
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
    // Of the key's value only what the dashboard reads is kept; the other keys are only checked.
    EXPECT_EQ(read(R"({"a":[1,{"b":null}],"dashboard.projectData":{"x":[true,2.5,"s"]}})"), "{}");
}

TEST(ReadProjectData, AbsentNullAndTheArrayForm) {
    EXPECT_EQ(read("{}"), "absent");
    EXPECT_EQ(read(R"({"dashboard.projectData":null})"), "absent");
    EXPECT_EQ(read(R"([[{"projects":[]}]])"), R"([{"projects":[]}])");
    EXPECT_EQ(read("[null]"), "absent");
    EXPECT_EQ(read(R"([{"a":1},])"), "{}");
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

TEST(ReadProjectData, KeepsOnlyTheMembersTheDashboardReadsAndTheLastOfEachName) {
    EXPECT_EQ(read(R"({"dashboard.projectData":[{"x":[1,{"y":2}],"id":"a","groupName":"G",)"
                   R"("id":"b","projects":[{"path":"/p","extra":[{}],"color":1,"path":"/q"},7,)"
                   R"([1]]},[{"a":1}],"s"]})"),
              R"([{"groupName":"G","id":"b","projects":[{"color":1,"path":"/q"},7,[]]},[],"s"])");
}

// Entries are counted as they are read and kept only up to one past each limit.
TEST(ReadProjectData, KeepsOneEntryPastTheGroupAndProjectLimits) {
    auto repeated = [](size_t count, const std::string& entry) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i)
            text += (i == 0 ? "" : ",") + entry;
        return text + "]";
    };
    auto kept = [](std::string text) {
        Result<std::optional<json::JsonValue>> value = read_project_data(text);
        EXPECT_TRUE(value && *value) << (value ? "absent" : value.error());
        return value && *value ? **value : json::JsonValue::array();
    };
    auto project_counts = [](const json::JsonValue& groups) {
        std::vector<size_t> counts;
        for (const json::JsonValue& group : groups.items())
            counts.push_back(group.find("projects")->items().size());
        return counts;
    };
    EXPECT_EQ(kept(R"({"dashboard.projectData":)" + repeated(1005, "[[1]]") + "}").items().size(),
              MAX_GROUP_ENTRIES + 1);

    const std::string ten_thousand = R"({"projects":)" + repeated(10000, "{}") + "}";
    EXPECT_EQ(
        project_counts(kept(R"({"dashboard.projectData":)" + repeated(3, ten_thousand) + "}")),
        (std::vector<size_t>{10000, 10000, 1}));
    // Only a group's last "projects" counts, so an earlier one past the limit leaves the next
    // group whole.
    EXPECT_EQ(
        project_counts(kept(R"({"dashboard.projectData":[{"projects":)" + repeated(30000, "{}") +
                            R"(,"projects":[{}]},)" + ten_thousand + "]}")),
        (std::vector<size_t>{1, 10000}));
}

}  // namespace
}  // namespace quillet::cursor_dashboard
