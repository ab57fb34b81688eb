// Integration records: the free configuration held as key-ordered maps, and the Cursor dashboard
// configuration that refuses unknown keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/integration.h"

namespace quillet {
namespace {

using ::quillet::testing::read_value;
using ::quillet::testing::value_error;

// Written in the exact form the serializer produces, without spaces and in field order, because
// the next test expects to get this same text back.
constexpr std::string_view STORED =
    R"({"id":"6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f","providerId":"cursor-dashboard",)"
    R"("name":"Cursor workspaces","enabled":true,"configVersion":1,)"
    R"("config":{"settingsPath":"/home/u/.config/Cursor/User/settings.json"}})";

TEST(Integration, RealisticRecordIsWrittenExactlyAndReadsBack) {
    Result<Integration> read = parse_integration_json(STORED);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->id, "6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f");
    // Ties the stored text to the provider's constants: changing the id from `cursor-dashboard` or
    // the version from 1 fails here, a reminder that records already saved carry the old values.
    EXPECT_EQ(read->provider_id, cursor_dashboard::PROVIDER_ID);
    EXPECT_EQ(read->config_version, cursor_dashboard::CONFIG_VERSION);
    EXPECT_EQ(serialize_integration(*read), STORED);

    // The helper's route must build the same record as parse_integration_json; the key-order test
    // below compares the two routes again.
    Result<Integration> from_value = read_value<Integration>(STORED);
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, *read);

    // The record keeps its configuration as a plain JSON value. It becomes a typed Config only in
    // this separate step, so a record can be read even if its configuration would not suit the
    // provider.
    Result<cursor_dashboard::Config> config =
        cursor_dashboard::config_from_value(read->config.value);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->settings_path, "/home/u/.config/Cursor/User/settings.json");
}

TEST(Integration, ShapeRules) {
    // Both arguments are pasted in as raw JSON, so a case can pass a quoted `"1"` or a bare 1 to
    // get the wrong type.
    auto with = [](std::string_view version, std::string_view enabled) {
        return R"({"id":"i","providerId":"p","name":"n","enabled":)" + std::string(enabled) +
               R"(,"configVersion":)" + std::string(version) + R"(,"config":{}})";
    };
    struct Case {
        std::string json;
        std::string_view error;
    };
    // `config` must be present but may hold any JSON value: leaving it out is an error, while
    // null, a list and a string are accepted. `configVersion` stops at 4294967295, the largest
    // u32; one more is refused, and so is 1.0, although it is a whole number. Unknown keys such as
    // `owner` are skipped, however deeply nested.
    const Case cases[] = {
        {R"({"id":"i","providerId":"p","name":"n","enabled":true,"configVersion":1})",
         "missing field `config`"},
        {R"({"id":"i","providerId":"p","name":"n","enabled":true,"configVersion":1,)"
         R"("config":null})",
         "accepted"},
        {with("4294967295", "true"), "accepted"},
        {with("-1", "true"), "invalid value: integer `-1`, expected u32"},
        {with("4294967296", "true"), "invalid value: integer `4294967296`, expected u32"},
        {with("1.0", "true"), "invalid type: floating point `1.0`, expected u32"},
        {with(R"("1")", "true"), "invalid type: string \"1\", expected u32"},
        {with("1", "1"), "invalid type: integer `1`, expected a boolean"},
        {R"({"id":"i","providerId":"p","name":"n","enabled":true,"configVersion":1,)"
         R"("config":[],"owner":{"deep":[1,2,{"x":null}]}})",
         "accepted"},
        {R"(["i","p","n",false,1,"text"])", "accepted"},
        {R"(["i","p","n",false,1])",
         "invalid length 5, expected struct Integration with 6 elements"},
        {R"(7)", "invalid type: integer `7`, expected struct Integration"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<Integration>(c.json), c.error) << c.json;
}

TEST(Integration, ConfigObjectsAreMapsOrderedByKey) {
    struct Case {
        std::string_view config;
        std::string_view written;
    };
    // Objects are sorted at each level, while lists keep their order. Of two equal keys the last
    // wins, so `{"a":1,"a":2}` becomes `{"a":2}`. Keys compare by their UTF-8 bytes, not
    // alphabetically: `Z` is 0x5A, `e` is 0x65 and `é` begins with 0xC3, which gives Z, e, é.
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"([{"z":{"y":true,"x":false}},{"é":1,"e":2,"Z":3}])",
         R"([{"z":{"x":false,"y":true}},{"Z":3,"e":2,"é":1}])"},
        {R"("text")", R"("text")"},
        {"-5", "-5"},
        {"null", "null"},
    };
    for (const Case& c : cases) {
        const std::string stored = R"({"id":"i","providerId":"p","name":"n","enabled":true,)"
                                   R"("configVersion":1,"config":)" +
                                   std::string(c.config) + "}";
        const std::string expected = R"({"id":"i","providerId":"p","name":"n","enabled":true,)"
                                     R"("configVersion":1,"config":)" +
                                     std::string(c.written) + "}";
        // The same stored text is read by both routes, and sorting and duplicate handling must
        // agree, or a record's written form would depend on how it was read.
        Result<Integration> text_route = parse_integration_json(stored);
        Result<Integration> value_route = read_value<Integration>(stored);
        ASSERT_TRUE(text_route) << text_route.error();
        ASSERT_TRUE(value_route) << value_route.error();
        EXPECT_EQ(serialize_integration(*text_route), expected);
        EXPECT_EQ(serialize_integration(*value_route), expected);
        // Reading the written text gives an equal record.
        EXPECT_EQ(parse_integration_json(expected), *text_route);
    }
}

