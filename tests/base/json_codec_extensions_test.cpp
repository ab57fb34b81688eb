// The codec's narrower kinds: 16-bit integers and maps keyed by page numbers, with a record
// whose array form must list every field.
#include <gtest/gtest.h>

#include "base/json_codec.h"

namespace quillet::json {
namespace {

struct Reply {
    uint16_t status = 0;
    std::map<uint32_t, std::string> pages;
    std::optional<std::string> note;
    bool operator==(const Reply&) const = default;
};

}  // namespace

// The specialization sits outside the unnamed namespace because RecordTraits belongs to
// quillet::json, while Reply stays local to the test.
template <>
struct RecordTraits<Reply> {
    static constexpr std::string_view NAME = "Reply";
    // Without this minimum the array form could stop after the last required field, here status,
    // and [200,{}] would be read with note left empty.
    static constexpr size_t MIN_ARRAY_LENGTH = 3;
    static constexpr auto FIELDS =
        std::make_tuple(required("status", &Reply::status), defaulted("pages", &Reply::pages),
                        optional("note", &Reply::note));
};

namespace {

TEST(JsonCodecExtensions, ReadsAndWritesNarrowIntegersAndNumberKeys) {
    Reply reply{404, {{10, "ten"}, {2, "two"}}, std::nullopt};
    // The map sorts its keys as numbers, so page 2 comes before page 10; sorted as text, "10"
    // would come first. An empty note is still written, as null.
    EXPECT_EQ(write_json(reply), R"({"status":404,"pages":{"2":"two","10":"ten"},"note":null})");
    auto back = read_json<Reply>(R"({"status":65535,"pages":{"10":"ten","2":"two"}})");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->status, 65535);
    EXPECT_EQ(back->pages, reply.pages);
}

TEST(JsonCodecExtensions, RefusesWhatTheNarrowerKindsCannotHold) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Each number is one step outside its range: 65536 is 2^16 and 4294967296 is 2^32. Column 15
    // is the last digit of the refused status.
    const std::vector<Case> cases = {
        {R"({"status":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 15"},
        {R"({"status":1,"pages":{"x":""}})", "invalid map key `x`, expected u32"},
        {R"({"status":1,"pages":{"-1":""}})", "invalid map key `-1`, expected u32"},
        {R"({"status":1,"pages":{"4294967296":""}})", "invalid map key `4294967296`, expected u32"},
        {R"([200,{}])", "invalid length 2, expected struct Reply with 3 elements"},
        {R"([200,{},null,1])", "invalid length 4, expected struct Reply with 3 elements"},
    };
    for (const Case& c : cases) {
        auto reply = read_json<Reply>(c.text);
        ASSERT_FALSE(reply) << c.text;
        // A substring search leaves the position that follows a map key message unchecked.
        EXPECT_NE(reply.error().find(c.message), std::string::npos)
            << c.text << " -> " << reply.error();
    }
    // A refusal quotes at most 200 characters of the key.
    const std::string long_key(1024, 'x');
    auto long_reply = read_json<Reply>("{\"status\":1,\"pages\":{\"" + long_key + "\":\"\"}}");
    ASSERT_FALSE(long_reply);
    // The three bytes after the 200 kept characters are the UTF-8 form of one ellipsis, which
    // marks the cut.
    EXPECT_NE(long_reply.error().find("invalid map key `" + std::string(200, 'x') +
                                      "\xE2\x80\xA6`, expected u32"),
              std::string::npos)
        << long_reply.error().substr(0, 300);
    // Exactly three elements satisfy the minimum, and the null in third place reads as an empty
    // note.
    auto complete = read_json<Reply>(R"([200,{},null])");
    ASSERT_TRUE(complete) << complete.error();
    EXPECT_EQ(*complete, (Reply{200, {}, std::nullopt}));
}

}  // namespace
}  // namespace quillet::json
