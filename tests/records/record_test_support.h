// Helpers shared by the record tests: read a record from text or from a parsed value and get
// either the record or the reader's failure text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "base/json_value.h"

namespace quillet::testing {

// The record read from stored text; a failed read fails the test.
template <typename T>
T read_text(std::string_view text) {
    Result<T> read = json::read_json<T>(text);
    EXPECT_TRUE(read.has_value()) << text << "\n" << (read ? "" : read.error());
    return read ? *std::move(read) : T{};
}

// The reader's failure text for stored text, or "accepted" when the text reads.
template <typename T>
std::string text_error(std::string_view text) {
    Result<T> read = json::read_json<T>(text);
    return read ? std::string("accepted") : read.error();
}

// The value route: the text is parsed first, as a command argument is.
template <typename T>
Result<T> read_value(std::string_view text) {
    Result<json::JsonValue> parsed = json::parse_json(text);
    if (!parsed)
        return fail("test input does not parse: " + parsed.error());
    return json::read_json_value<T>(*parsed);
}

// The value route's failure text, or "accepted".
template <typename T>
std::string value_error(std::string_view text) {
    Result<T> read = read_value<T>(text);
    return read ? std::string("accepted") : read.error();
}

}  // namespace quillet::testing
