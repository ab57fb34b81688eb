// The cell listing over the XLSX reader: header, one heading per sheet, one line per populated
// cell, checked against the limits as it grows.
#include "assistant/workbook_extraction.h"

#include <charconv>
#include <cstdint>

#include "assistant/xlsx_reader.h"
#include "base/json_writer.h"
#include "base/office_archive.h"

namespace quillet::assistant {

namespace {

// Turns the bytes of an .xlsx file into one text listing plus warnings. The archive is checked
// first, then the workbook is opened and its sheets are read in order, each cell arriving through
// a callback that appends to the same listing. Cell values go through append_cell_value, which
// hands numbers on to format_cell_number. A failure at any step abandons the listing, so the
// caller gets either every sheet or an error.
constexpr uint64_t MAX_POPULATED_CELLS_PER_SHEET = 100'000;

}  // namespace

void append_cell_value(std::string& line, const XlsxCell& cell) {
    switch (cell.kind) {
        case CellKind::Text:
            // Quoting keeps a line break inside the text from splitting the cell's line in the
            // listing.
            json::append_quoted(line, cell.value);
            return;
        case CellKind::Number:
            line += format_cell_number(cell.value);
            return;
        case CellKind::Boolean:
        case CellKind::Error:
        case CellKind::IsoText:
            line += cell.value;
            return;
        case CellKind::Empty:
            // From the listing, this is reached only for a formula without a stored result; empty
            // cells without a formula are skipped earlier.
            line += "[no cached value]";
            return;
    }
}

std::string format_cell_number(std::string_view stored) {
    // Whole numbers within 64 bits keep every digit, as stored.
    int64_t whole = 0;
    auto [whole_end, whole_error] =
        std::from_chars(stored.data(), stored.data() + stored.size(), whole);
    // The end check matters: "1e2" parses as 1 and stops at the "e", so it falls through to the
    // double path and becomes "100".
    if (whole_error == std::errc() && whole_end == stored.data() + stored.size())
        return std::to_string(whole);
    double value = 0;
    std::from_chars(stored.data(), stored.data() + stored.size(), value);
    // Shortest round trip in fixed notation: "0.1", "42", "100000000000000000000".
    char buffer[400];
    // 400 characters are enough: the largest double has 309 integer digits, and the smallest ones
    // need about 340 characters after "0.".
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return std::string(stored);
    return std::string(buffer, end);
}

Result<ExtractedText> extract_xlsx_cells(std::string_view bytes) {
    TRY(check_office_archive(bytes));
    auto opened = XlsxWorkbook::open(bytes);
    if (!opened) {
        // The expansion limit is passed on bare, without the prefix that other opening errors get.
        if (opened.error() == OFFICE_EXPANSION_LIMIT)
            return fail(opened.error());
        return fail("Excel document could not be opened: " + opened.error());
    }
    const XlsxWorkbook& workbook = *opened;

    ExtractedText listing;
    listing.content = WORKBOOK_HEADER;
    listing.warnings.emplace_back(WORKBOOK_WARNING);
    const std::vector<std::string>& names = workbook.sheet_names();
    for (size_t sheet = 0; sheet < names.size(); ++sheet) {
        const std::string& name = names[sheet];
        listing.content += "\n## Worksheet: ";
        json::append_quoted(listing.content, name);
        listing.content += '\n';
        auto entry = workbook.sheet_entry(sheet);
        if (!entry)
            return fail("Could not read worksheet " + name + ": " + entry.error());
        uint64_t populated = 0;
        TRY(workbook.read_cells(*entry, [&](const XlsxCell& cell) -> Result<void> {
            if (!cell.formula && cell.kind == CellKind::Empty)
                return {};
            // Counted before anything is appended, per sheet: cell 100,000 is listed and the next
            // one fails the whole extraction.
            if (++populated > MAX_POPULATED_CELLS_PER_SHEET)
                return fail(
                    "Worksheet exceeds 100,000 populated cells. Split the workbook; no cells were "
                    "truncated.");
            // Rows and columns count from 0 here, so row 11 and column 27 give "AB12".
            std::string address = column_letters(cell.column) + std::to_string(cell.row + 1);
            std::string& content = listing.content;
            content += address;
            content += ": ";
            append_cell_value(content, cell);
            if (cell.formula) {
                content += "; formula = ";
                json::append_quoted(content, *cell.formula);
                if (cell.kind == CellKind::Empty)
                    listing.warnings.push_back(name + "!" + address +
                                               " has no cached formula result.");
            }
            content += '\n';
            if (content.size() > MAX_EXTRACTED_CONTENT_BYTES)
                return fail(
                    "Excel exceeds 512 KiB of extracted cells. Split the workbook; no cells were "
                    "truncated.");
            return {};
        }));
        // Also true for a sheet whose cells are all blank, since those return before the count.
        if (populated == 0)
            listing.content += "[Empty worksheet]\n";
    }
    return listing;
}

}  // namespace quillet::assistant
