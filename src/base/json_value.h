// A parsed JSON value that keeps what the record readers need and a plain map would lose:
// object members in document order with repeated keys kept, and the byte offset where each
// value ends, so that a refusal can name the line and column in the original text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillet::json {

enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };

class JsonValue {
public:
    using Member = std::pair<std::string, JsonValue>;

    JsonValue() = default;
    static JsonValue null() { return {}; }
    static JsonValue boolean(bool value);
    static JsonValue signed_integer(int64_t value);
    static JsonValue unsigned_integer(uint64_t value);
    // The float keeps the literal as written, so "60.0" can be reported as written.
    static JsonValue floating(double value, std::string literal);
    static JsonValue string(std::string value);
    static JsonValue array(std::vector<JsonValue> items = {});
    static JsonValue object(std::vector<Member> members = {});

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::Null; }
    bool is_boolean() const { return m_kind == Kind::Boolean; }
    bool is_string() const { return m_kind == Kind::String; }
    bool is_array() const { return m_kind == Kind::Array; }
    bool is_object() const { return m_kind == Kind::Object; }

    // Accessors; each requires the matching kind.
    bool as_boolean() const { return m_boolean; }
    int64_t as_signed() const { return m_signed; }
    uint64_t as_unsigned() const { return m_unsigned; }
    double as_float() const { return m_float; }
    const std::string& as_string() const { return m_text; }  // also the literal of a float
    const std::vector<JsonValue>& items() const { return m_items; }
    std::vector<JsonValue>& items() { return m_items; }
    const std::vector<Member>& members() const { return m_members; }
    std::vector<Member>& members() { return m_members; }

    // The value of the last member named key, or nullptr. Objects only.
    const JsonValue* find(std::string_view key) const;
    // Appends or replaces the member named key. Objects only.
    void set(std::string key, JsonValue value);

    // Byte offset just past the value in the text it was parsed from; 0 when built in code.
    size_t end_offset() const { return m_end_offset; }
    void set_end_offset(size_t offset) { m_end_offset = offset; }

    // Structural equality; object members compare in order.
    bool operator==(const JsonValue& other) const;

private:
    Kind m_kind = Kind::Null;
    bool m_boolean = false;
    int64_t m_signed = 0;
    uint64_t m_unsigned = 0;
    double m_float = 0;
    std::string m_text;
    std::vector<JsonValue> m_items;
    std::vector<Member> m_members;
    size_t m_end_offset = 0;
};

// The last member named key of `object`, or nullptr: also when `object` is nullptr or not an
// object, so that lookups into a reply of unknown shape can be chained.
const JsonValue* member(const JsonValue* object, std::string_view key);

// The text of member(object, key) when it is a string, else nullptr.
const std::string* string_member(const JsonValue* object, std::string_view key);

// Deepest nesting of arrays and objects that the parser accepts.
inline constexpr size_t MAX_NESTING_DEPTH = 128;

// Parses one strict JSON text: whitespace is space, tab, line feed and carriage return only; a
// byte-order mark, comments, trailing commas and any text after the value are refused. The whole
// text is read: a NUL byte is refused like any other stray byte, never taken as the end. Strings
// must be valid UTF-8. Failures read "<problem> at line L column C".
Result<JsonValue> parse_json(std::string_view text);

// Most characters of an outside value that a refusal quotes.
inline constexpr size_t MAX_QUOTED_CHARACTERS = 200;

// The value as a refusal quotes it: unchanged up to MAX_QUOTED_CHARACTERS characters, otherwise
// its first MAX_QUOTED_CHARACTERS characters (cut between UTF-8 characters) followed by "…". A
// byte that does not belong to a well-formed character counts as one character.
std::string quoted_excerpt(std::string_view value);

// "line L column C" for a byte offset: lines count line feeds, columns count bytes from 1.
std::string describe_position(std::string_view text, size_t offset);

}  // namespace quillet::json
