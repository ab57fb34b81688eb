// Index status and per-project statistics: exact written form, required keys and the made-up
// "neverIndexed" record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/index_status.h"

namespace quillet {
namespace {

using ::quillet::testing::read_text;
using ::quillet::testing::value_error;

// One literal is the expected output and then the parser's input, so key names, field order and
// spacing are pinned exactly; a writer and a reader that change together still fail here.
TEST(IndexStatus, WrittenExactlyAndReadsBack) {
    // `last_indexed` is -1 to show that this field takes negative numbers, unlike `files`, which
    // refuses -3 in the shape rules below.
    const IndexStatus status{.running = false,
                             .files = 1532,
                             .projects = 4,
                             .last_indexed = -1,
                             .message = "Refreshed 4 projects. No global file-count limit."};
    const std::string expected =
        R"({"running":false,"files":1532,"projects":4,"lastIndexed":-1,)"
        R"("message":"Refreshed 4 projects. No global file-count limit."})";
    EXPECT_EQ(json::write_json(status), expected);
    Result<IndexStatus> read = parse_index_status_json(expected);
    // Stops the test before the dereference below, since a failed Result carries an error and no
    // record.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, status);
}

TEST(IndexStatus, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // The object form ignores unknown keys such as `eta` but refuses a missing one. The array form
    // goes by position and needs exactly five elements: four and six both fail, and the error
    // gives the length found.
    const Case cases[] = {
        {R"({"running":true,"files":0,"projects":0,"lastIndexed":0})", "missing field `message`"},
        {R"({"running":true,"files":0,"projects":0,"lastIndexed":0,"message":"","eta":5})",
         "accepted"},
        {R"({"running":true,"files":-3,"projects":0,"lastIndexed":0,"message":""})",
         "invalid value: integer `-3`, expected u64"},
        {R"([true,0,0,0,""])", "accepted"},
        {R"([true,0,0,0])", "invalid length 4, expected struct IndexStatus with 5 elements"},
        {R"([true,0,0,0,"",1])", "invalid length 6, expected struct IndexStatus with 5 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<IndexStatus>(c.json), c.error) << c.json;
}

// The text of one stored project statistics record with the given value of `files` and
// `lastIndexed`.
std::string stats_json(std::string_view files, std::string_view last_indexed) {
    // Both arguments are pasted in without quotes, so a case can supply a number of the wrong
    // kind, such as `0.5`. The keys must stay in the writer's order, because the next test
    // compares this text with its output exactly.
    return R"({"projectId":"p1","projectName":"Acme","files":)" + std::string(files) +
           R"(,"folders":3,"contentFiles":9,"excludedEntries":2,"skippedFiles":1,)"
           R"("truncatedFiles":0,"lastIndexed":)" +
           std::string(last_indexed) + R"(,"durationMs":41,"status":"indexed","message":"Done."})";
}

TEST(ProjectIndexStats, WrittenExactlyAndReadsBack) {
    const ProjectIndexStats stats{
        .project_id = "p1",
        .project_name = "Acme",
        .files = 12,
        .folders = 3,
        .content_files = 9,
        .excluded_entries = 2,
        .skipped_files = 1,
        .truncated_files = 0,
        .last_indexed = -1,
        .duration_ms = 41,
        .status = "indexed",
        .message = "Done.",
    };
    EXPECT_EQ(json::write_json(stats), stats_json("12", "-1"));
    // The same text goes through the test helper and the dedicated parser; both must give a record
    // equal to the one written.
    EXPECT_EQ(read_text<ProjectIndexStats>(stats_json("12", "-1")), stats);
    Result<ProjectIndexStats> parsed = parse_project_index_stats_json(stats_json("12", "-1"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, stats);
}

TEST(ProjectIndexStats, NeverIndexedIsMadeUpWithZeros) {
    EXPECT_EQ(json::write_json(never_indexed_stats("p2", "Notes")),
              R"({"projectId":"p2","projectName":"Notes","files":0,"folders":0,)"
              R"("contentFiles":0,"excludedEntries":0,"skippedFiles":0,"truncatedFiles":0,)"
              R"("lastIndexed":0,"durationMs":0,"status":"neverIndexed","message":""})");
}

TEST(ProjectIndexStats, ShapeRules) {
    // `json` owns its text because stats_json returns a temporary string; a string_view would
    // dangle by the time the loop reads it.
    struct Case {
        std::string json;
        std::string_view error;
    };
    // -1 is refused for `files`, a u64, yet accepted for `lastIndexed`. The last case lacks ten
    // keys, and the error names `files`, the first one missing in field order.
    const Case cases[] = {
        {stats_json("-1", "0"), "invalid value: integer `-1`, expected u64"},
        {stats_json("0", "-1"), "accepted"},
        {stats_json("0.5", "0"), "invalid type: floating point `0.5`, expected u64"},
        // Any status text reads; only the back end limits what it writes.
        {R"(["p","n",0,0,0,0,0,0,0,0,"someday",""])", "accepted"},
        {R"(["p","n",0,0,0,0,0,0,0,0,"indexed"])",
         "invalid length 11, expected struct ProjectIndexStats with 12 elements"},
        {R"({"projectId":"p","projectName":"n"})", "missing field `files`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<ProjectIndexStats>(c.json), c.error) << c.json;
}

}  // namespace
}  // namespace quillet
