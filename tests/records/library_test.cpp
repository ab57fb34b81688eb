// Source, project and project-patch documents: the connected default, the thirteen required
// project keys, signed times, and patches whose absent or null fields change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/library.h"

namespace quillet {
namespace {

using ::quillet::testing::read_text;
using ::quillet::testing::text_error;
using ::quillet::testing::value_error;

// Reads one source in four forms, as an object and as an array, each with and without the last
// field. An object without the key and an array of four values both give true; the key or a fifth
// value can turn it to false.
TEST(Source, ConnectedDefaultsToTrue) {
    // `connected` is left to the default member value of Source, so the reader is held to the
    // type's own default. The written text further down shows that this default is true.
    const Source connected{.id = "s1", .path = "/home/u/Work", .name = "Work", .available = true};
    Source disconnected = connected;
    disconnected.connected = false;
    struct Case {
        std::string_view json;
        // Refers to the two locals above, which outlive the table.
        const Source& expected;
    };
    const Case cases[] = {
        {R"({"id":"s1","path":"/home/u/Work","name":"Work","available":true})", connected},
        {R"({"id":"s1","path":"/home/u/Work","name":"Work","available":true,"connected":false})",
         disconnected},
        {R"(["s1","/home/u/Work","Work",true])", connected},
        {R"(["s1","/home/u/Work","Work",true,false])", disconnected},
    };
    for (const Case& c : cases) {
        Result<Source> read = parse_source_json(c.json);
        // Ends the test on a failed read, because the next line dereferences the result.
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected) << c.json;
    }
    // The writer puts out `connected` even at its default, so a source stored without the key
    // gains it the next time it is written.
    EXPECT_EQ(
        serialize_source(connected),
        R"({"id":"s1","path":"/home/u/Work","name":"Work","available":true,"connected":true})");
    EXPECT_EQ(serialize_source(disconnected),
              R"({"id":"s1","path":"/home/u/Work","name":"Work","available":true,)"
              R"("connected":false})");
}

// A field with a default may be absent but not null: `connected` is optional, yet an explicit null
// is refused just as it is for the required `available`. Unknown keys are skipped whatever they
// hold, here a nested object and array.
TEST(Source, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // Array lengths 4 and 5 read, as the test above shows. Length 3 stops short of the required
    // `available` and length 6 has a value too many; both messages quote the full count of 5, not
    // the smallest length that reads.
    const Case cases[] = {
        {R"({"id":"s","path":"/p","name":"n"})", "missing field `available`"},
        {R"({"id":"s","path":"/p","name":"n","available":null})",
         "invalid type: null, expected a boolean"},
        {R"({"id":"s","path":"/p","name":"n","available":true,"connected":null})",
         "invalid type: null, expected a boolean"},
        {R"(["s","/p","n"])", "invalid length 3, expected struct Source with 5 elements"},
        {R"(["s","/p","n",true,true,true])",
         "invalid length 6, expected struct Source with 5 elements"},
        {R"({"id":"s","path":"/p","name":"n","available":true,"legacy":{"a":[1,{}]}})", "accepted"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<Source>(c.json), c.error) << c.json;
    // A duplicate key is checked on the text route, and by prefix, because that route adds the
    // line and column after the message.
    EXPECT_THAT(text_error<Source>(R"({"id":"s","path":"/p","name":"n","available":true,)"
                                   R"("connected":true,"connected":true})"),
                ::testing::StartsWith("duplicate field `connected`"));
}

// A project as a scan finds it; the document's thirteen keys in order.
constexpr std::string_view PROJECT_JSON =
    R"({"id":"0b9d6f0e-3c1a-4f51-9d1e-7a0c2b9e4f11","sourceId":"src-1",)"
    R"("path":"/home/u/Clients/Acme \"Site\"","name":"Acme \"Site\"","alias":"🚀",)"
    R"("client":"Acme","tags":["web","q3"],"color":"#a7b4d5","pinned":true,"hidden":false,)"
    R"("lastOpened":1765700000000,"modifiedAt":-1,"available":true})";

// The record that PROJECT_JSON spells out. The two have to be changed together, since the test
// below compares them in both directions. The quotes in the path and name, the emoji and the
// negative time are there to exercise escaping, raw UTF-8 and the sign.
Project sample_project() {
    return Project{
        .id = "0b9d6f0e-3c1a-4f51-9d1e-7a0c2b9e4f11",
        .source_id = "src-1",
        .path = "/home/u/Clients/Acme \"Site\"",
        .name = "Acme \"Site\"",
        .alias = "🚀",
        .client = "Acme",
        .tags = {"web", "q3"},
        .color = "#a7b4d5",
        .pinned = true,
        .hidden = false,
        .last_opened = 1765700000000,
        .modified_at = -1,
        .available = true,
    };
}

// Compares the written text byte for byte, which fixes the key order, the escaped quotes, the
// unescaped emoji and the lack of spaces between tokens.
TEST(Project, WrittenExactlyAndReadBack) {
    EXPECT_EQ(serialize_project(sample_project()), PROJECT_JSON);
    Result<Project> read = parse_project_json(PROJECT_JSON);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, sample_project());
    // Whitespace around the document is fine; anything else after it is not.
    EXPECT_TRUE(parse_project_json(" \r\n\t" + std::string(PROJECT_JSON) + " \n"));
    EXPECT_FALSE(parse_project_json(std::string(PROJECT_JSON) + " x"));
}

