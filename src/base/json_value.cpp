// Strict parsing on top of nlohmann-json's SAX interface. The parser itself is nlohmann's; this
// file builds the order-keeping tree, counts consumed bytes to locate values, limits nesting and
// rewrites the library's error into the "... at line L column C" shape.
#include "base/json_value.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace quillet::json {

JsonValue JsonValue::boolean(bool value) {
    JsonValue result;
    result.m_kind = Kind::Boolean;
    result.m_boolean = value;
    return result;
}

JsonValue JsonValue::signed_integer(int64_t value) {
    if (value >= 0)
        return unsigned_integer(static_cast<uint64_t>(value));
    JsonValue result;
    result.m_kind = Kind::Signed;
    result.m_signed = value;
    return result;
}

JsonValue JsonValue::unsigned_integer(uint64_t value) {
    JsonValue result;
    result.m_kind = Kind::Unsigned;
    result.m_unsigned = value;
    return result;
}

JsonValue JsonValue::floating(double value, std::string literal) {
    JsonValue result;
    result.m_kind = Kind::Float;
    result.m_float = value;
    result.m_text = std::move(literal);
    return result;
}

JsonValue JsonValue::string(std::string value) {
    JsonValue result;
    result.m_kind = Kind::String;
    result.m_text = std::move(value);
    return result;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
    JsonValue result;
    result.m_kind = Kind::Array;
    result.m_items = std::move(items);
    return result;
}

