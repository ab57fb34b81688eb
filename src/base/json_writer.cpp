// Token writer behind every record, command result and stored JSON text.
#include "base/json_writer.h"

#include <nlohmann/json.hpp>

namespace quillet::json {

// Builds JSON text in one string while the writer itself places commas, line breaks and
// indentation. Keys, scalars and opening brackets first go through before_value, which reads two
// pieces of shared state: m_counts, a stack of element counts for the open containers, and
// m_after_key, set between a key and its value. The begin methods push a count and the end methods
// pop it, so calls must nest properly. A parsed value is written by recursion over the same
// methods and so gets the same separators.
void append_quoted(std::string& out, std::string_view value) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : value) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the
        // control-character test below; as unsigned they are copied unchanged.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(HEX[byte >> 4]);
                    out.push_back(HEX[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

JsonWriter::JsonWriter(Layout layout) : m_layout(layout) {
    m_text.reserve(128);
}

void JsonWriter::newline() {
    m_text.push_back('\n');
    m_text.append(m_counts.size() * 2, ' ');
}

// A key has already counted its member and written the comma, so the value after it only clears
// the flag. In {"a":1,"b":2} the count goes from 0 to 1 at "a" without a comma, and "b" finds 1
// and writes one.
void JsonWriter::before_value() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // A top-level value has no container, so it gets neither comma nor line break.
    if (m_counts.empty())
        return;
    if (m_counts.back()++ > 0)
        m_text.push_back(',');
    if (m_layout == Layout::Indented)
        newline();
}

void JsonWriter::begin_object() {
    // This must run before the push, so that the new object is counted in its parent and not in
    // itself.
    before_value();
    m_text.push_back('{');
    m_counts.push_back(0);
}

void JsonWriter::end_object() {
    // Needs an open container, since back() on an empty vector is undefined.
    size_t count = m_counts.back();
    m_counts.pop_back();
    // The count is popped by now, so the closing brace lines up with the line that opened the
    // object. An empty object stays {} on one line.
    if (m_layout == Layout::Indented && count > 0)
        newline();
    m_text.push_back('}');
}

void JsonWriter::begin_array() {
    before_value();
    m_text.push_back('[');
    m_counts.push_back(0);
}

void JsonWriter::end_array() {
    size_t count = m_counts.back();
    m_counts.pop_back();
    if (m_layout == Layout::Indented && count > 0)
        newline();
    m_text.push_back(']');
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_quoted(m_text, name);
    m_text.push_back(':');
    if (m_layout == Layout::Indented)
        m_text.push_back(' ');
    // Set last, because before_value above would otherwise take the key itself for a value.
    m_after_key = true;
}

void JsonWriter::null() {
    before_value();
    m_text += "null";
}

void JsonWriter::boolean(bool value) {
    before_value();
    m_text += value ? "true" : "false";
}

void JsonWriter::signed_integer(int64_t value) {
    before_value();
    m_text += std::to_string(value);
}

void JsonWriter::unsigned_integer(uint64_t value) {
    before_value();
    m_text += std::to_string(value);
}

void JsonWriter::string(std::string_view value) {
    before_value();
    append_quoted(m_text, value);
}

void JsonWriter::value(const JsonValue& value) {
    switch (value.kind()) {
        case Kind::Null:
            null();
            break;
        case Kind::Boolean:
            boolean(value.as_boolean());
            break;
        case Kind::Signed:
            signed_integer(value.as_signed());
            break;
        case Kind::Unsigned:
            unsigned_integer(value.as_unsigned());
            break;
        case Kind::Float:
            before_value();
            // nlohmann prints the shortest text that reads back as the same double.
            m_text += nlohmann::json(value.as_float()).dump();
            break;
        case Kind::String:
            string(value.as_string());
            break;
        case Kind::Array:
            begin_array();
            // Each level of nesting uses a level of the call stack. The explicit this is needed
            // because the parameter hides the method's name.
            for (const auto& item : value.items())
                this->value(item);
            end_array();
            break;
        case Kind::Object:
            begin_object();
            for (const auto& [name, member] : value.members()) {
                key(name);
                this->value(member);
            }
            end_object();
            break;
    }
}

}  // namespace quillet::json
