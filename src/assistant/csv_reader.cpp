// The delimited-text reader: one pass over the bytes, one record at a time, one field at a time.
#include "assistant/csv_reader.h"

#include <string>

namespace quillet::assistant {

namespace {

// Splits delimited text into records by moving one offset forward through a borrowed view, with
// quoting tracked by two flags. CsvReader::next skips blank lines, streams the fields to the
// caller's sink, consumes the line end and then checks the width against the first record. Offset,
// line and record counters persist between calls, so records come out in order and cannot be
// revisited.
bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

Result<bool> CsvReader::next(const FieldSink& take, FieldText text) {
    const bool keep = text == FieldText::Kept;
    const size_t size = m_text.size();
    // Lines holding nothing but a line end make no record.
    while (m_offset < size && is_line_end(m_text[m_offset])) {
        // CR LF is passed as a pair so that it counts as one line.
        if (m_text[m_offset] == '\r' && m_offset + 1 < size && m_text[m_offset + 1] == '\n')
            ++m_offset;
        ++m_offset;
        ++m_line;
    }
    if (m_offset >= size)
        return false;

    const size_t start = m_offset;
    const uint64_t start_line = m_line;
    std::string field;
    size_t count = 0;
    bool quoted = false;
    bool at_field_start = true;
    while (m_offset < size) {
        char c = m_text[m_offset];
        if (quoted) {
            ++m_offset;
            if (c == '"') {
                if (m_offset < size && m_text[m_offset] == '"') {
                    if (keep)
                        field += '"';
                    ++m_offset;
                } else {
                    // Text after the closing quote joins the same field: "a"b is read as ab.
                    quoted = false;
                }
            } else {
                // Inside quotes a CR followed by LF is not counted; the LF adds the line on the
                // next round.
                if (c == '\n' || (c == '\r' && !(m_offset < size && m_text[m_offset] == '\n')))
                    ++m_line;
                if (keep)
                    field += c;
            }
            continue;
        }
        if (c == m_delimiter) {
            take(field);
            ++count;
            field.clear();
            at_field_start = true;
            ++m_offset;
            continue;
        }
        if (is_line_end(c))
            break;
        if (c == '"' && at_field_start) {
            quoted = true;
            at_field_start = false;
            ++m_offset;
            continue;
        }
        at_field_start = false;
        if (keep)
            field += c;
        ++m_offset;
    }
    // No delimiter follows the last field, so it is handed over here: "a,b," has three fields, the
    // last one empty.
    take(field);
    ++count;
    // The record's own line end.
    if (m_offset < size) {
        if (m_text[m_offset] == '\r' && m_offset + 1 < size && m_text[m_offset + 1] == '\n')
            ++m_offset;
        ++m_offset;
        ++m_line;
    }

    uint64_t index = m_records++;
    if (index == 0) {
        // The first record sets the width, so it cannot fail the check itself.
        m_width = count;
    } else if (count != m_width) {
        return fail("CSV error: record " + std::to_string(index) +
                    " (line: " + std::to_string(start_line) + ", byte: " + std::to_string(start) +
                    "): found record with " + std::to_string(count) +
                    " fields, but the previous record has " + std::to_string(m_width) + " fields");
    }
    return true;
}

size_t first_record_width(std::string_view text, char delimiter) {
    CsvReader reader(text, delimiter);
    size_t width = 0;
    // A fresh reader leaves the caller's position alone, and skipping the text avoids building
    // fields just to count them.
    auto read = reader.next([&width](std::string_view) { ++width; }, FieldText::Skipped);
    return read && *read ? width : 0;
}

}  // namespace quillet::assistant