JsonValue JsonValue::object(std::vector<Member> members) {
    JsonValue result;
    result.m_kind = Kind::Object;
    result.m_members = std::move(members);
    return result;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

const JsonValue* member(const JsonValue* object, std::string_view key) {
    return object != nullptr && object->is_object() ? object->find(key) : nullptr;
}

const std::string* string_member(const JsonValue* object, std::string_view key) {
    const JsonValue* found = member(object, key);
    return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

void JsonValue::set(std::string key, JsonValue value) {
    for (auto& member : m_members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    m_members.emplace_back(std::move(key), std::move(value));
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
        case Kind::Null:
            return true;
        case Kind::Boolean:
            return m_boolean == other.m_boolean;
        case Kind::Signed:
            return m_signed == other.m_signed;
        case Kind::Unsigned:
            return m_unsigned == other.m_unsigned;
        case Kind::Float:
            return m_float == other.m_float;
        case Kind::String:
            return m_text == other.m_text;
        case Kind::Array:
            return m_items == other.m_items;
        case Kind::Object:
            return m_members == other.m_members;
    }
    return false;
}

namespace {

// nlohmann's messages look like "[json.exception.parse_error.101] parse error at line 1,
// column 5: syntax error while parsing value - unexpected ','; last read: '<token>'; ...". Keep
// the part after the location, which describes the problem. The token can be as long as the
// input (a string of megabytes with a bad byte at its end), so it is cut like any quoted value.
std::string describe_library_error(const std::string& what, std::string_view last_token = {}) {
    static constexpr std::string_view MARKER = ": ";
    static constexpr std::string_view LAST_READ = "; last read: '";
    size_t location = what.find("column ");
    size_t start = location == std::string::npos ? what.find(MARKER) : what.find(MARKER, location);
    std::string problem = start == std::string::npos ? what : what.substr(start + MARKER.size());
    size_t token_start = problem.find(LAST_READ);
    if (token_start == std::string::npos || last_token.empty())
        return problem;
    token_start += LAST_READ.size();
    if (problem.compare(token_start, last_token.size(), last_token) != 0)
        return problem;
    return problem.substr(0, token_start) + quoted_excerpt(last_token) +
           problem.substr(token_start + last_token.size());
}

// nlohmann's lexer takes a NUL byte for the end of its input, wherever it stands. Where the byte
// that ended the parse was a NUL, say so instead of "end of input".
std::string name_nul_byte(std::string problem) {
    static constexpr std::string_view END = "unexpected end of input";
    size_t found = problem.find(END);
    if (found != std::string::npos)
        problem.replace(found, END.size(), "unexpected NUL byte");
    return problem;
}

// An input iterator over the text that records how far the parser has read. nlohmann reads at
// most one byte ahead of the token it reports, so the count marks the end of each value.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* position, const char* begin, size_t* furthest)
        : m_position(position), m_begin(begin), m_furthest(furthest) {}
    reference operator*() const { return *m_position; }
    CountingIterator& operator++() {
        ++m_position;
        size_t consumed = static_cast<size_t>(m_position - m_begin);
        if (consumed > *m_furthest)
            *m_furthest = consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIterator& other) const { return m_position == other.m_position; }
    bool operator!=(const CountingIterator& other) const { return m_position != other.m_position; }

private:
    const char* m_position;
    const char* m_begin;
    size_t* m_furthest;
};

// Builds the tree from SAX events without recursion, so deep input cannot exhaust the stack.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(std::string_view text, const size_t* consumed)
        : m_text(text), m_consumed(consumed) {}

    bool null() override { return add(JsonValue::null()); }
    bool boolean(bool value) override { return add(JsonValue::boolean(value)); }
    bool number_integer(number_integer_t value) override {
        return add(JsonValue::signed_integer(value), number_end());
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add(JsonValue::unsigned_integer(value), number_end());
    }
    bool number_float(number_float_t value, const string_t& literal) override {
        return add(JsonValue::floating(value, literal), number_end());
    }
    bool string(string_t& value) override { return add(JsonValue::string(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonValue::object()); }
    bool key(string_t& value) override {
        m_pending_keys.push_back(std::move(value));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error) override {
        m_error_position = position;
        m_error = describe_library_error(error.what(), last_token);
        return false;
    }

    bool depth_exceeded() const { return m_depth_exceeded; }
    size_t error_position() const { return m_error_position; }
    // The problem, without the library's location.
    const std::string& error() const { return m_error; }
    JsonValue take_root() { return std::move(m_root); }

private:
    bool open(JsonValue container) {
        if (m_stack.size() >= MAX_NESTING_DEPTH) {
            m_depth_exceeded = true;
            return false;
        }
        m_stack.push_back(std::move(container));
        return true;
    }

    bool close() {
        JsonValue finished = std::move(m_stack.back());
        m_stack.pop_back();
        return add(std::move(finished));
    }

    // The lexer reads one byte past a number before reporting it; step back over that byte so
    // every value ends at its own last byte.
    size_t number_end() const {
        size_t end = *m_consumed;
        while (end > 0 && std::string_view("0123456789+-.eE").find(m_text[end - 1]) ==
                              std::string_view::npos) {
            --end;
        }
        return end;
    }

    bool add(JsonValue value) { return add(std::move(value), *m_consumed); }

    bool add(JsonValue value, size_t end_offset) {
        value.set_end_offset(end_offset);
        if (m_stack.empty()) {
            m_root = std::move(value);
            return true;
        }
        JsonValue& parent = m_stack.back();
        if (parent.is_array()) {
            parent.items().push_back(std::move(value));
        } else {
            parent.members().emplace_back(std::move(m_pending_keys.back()), std::move(value));
            m_pending_keys.pop_back();
        }
        return true;
    }

    std::string_view m_text;
    const size_t* m_consumed;
    std::vector<JsonValue> m_stack;
    std::vector<std::string> m_pending_keys;
    JsonValue m_root;
    bool m_depth_exceeded = false;
    size_t m_error_position = 0;
    std::string m_error;
};

}  // namespace

std::string describe_position(std::string_view text, size_t offset) {
    if (offset > text.size())
        offset = text.size();
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    size_t column = offset - line_start;
    if (column == 0)
        column = 1;
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<JsonValue> parse_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("expected value, found a byte-order mark at line 1 column 1");
    }
    size_t consumed = 0;
    TreeBuilder builder(text, &consumed);
    CountingIterator begin(text.data(), text.data(), &consumed);
    CountingIterator end(text.data() + text.size(), text.data(), &consumed);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(begin, end, &builder,
                                           nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& error) {
        return fail(describe_library_error(error.what()) + " at " +
                    describe_position(text, consumed));
    }
    if (builder.depth_exceeded()) {
        return fail("recursion limit exceeded at " + describe_position(text, consumed));
    }
    if (!parsed) {
        size_t position = builder.error_position();
        // The library counts the offending byte itself; point at it.
        size_t offset = position > 0 ? position - 1 : 0;
        std::string problem = builder.error();
        if (offset < text.size() && text[offset] == '\0')
            problem = name_nul_byte(std::move(problem));
        return fail(problem + " at " + describe_position(text, offset + 1));
    }
    // A parse that succeeded stopped at the real end or at a NUL byte (any NUL before the end of
    // the value would have failed it). Text after a NUL is text after the value: refuse it.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return fail(
            "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected "
            "end of input at " +
            describe_position(text, nul + 1));
    }
    return builder.take_root();
}

std::string quoted_excerpt(std::string_view value) {
    size_t end = 0;
    size_t characters = 0;
    while (end < value.size() && characters < MAX_QUOTED_CHARACTERS) {
        // A character is its lead byte and at most three continuation bytes after it.
        size_t length = 1;
        while (length < 4 && end + length < value.size() &&
               (static_cast<unsigned char>(value[end + length]) & 0xC0) == 0x80)
            ++length;
        end += length;
        ++characters;
    }
    if (end >= value.size())
        return std::string(value);
    return std::string(value.substr(0, end)) + "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
}

}  // namespace quillet::json
