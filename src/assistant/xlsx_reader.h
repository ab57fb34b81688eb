// A reader of XLSX workbooks from bytes in memory: the sheet names in workbook order (hidden
// sheets included) found through the package and workbook relationships, the shared-string
// table, and each sheet's stored cells streamed one at a time in the order of the sheet's part.
// Every part is inflated in pieces through one budget for the whole workbook, so a package that
// understates its sizes still costs at most MAX_OFFICE_EXPANDED_BYTES of inflation. A document
// type declaration in any part is refused. Not thread-safe; one reader per call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/office_archive.h"
#include "base/result.h"

namespace quillet::assistant {

// The failure of any read that would take the workbook's inflated bytes past the budget.
inline constexpr std::string_view OFFICE_EXPANSION_LIMIT =
    "Office document expands beyond the 32 MiB extraction limit.";

enum class CellKind : uint8_t {
    Empty,    // no cached value
    Text,     // shared or inline string ("_xHHHH_" escapes decoded), or a formula's string result
    Number,   // `value` holds the stored decimal text, already checked to be a number
    Boolean,  // `value` is "true" or "false"
    Error,    // `value` is the stored error code, "#DIV/0!"
    IsoText,  // an ISO 8601 date, time or duration text as stored
};

struct XlsxCell {
    uint32_t row = 0;     // from 0
    uint32_t column = 0;  // from 0
    CellKind kind = CellKind::Empty;
    std::string value;
    // The formula text when the cell has a formula (shared formulas expanded for each cell).
    std::optional<std::string> formula;
};

class XlsxWorkbook {
public:
    // Opens the package, finds the workbook part and its sheets, and loads the shared strings.
    // Fails with the ZIP or XML reader's text, a sentence naming the missing part, or
    // OFFICE_EXPANSION_LIMIT.
    static Result<XlsxWorkbook> open(std::string_view bytes);

    const std::vector<std::string>& sheet_names() const { return m_sheet_names; }

    // The archive entry of sheet `sheet` (an index into sheet_names). Fails with a sentence when
    // the sheet has no part or its part is missing from the package.
    Result<uint64_t> sheet_entry(size_t sheet) const;

    // Streams the stored cells of a sheet's entry to `visit`, stopping at its first failure
    // (returned as is). Fails with the XML reader's text, a sentence on an unreadable cell, or
    // OFFICE_EXPANSION_LIMIT.
    Result<void> read_cells(uint64_t entry,
                            const std::function<Result<void>(const XlsxCell&)>& visit) const;

    // Bytes inflated so far from this workbook's package.
    uint64_t inflated_bytes() const { return m_archive.inflated_bytes(); }

private:
    explicit XlsxWorkbook(ZipArchive archive) : m_archive(std::move(archive)) {}

    ZipArchive m_archive;
    std::vector<std::string> m_sheet_names;
    // The part name of each sheet, "" when its relationship is missing.
    std::vector<std::string> m_sheet_parts;
    // Shared strings, back to back; m_string_ends[i] is where string i ends.
    std::string m_strings;
    std::vector<uint64_t> m_string_ends;
};

// Column letters of a column counted from 0: 0 is "A", 25 "Z", 26 "AA", 16383 "XFD".
std::string column_letters(uint32_t column);

// A shared formula moved from its anchor by (rows, columns): every relative cell reference
// outside string literals and quoted sheet names moves with it; absolute parts ("$") stay.
std::string shift_formula(std::string_view formula, int64_t rows, int64_t columns);

}  // namespace quillet::assistant
