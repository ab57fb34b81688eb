// The delimited-text treatment: delimiter by the first record, then one numbered JSON row per
// record, refused as soon as the listing passes the content limit, checked cell by cell.
#include <array>

#include "assistant/csv_reader.h"
#include "assistant/document_extraction.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace quillet::assistant {

namespace {

std::string delimiter_literal(char delimiter) {
    if (delimiter == '\t')
        return "'\\t'";
    return std::string("'") + delimiter + "'";
}

char detect_delimiter(std::string_view text) {
    char chosen = ',';
    size_t most = 0;
    for (char candidate : std::array{',', ';', '\t', '|'}) {
        size_t width = first_record_width(text, candidate);
        if (width > most) {
            most = width;
            chosen = candidate;
        }
    }
    return chosen;
}

}  // namespace

std::string_view without_byte_order_marks(std::string_view text) {
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    while (text.starts_with(BYTE_ORDER_MARK))
        text.remove_prefix(BYTE_ORDER_MARK.size());
    return text;
}

Result<std::string> extract_delimited(std::string_view bytes, DelimitedKind kind) {
    if (!is_valid_utf8(bytes))
        return fail("CSV must be UTF-8 text (save as CSV UTF-8 in Excel).");
    std::string_view text = without_byte_order_marks(bytes);
    char delimiter = kind == DelimitedKind::Tsv ? '\t' : detect_delimiter(text);
    std::string content = "CSV records, in original order; row 1 is the first record. Delimiter: ";
    content += delimiter_literal(delimiter);
    content += ". Values are JSON strings, preserving embedded newlines and decimal formatting.\n";

    CsvReader reader(text, delimiter);
    for (uint64_t row = 1;; ++row) {
        // Each cell is listed as soon as it is read. Once the listing passes the limit, the rest
        // of the record is only counted: a record of millions of cells costs no more than the
        // limit, and a record of the wrong width still gets the reader's sentence first.
        bool over_limit = false;
        bool first_cell = true;
        auto list_cell = [&](std::string_view field) {
            if (over_limit)
                return;
            if (first_cell) {
                content += "Row ";
                content += std::to_string(row);
                content += ": [";
                first_cell = false;
            } else {
                content += ',';
            }
            // A quoted cell is at least two bytes longer than its text.
            if (content.size() + field.size() + 2 > MAX_EXTRACTED_CONTENT_BYTES) {
                over_limit = true;
                return;
            }
            json::append_quoted(content, field);
        };
        auto read = reader.next(list_cell);
        if (!read)
            return fail("CSV could not be parsed completely: " + read.error());
        if (!*read)
            break;
        content += "]\n";
        if (over_limit || content.size() > MAX_EXTRACTED_CONTENT_BYTES)
            return fail(
                "CSV exceeds 512 KiB of extracted records. Select a smaller file; no rows were "
                "truncated.");
    }
    return content;
}

}  // namespace quillet::assistant
