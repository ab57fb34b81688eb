// Workbook cell listings: every sheet in workbook order with each populated cell's address,
// cached value and formula text. Nothing is recalculated; the listing stops at 512 KiB.
#pragma once

#include <string>
#include <string_view>

#include "assistant/document_extraction.h"
#include "assistant/xlsx_reader.h"
#include "base/result.h"

namespace quillet::assistant {

// The first line of every listing (157 bytes).
inline constexpr std::string_view WORKBOOK_HEADER =
    "Excel workbook. Values are cached workbook values; formulas are shown and are not "
    "recalculated. Empty cells are omitted; addresses preserve their positions.\n";
// The first warning of every listing (168 bytes).
inline constexpr std::string_view WORKBOOK_WARNING =
    "Excel formulas are not recalculated. Cached values may be stale; verify totals in Excel when "
    "accuracy is critical. Charts, images and cell formatting are not extracted.";

// The listing of an .xlsx file's bytes. Fails with check_office_archive's sentence, "Excel
// document could not be opened: " + the reader's text, "Could not read worksheet <name>: " + the
// reader's text, a cell's read error alone, the 32 MiB inflation sentence, "Worksheet exceeds
// 100,000 populated cells. Split the workbook; no cells were truncated." or "Excel exceeds 512 KiB
// of extracted cells. Split the workbook; no cells were truncated.".
Result<ExtractedText> extract_xlsx_cells(std::string_view bytes);

// A stored number in its shortest round-trip decimal form, never in exponent form: "42", "0.1",
// "-3.5". `stored` has been checked by the reader to be a finite number.
std::string format_cell_number(std::string_view stored);

// Appends a cell's value text as its listing line shows it: text as a JSON string, numbers by
// format_cell_number, booleans, errors and ISO texts as they are, "[no cached value]" when empty.
void append_cell_value(std::string& line, const XlsxCell& cell);

}  // namespace quillet::assistant
