// The one JSON writer. Its output is part of the contract: compact with keys in declaration
// order, and only the quotation mark, the backslash and U+0000–U+001F escaped, so hashes taken
// over written JSON are stable. The indented form (two spaces) exists for preferences.json.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"

namespace quillet::json {

enum class Layout { Compact, Indented };

// Appends JSON tokens to one growing buffer. Callers emit a well-formed sequence: begin/end
// pairs, and inside objects a key before each value.
class JsonWriter {
public:
    explicit JsonWriter(Layout layout = Layout::Compact);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void null();
    void boolean(bool value);
    void signed_integer(int64_t value);
    void unsigned_integer(uint64_t value);
    void string(std::string_view value);
    // Writes an already parsed value, members in their stored order.
    void value(const JsonValue& value);

    const std::string& text() const { return m_text; }
    std::string take() { return std::move(m_text); }

private:
    void before_value();
    void newline();

    Layout m_layout;
    std::string m_text;
    // Elements written so far, one entry per open container.
    std::vector<size_t> m_counts;
    bool m_after_key = false;
};

// Appends the quoted, escaped form of a string.
void append_quoted(std::string& out, std::string_view value);

}  // namespace quillet::json