// Drops one key at a time from a complete document and expects the reader to name exactly that
// key. This shows that no field of Project falls back to a default, unlike `connected` in Source.
TEST(Project, EachMissingKeyIsNamed) {
    const std::string_view keys[] = {"id",         "sourceId",   "path",     "name",   "alias",
                                     "client",     "tags",       "color",    "pinned", "hidden",
                                     "lastOpened", "modifiedAt", "available"};
    // Parsed once and filtered as a value, so that no key has to be cut out of the text.
    Result<json::JsonValue> full = json::parse_json(PROJECT_JSON);
    ASSERT_TRUE(full);
    for (std::string_view key : keys) {
        // Each round builds a fresh object with the other twelve members in their original order.
        json::JsonValue without = json::JsonValue::object();
        for (const auto& [member_key, member] : full->members()) {
            if (member_key != key)
                without.set(member_key, member);
        }
        // Reads from the parsed value, which gives a message without line and column; that is why
        // the whole text can be compared below.
        Result<Project> read = json::read_json_value<Project>(without);
        ASSERT_FALSE(read) << key;
        EXPECT_EQ(read.error(), "missing field `" + std::string(key) + "`");
    }
    // Several missing: the first in key order is named.
    EXPECT_EQ(value_error<Project>(R"({"id":"p","tags":[],"path":"/p"})"),
              "missing field `sourceId`");
}

// Times are signed 64-bit integers: both ends of the range read, and -1 is an ordinary value. A
// number spelled with a fraction or exponent is refused even when it is whole, as 1.0 and 1e3 are.
TEST(Project, TimesAndArrayForm) {
    // The times are pasted in unquoted, so the reader meets the exact spelling under test.
    auto with_times = [](std::string_view last_opened, std::string_view modified_at) {
        return R"({"id":"p","sourceId":"s","path":"/p","name":"n","alias":"","client":"",)"
               R"("tags":[],"color":"#a7b4d5","pinned":false,"hidden":false,"lastOpened":)" +
               std::string(last_opened) + R"(,"modifiedAt":)" + std::string(modified_at) +
               R"(,"available":false})";
    };
    struct Case {
        // Owns its text, because with_times returns a temporary that a string_view would outlive.
        std::string json;
        std::string_view error;
    };
    // 9223372036854775808 is one above the largest i64, so it counts as an invalid value, not an
    // invalid type. In array form all thirteen values are needed; twelve are refused, even though
    // only `available` is left off.
    const Case cases[] = {
        {with_times("0", "-1"), "accepted"},
        {with_times("-9223372036854775808", "9223372036854775807"), "accepted"},
        {with_times("1.0", "0"), "invalid type: floating point `1.0`, expected i64"},
        {with_times("1e3", "0"), "invalid type: floating point `1e3`, expected i64"},
        {with_times("0", "9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"(["p","s","/p","n","","",[],"#a7b4d5",false,false,0,0,true])", "accepted"},
        {R"(["p","s","/p","n","","",[],"#a7b4d5",false,false,0,0])",
         "invalid length 12, expected struct Project with 13 elements"},
        {R"({"id":"p","sourceId":"s","path":"/p","name":"n","alias":"","client":"",)"
         R"("tags":["a",1],"color":"","pinned":false,"hidden":false,"lastOpened":0,)"
         R"("modifiedAt":0,"available":true})",
         "invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<Project>(c.json), c.error) << c.json;
}

// Each field of a patch is an optional. Absent and null both leave it empty, meaning no change,
// while "", [] and false are values in their own right: {"alias":""} clears the alias and {} keeps
// it.
TEST(ProjectPatch, AbsentOrNullLeavesALabelUnchanged) {
    const ProjectPatch nothing{};
    struct Case {
        std::string_view json;
        ProjectPatch expected;
    };
    const Case cases[] = {
        {"{}", nothing},
        {R"({"alias":null,"tags":null,"pinned":null})", nothing},
        {"[null,null,null,null,null,null]", nothing},
        {R"({"alias":""})", ProjectPatch{.alias = ""}},
        {R"({"tags":[]})", ProjectPatch{.tags = std::vector<std::string>{}}},
        {R"({"pinned":false,"hidden":true,"unknown":1})",
         ProjectPatch{.pinned = false, .hidden = true}},
        {R"(["A",null,["x"],"#000000",null,false])",
         ProjectPatch{.alias = "A",
                      .tags = std::vector<std::string>{"x"},
                      .color = "#000000",
                      .hidden = false}},
    };
    for (const Case& c : cases) {
        // Inside quillet, `testing::` finds quillet::testing first; GoogleTest's own matchers
        // therefore need the leading `::` used elsewhere here.
        Result<ProjectPatch> read = testing::read_value<ProjectPatch>(c.json);
        ASSERT_TRUE(read) << c.json << ": " << read.error();
        EXPECT_EQ(*read, c.expected) << c.json;
    }
}

// Null is allowed for a patch field, but a value of the wrong type is still refused and not
// treated as absent.
TEST(ProjectPatch, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // The array form takes exactly six values. Although each of them may be null, none may be left
    // off, so [] is refused where {} reads as a patch that changes nothing.
    const Case cases[] = {
        {R"({"pinned":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"tags":"a"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"color":7})", "invalid type: integer `7`, expected a string"},
        {"[null,null,null,null,null]",
         "invalid length 5, expected struct ProjectPatch with 6 elements"},
        {"[]", "invalid length 0, expected struct ProjectPatch with 6 elements"},
        {"[null,null,null,null,null,null,null]",
         "invalid length 7, expected struct ProjectPatch with 6 elements"},
        {R"("alias")", "invalid type: string \"alias\", expected struct ProjectPatch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<ProjectPatch>(c.json), c.error) << c.json;
}

}  // namespace
}  // namespace quillet
