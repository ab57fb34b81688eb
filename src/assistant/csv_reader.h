// A reader of delimited text: one delimiter byte, fields optionally enclosed in double quotes
// (inside which delimiters and line breaks are ordinary and "" stands for one quote), records
// ending at LF, CR or CR LF, no header row, every record as wide as the first. Lines that hold
// nothing but a line end make no record. It never fails on quoting: a quote that does not open a
// field is an ordinary character, and a quoted field still open at the end ends there.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace quillet::assistant {

// Whether the reader builds the text of the fields it hands over, or only counts them.
enum class FieldText { Kept, Skipped };

class CsvReader {
public:
    // Reads `text`, which must outlive the reader.
    CsvReader(std::string_view text, char delimiter) : m_text(text), m_delimiter(delimiter) {}

    // Called with each field of a record as soon as the field ends; the text is valid only
    // during the call.
    using FieldSink = std::function<void(std::string_view field)>;

    // Reads the next record, handing its fields to `take` one by one and keeping none of them
    // (with FieldText::Skipped each is handed over empty): true when one was read, false at the
    // end of the text. Fails with "CSV error: record I
    // (line: L, byte: B): found record with N fields, but the previous record has M fields" when
    // its field count differs from the first record's, after every field of the record has been
    // handed over: I counts records from 0, L lines from 1 and B bytes from 0, all where the
    // record starts.
    Result<bool> next(const FieldSink& take, FieldText text = FieldText::Kept);

private:
    std::string_view m_text;
    char m_delimiter;
    size_t m_offset = 0;
    uint64_t m_line = 1;
    uint64_t m_records = 0;
    size_t m_width = 0;
};

// The field count of the text's first record read with `delimiter`; 0 when the text holds none.
// Only the count is kept.
size_t first_record_width(std::string_view text, char delimiter);

}  // namespace quillet::assistant
