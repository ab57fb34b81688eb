// Attached-source metadata: the stored list form and the warnings key that is left out when empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/source_metadata.h"

namespace quillet {
namespace {

using ::quillet::testing::value_error;

TEST(SourceMetadata, WarningsAreLeftOutWhenEmpty) {
    const std::vector<SourceMetadata> sources = {
        {.path = "docs",
         .directory = true,
         .file_count = 12,
         .warnings = {"Skipped linked path: docs/latest"}},
        {.path = "README.md", .directory = false, .file_count = 1, .warnings = {}},
    };
    const std::string expected = R"([{"path":"docs","directory":true,"fileCount":12,)"
                                 R"("warnings":["Skipped linked path: docs/latest"]},)"
                                 R"({"path":"README.md","directory":false,"fileCount":1}])";
    EXPECT_EQ(serialize_source_metadata_list(sources), expected);
    EXPECT_EQ(serialize_source_metadata(sources[1]),
              R"({"path":"README.md","directory":false,"fileCount":1})");
    // The second object has no `warnings` key, so equality with `sources` holds only if the reader
    // turns the missing key into an empty list. Otherwise the writer's own output would not
    // survive a round trip.
    Result<std::vector<SourceMetadata>> read = parse_source_metadata_list_json(expected);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, sources);
    EXPECT_EQ(serialize_source_metadata_list({}), "[]");
}

TEST(SourceMetadata, ListReading) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Columns count from 1 and point at the last character read. The lone object is 44 characters
    // long, so its type is reported at its closing brace. In the last row `[`, the first object
    // and the comma take 46 characters, and the second object's 29 end at 75, where the missing
    // key becomes certain.
    const Case cases[] = {
        {"[]", "accepted"},
        {" [ ]\n", "accepted"},
        {R"({"path":"a","directory":false,"fileCount":1})",
         "invalid type: map, expected a sequence at line 1 column 44"},
        {"null", "invalid type: null, expected a sequence at line 1 column 4"},
        {R"([{"path":"a","directory":false,"fileCount":1},{"path":"b","directory":true}])",
         "missing field `fileCount` at line 1 column 75"},
    };
    for (const Case& c : cases) {
        Result<std::vector<SourceMetadata>> read = parse_source_metadata_list_json(c.text);
        EXPECT_EQ(read ? std::string("accepted") : read.error(), c.error) << c.text;
    }

    // More text after a complete list is refused. The list ends at column 46 and a space follows,
    // so column 48 is the bracket that opens the second one.
    Result<std::vector<SourceMetadata>> trailing =
        parse_source_metadata_list_json(R"([{"path":"a","directory":false,"fileCount":1}] [])");
    ASSERT_FALSE(trailing);
    EXPECT_THAT(trailing.error(), ::testing::EndsWith("at line 1 column 48"));

    // Array elements are taken in field order, and three are enough because the warnings, which
    // come last, may be left out.
    Result<std::vector<SourceMetadata>> mixed = parse_source_metadata_list_json(
        R"([{"path":"a","directory":false,"fileCount":1,"size":9},["b",true,3]])");
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_EQ(*mixed, (std::vector<SourceMetadata>{{"a", false, 1, {}}, {"b", true, 3, {}}}));
    // The unknown key is gone when written again.
    EXPECT_EQ(serialize_source_metadata_list(*mixed),
              R"([{"path":"a","directory":false,"fileCount":1},)"
              R"({"path":"b","directory":true,"fileCount":3}])");
}

TEST(SourceMetadata, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // These messages carry no line or column, unlike the list reader's. An explicit empty
    // `warnings` list is accepted although the writer would omit it. The array form takes three or
    // four elements, yet the message for a wrong length names only the full count of 4.
    const Case cases[] = {
        {R"({"path":"a","directory":false,"fileCount":0})", "accepted"},
        {R"({"path":"a","directory":false,"fileCount":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"path":"a","directory":false,"fileCount":2.5})",
         "invalid type: floating point `2.5`, expected u64"},
        {R"({"path":"a","directory":"true","fileCount":1})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"path":"a","directory":false,"fileCount":1,"warnings":[]})", "accepted"},
        {R"({"path":"a","directory":false,"fileCount":1,"warnings":"x"})",
         "invalid type: string \"x\", expected a sequence"},
        {R"(["a",true,3,["w"]])", "accepted"},
        {R"(["a",true])", "invalid length 2, expected struct SourceMetadata with 4 elements"},
        {R"(["a",true,3,[],[]])",
         "invalid length 5, expected struct SourceMetadata with 4 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<SourceMetadata>(c.json), c.error) << c.json;
}

}  // namespace
}  // namespace quillet