TEST(Integration, ConfigBuiltInCodeIsWrittenInKeyOrder) {
    // `config_version` is not set, and the expected text shows that it defaults to 0.
    Integration integration{.id = "i", .provider_id = "p", .name = "n", .enabled = false};
    // The keys are given as z, then a, and must still be written as a, then z, so the ordering
    // can't depend on the text parser alone.
    integration.config.value = json::JsonValue::object(
        {{"z", json::JsonValue::floating(0.5, "0.5")}, {"a", json::JsonValue::array()}});
    EXPECT_EQ(serialize_integration(integration),
              R"({"id":"i","providerId":"p","name":"n","enabled":false,"configVersion":0,)"
              R"("config":{"a":[],"z":0.5}})");
}

TEST(CursorDashboardConfig, IsStrict) {
    struct Case {
        std::string_view config;
        std::string_view error;
    };
    // Unlike the record around it, this type refuses unknown keys, so adding a setting means that
    // builds without it reject the new configuration. The one-element array form is accepted here,
    // though config_from_value refuses it below.
    const Case cases[] = {
        {R"({"settingsPath":"/s.json"})", "accepted"},
        {R"(["/s.json"])", "accepted"},
        {R"({"settingsPath":"/s.json","extra":true})",
         "unknown field `extra`, expected one of `settingsPath`"},
        {"{}", "missing field `settingsPath`"},
        {"[]", "invalid length 0, expected struct Config with 1 element"},
        {R"(["/s.json",1])", "invalid length 2, expected struct Config with 1 element"},
        {R"({"settingsPath":5})", "invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<cursor_dashboard::Config>(c.config), c.error) << c.config;

    // The provider reads its configuration only from an object.
    for (std::string_view not_an_object : {"null", R"("/s.json")", R"(["/s.json"])", "1"}) {
        Result<json::JsonValue> config = json::parse_json(not_an_object);
        ASSERT_TRUE(config);
        // A value that is not an object gives the same error as an empty object, not a type error.
        // This includes `["/s.json"]`, which the plain reader above accepts.
        Result<cursor_dashboard::Config> read = cursor_dashboard::config_from_value(*config);
        ASSERT_FALSE(read) << not_an_object;
        EXPECT_EQ(read.error(), "missing field `settingsPath`");
    }
}

}  // namespace
}  // namespace quillet
