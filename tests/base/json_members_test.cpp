// Splitting an object's text into its members: names decoded, values exactly as written, and
// anything that is not one well-formed object refused.
#include <gtest/gtest.h>

#include "base/json_members.h"

namespace quillet::json {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

std::optional<Members> split(std::string_view text) {
    auto members = split_object_members(text);
    if (!members)
        return std::nullopt;
    Members plain;
    for (const auto& member : *members)
        plain.emplace_back(member.name, std::string(member.value));
    return plain;
}

TEST(SplitObjectMembers, KeepsEachValueAsWrittenInOrder) {
    EXPECT_EQ(split("{}"), Members{});
    EXPECT_EQ(split(" { } "), Members{});
    EXPECT_EQ(
        split(R"({"b":1,"a":[1,{"x":"}"}],"c":{"d":"a,b]\"\\"},"e":null})"),
        (Members{
            {"b", "1"}, {"a", R"([1,{"x":"}"}])"}, {"c", R"({"d":"a,b]\"\\"})"}, {"e", "null"}}));
    EXPECT_EQ(split("{ \"s p\" : \"v\" ,\n\"n\":-1.5e3 }"),
              (Members{{"s p", "\"v\""}, {"n", "-1.5e3"}}));
    // Names are decoded, so an escaped name reads as the page would read it.
    EXPECT_EQ(split(R"({"\u00e9t\u00e9":true,"a\"b":false})"),
              (Members{{"\xC3\xA9t\xC3\xA9", "true"}, {"a\"b", "false"}}));
}

TEST(SplitObjectMembers, RefusesWhatIsNotOneObject) {
    for (std::string_view text :
         {"", "[]", "\"text\"", "{", "{\"a\":1", "{\"a\":1,}", "{\"a\"}", "{\"a\":}", "{a:1}",
          "{\"a\":[1}", "{\"a\":\"open}", "{\"a\":1}}", "{\"a\":1} x", "{\"a\":1]"})
        EXPECT_EQ(split(text), std::nullopt) << text;
}

}  // namespace
}  // namespace quillet::json
