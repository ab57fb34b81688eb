// Workbook cell listings over hand-built packages: the exact listing of a small workbook, the
// reader's failures with their prefixes, the listing limits, and the inflation budget against a
// package that understates its sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/document_extraction.h"
#include "assistant/workbook_extraction.h"
#include "assistant/xlsx_package.h"
#include "assistant/xlsx_reader.h"
#include "base/office_archive.h"

namespace quillet::testing {
namespace {

using assistant::extract_xlsx_cells;

// Packages are built in memory, turned into bytes and passed to the extraction code, and the
// resulting text or error is compared in full or by a telling fragment. listing_error folds a
// result into one string, with "no error" for success, so a case that wrongly succeeds shows up as
// a plain mismatch. Two tests also open the workbook reader directly, because the inflated byte
// count and the raw cell values cannot be seen in the listing. Address, number and formula helpers
// are called on their own with tables of input and expected output. The tests share no state;
// ASSERT guards results before they are used, while EXPECT lets later table rows still run.
std::string listing_error(const std::string& bytes) {
    auto listed = extract_xlsx_cells(bytes);
    return listed ? "no error" : listed.error();
}

TEST(WorkbookExtraction, ListsSheetsInOrderWithEveryKindOfCell) {
    // The cells of the last row carry no addresses: a row without r follows the previous one, so
    // after row 4 they become A5 and B5. C4 holds only the shared index 0 and takes its formula
    // from B3, one row up and one column left: A2 becomes B3, while $A$1 and the quoted "B9" stay.
    // G2 has a style but no value and must leave no line, and the phonetic text under rPh must not
    // join A3.
    std::string data =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="AB1"><v>0.1</v></c><c r="XFD1"><v>3</v></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><v>45292</v></c><c r="B2" t="b"><v>1</v></c>)"
        R"(<c r="C2" t="e"><v>#DIV/0!</v></c><c r="D2"><f>1+3</f><v>4</v></c>)"
        R"(<c r="E2"><f>SUM(A1:B1)</f></c><c r="F2" t="d"><v>2024-01-01T00:00:00</v></c>)"
        R"(<c r="G2" s="1"/><c r="H2" t="b"><v>0</v></c></row>)"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><r><t>Line one\nsaid </t></r>"
        "<r><t>\"x\"</t></r><rPh><t>skip</t></rPh></is></c>"
        R"(<c r="B3" t="str"><f t="shared" ref="B3:C4" si="0">A2+$A$1+"B9"</f><v>x</v></c></row>)"
        R"(<row r="4"><c r="C4" t="str"><f t="shared" si="0"/><v>y</v></c></row>)"
        R"(<row><c><v>-2.5</v></c><c><v>7</v></c></row>)";
    // "Name" is shared string 0, which A1 of the first sheet refers to. An empty v element counts
    // as no value: with a formula the cell is listed as lacking a cached result, without one it is
    // dropped, so a sheet of only such cells reads as empty.
    ZipPackage package =
        xlsx_package({{"Data", data},
                      {"Say \"hi\"", R"(<row r="1"><c r="A1"><f>NOW()</f><v></v></c></row>)"},
                      {"Empty", R"(<row r="1"><c r="A1" s="3"/><c r="B1" s="3"><v></v></c></row>)"},
                      {"Bare", ""}},
                     {"Name"});

    auto listed = extract_xlsx_cells(package.bytes());
    ASSERT_TRUE(listed) << listed.error();
    // Comparing the whole text also fixes sheet order, blank lines and the absence of G2. Texts
    // are quoted and escaped, while numbers, booleans, errors and dates stand bare.
    EXPECT_EQ(listed->content, std::string(assistant::WORKBOOK_HEADER) +
                                   "\n## Worksheet: \"Data\"\n"
                                   "A1: \"Name\"\n"
                                   "AB1: 0.1\n"
                                   "XFD1: 3\n"
                                   "A2: 45292\n"
                                   "B2: true\n"
                                   "C2: #DIV/0!\n"
                                   "D2: 4; formula = \"1+3\"\n"
                                   "E2: [no cached value]; formula = \"SUM(A1:B1)\"\n"
                                   "F2: 2024-01-01T00:00:00\n"
                                   "H2: false\n"
                                   "A3: \"Line one\\nsaid \\\"x\\\"\"\n"
                                   "B3: \"x\"; formula = \"A2+$A$1+\\\"B9\\\"\"\n"
                                   "C4: \"y\"; formula = \"B3+$A$1+\\\"B9\\\"\"\n"
                                   "A5: -2.5\n"
                                   "B5: 7\n"
                                   "\n## Worksheet: \"Say \\\"hi\\\"\"\n"
                                   "A1: [no cached value]; formula = \"NOW()\"\n"
                                   "\n## Worksheet: \"Empty\"\n"
                                   "[Empty worksheet]\n"
                                   "\n## Worksheet: \"Bare\"\n"
                                   "[Empty worksheet]\n");
    // The general warning comes first, then one for each formula without a cached result, in sheet
    // order. D2 has a cached 4 and adds none. Sheet names appear here with their plain quotes,
    // unlike in the headings.
    EXPECT_EQ(listed->warnings,
              (std::vector<std::string>{std::string(assistant::WORKBOOK_WARNING),
                                        "Data!E2 has no cached formula result.",
                                        "Say \"hi\"!A1 has no cached formula result."}));
    // The lengths are fixed separately because the comparisons above use the constants themselves
    // and would follow a change to their wording.
    EXPECT_EQ(assistant::WORKBOOK_HEADER.size(), 157u);
    EXPECT_EQ(assistant::WORKBOOK_WARNING.size(), 168u);
}

TEST(WorkbookExtraction, WorkbookWithoutSheetsIsTheHeaderAlone) {
    // With no shared strings given, the package has no string table either, so opening must
    // succeed without one.
    auto listed = extract_xlsx_cells(xlsx_package({}).bytes());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->content, assistant::WORKBOOK_HEADER);
    EXPECT_EQ(listed->warnings, std::vector<std::string>{std::string(assistant::WORKBOOK_WARNING)});
}

TEST(WorkbookExtraction, FailuresCarryTheirPrefixes) {
    // The entity is declared but never used, so the declaration alone has to cause the refusal.
    const std::string doctype =
        R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa">]><worksheet xmlns=")" +
        std::string(SPREADSHEET_NAMESPACE) + R"("><sheetData/></worksheet>)";
    std::string ole(512, '\0');
    // This overload of replace copies up to the first zero byte. None of the eight bytes is zero,
    // so all are copied and the length stays 512.
    ole.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // The prefix tells which stage failed: the archive check, opening the workbook, or finding a
    // sheet's part. Errors met while reading a sheet's content come without one. Adding a part
    // under an existing name replaces the one xlsx_package made. The string table holds one entry,
    // so index 1 is the first outside it, and cells stored without an address are still reported
    // as A1.
    std::vector<Case> cases{
        {"plain text", "Name,Value\n1,2\n", "Invalid Office document: Not a zip archive"},
        {"encrypted package", ole, "Invalid Office document: Not a zip archive"},
        {"no workbook part", ZipPackage().add("_rels/.rels", "<x/>").bytes(),
         "Excel document could not be opened: the package has no workbook part xl/workbook.xml"},
        {"doctype in the workbook", xlsx_package({}).add("xl/workbook.xml", doctype).bytes(),
         "Excel document could not be opened: document type declarations are not allowed"},
        {"sheet part missing",
         xlsx_package({{"Data", ""}})
             .add(
                 "xl/_rels/workbook.xml.rels",
                 R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/gone.xml"/></Relationships>)")
             .bytes(),
         "Could not read worksheet Data: the package has no part xl/worksheets/gone.xml"},
        {"doctype in a sheet",
         xlsx_package({{"Data", ""}}).add("xl/worksheets/sheet1.xml", doctype).bytes(),
         "document type declarations are not allowed"},
        {"shared string out of range",
         xlsx_package({{"Data", R"(<row><c t="s"><v>1</v></c></row>)"}}, {"only"}).bytes(),
         "Worksheet cell A1 refers to a shared string that does not exist."},
        {"number that is none", xlsx_package({{"Data", R"(<row><c><v>1,5</v></c></row>)"}}).bytes(),
         "Worksheet cell A1 holds an invalid number."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listing_error(c.bytes), c.error) << c.name;
}

TEST(WorkbookExtraction, ListingLimitsNameTheirCause) {
    // Six cells of 100,000 letters pass 524,288 bytes inside a cell line.
    std::string cells = "<row r=\"1\">";
    // Five cells come to 500,000 letters and stay below the limit even with their addresses and
    // quotes; the sixth brings 600,000 and crosses it.
    for (int column = 0; column < 6; ++column)
        cells += "<c t=\"inlineStr\"><is><t>" + std::string(100'000, 'a') + "</t></is></c>";
    cells += "</row>";
    EXPECT_EQ(listing_error(xlsx_package({{"Data", cells}}).bytes()),
              "Excel exceeds 512 KiB of extracted cells. Split the workbook; no cells were "
              "truncated.");

    // A heading alone passes it: the document check names the path.
    std::string long_name(530'000, 'n');
    // The name is 5,712 bytes over 524,288 and the sheet has no cells, so the limit on cell lines
    // cannot be what fires. The path must come back in the message exactly as given, backslash and
    // capitals included.
    auto extracted = assistant::extract_document_bytes(xlsx_package({{long_name, ""}}).bytes(),
                                                       "books\\big.XLSX");
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error(),
              "books\\big.XLSX exceeds the 512 KiB extracted-content limit. Open it externally or "
              "split the document; no content was truncated.");
}

TEST(WorkbookExtraction, UnderstatedSheetStopsAtTheInflationBudget) {
    // 40 MiB of blanks inside <sheetData>, declared as 1 KiB: the archive guard passes it.
    std::string sheet = worksheet_xml(std::string(40u << 20, ' '));
    // forge_size names the part that add has just put in place, so it comes after it.
    std::string bytes = xlsx_package({{"Data", ""}})
                            .add("xl/worksheets/sheet1.xml", sheet)
                            .forge_size("xl/worksheets/sheet1.xml", 1024)
                            .bytes();
    // Without this check, a refusal by the guard could be mistaken for the inflation budget doing
    // its work.
    ASSERT_TRUE(check_office_archive(bytes));
    EXPECT_EQ(listing_error(bytes), assistant::OFFICE_EXPANSION_LIMIT);

    auto workbook = assistant::XlsxWorkbook::open(bytes);
    ASSERT_TRUE(workbook) << workbook.error();
    uint64_t entry = workbook->sheet_entry(0).value();
    // The callback accepts whatever it is given, so a failure here can only come from the reader.
    auto read =
        workbook->read_cells(entry, [](const assistant::XlsxCell&) -> Result<void> { return {}; });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), assistant::OFFICE_EXPANSION_LIMIT);
    // The two bounds together allow just one value, the budget plus one byte: reading stops as
    // soon as the excess is known.
    EXPECT_LE(workbook->inflated_bytes(), MAX_OFFICE_EXPANDED_BYTES + 1);
    EXPECT_GT(workbook->inflated_bytes(), MAX_OFFICE_EXPANDED_BYTES);
}

TEST(WorkbookExtraction, AddressesNumbersAndSharedFormulas) {
    // Columns count from 0. One letter covers 0 to 25 and two letters the next 676, so 701 is the
    // last of them, ZZ, and 702 starts AAA.
    for (auto [column, letters] : std::vector<std::pair<uint32_t, std::string>>{{0, "A"},
                                                                                {25, "Z"},
                                                                                {26, "AA"},
                                                                                {27, "AB"},
                                                                                {701, "ZZ"},
                                                                                {702, "AAA"},
                                                                                {16'383, "XFD"}})
        EXPECT_EQ(assistant::column_letters(column), letters) << column;

    // Numbers are shown without exponent, leading zeros or an empty fraction, yet keep the digits
    // needed to tell close values apart. Twenty nines do not fit a double exactly; the nearest one
    // is 100000000000000000000.
    for (auto [stored, shown] : std::vector<std::pair<std::string, std::string>>{
             {"42", "42"},
             {"-7", "-7"},
             {"0.1", "0.1"},
             {"42.0", "42"},
             {"1E-5", "0.00001"},
             {"1.5E+20", "150000000000000000000"},
             {"0.30000000000000004", "0.30000000000000004"},
             {"45292.5", "45292.5"},
             {"007", "7"},
             {"99999999999999999999", "100000000000000000000"}})
        EXPECT_EQ(assistant::format_cell_number(stored), shown) << stored;

    struct Shift {
        std::string formula;
        int64_t rows;
        int64_t columns;
        std::string shifted;
    };
    // A dollar sign holds its part still: moved 2 rows and 3 columns, $A1 becomes $A3 and A$1
    // becomes D$1. Function names such as LOG10, quoted text and quoted sheet names only look like
    // references and must stay. Moving A1 up leaves the sheet and gives #REF!.
    for (const Shift& c : std::vector<Shift>{
             {"A1+B2", 1, 1, "B2+C3"},
             {"$A1+A$1+$A$1", 2, 3, "$A3+D$1+$A$1"},
             {"SUM(A1:A3)*LOG10(A1)", 1, 0, "SUM(A2:A4)*LOG10(A2)"},
             {"\"A1\"&'Sheet A1'!A1", 1, 0, "\"A1\"&'Sheet A1'!A2"},
             {"Sheet2!B2", 0, 1, "Sheet2!C2"},
             {"A1", -1, 0, "#REF!"},
         })
        EXPECT_EQ(assistant::shift_formula(c.formula, c.rows, c.columns), c.shifted) << c.formula;
}

TEST(WorkbookExtraction, EscapedCharactersOfSharedAndInlineTextsAreDecoded) {
    struct Case {
        std::string stored;
        std::string text;
    };
    // An escape is _x, exactly four hex digits of either case, and a closing underscore. Decoded
    // output is not scanned again: in _x005F_x000D_ the first seven characters become an
    // underscore, and the remaining x000D_ lacks its opening one. Half a surrogate pair stays as
    // written, but an escape right after it is still decoded. In _x_x0041_ the first underscore
    // opens nothing, so the scan must resume early enough to find the real escape and give _xA.
    const std::vector<Case> cases = {
        {"line1_x000D_end", "line1\rend"},
        {"tab_x0009_ and _x000a_", "tab\t and \n"},
        {"_x005F_x000D_", "_x000D_"},  // an escaped underscore keeps a literal escape
        {"_x005f__x005F_", "__"},
        {"caf_x00E9_ _x00e9_", "caf\xC3\xA9 \xC3\xA9"},
        {"_x0041__x0042_", "AB"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
        {"sur_xD800_rogate _xDE00_ _xD83D__x0041_", "sur_xD800_rogate _xDE00_ _xD83D_A"},
        {"bad_xZZZZ_ short_x12_ long_x00410_ open_x0041",
         "bad_xZZZZ_ short_x12_ long_x00410_ open_x0041"},
        {"_x_x0041_", "_xA"},
    };
    std::string data;
    std::vector<std::string> shared;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string row = std::to_string(i + 1);
        // Case i fills row i + 1 twice: column A through shared string i, column B inline. The
        // inline text is XML-escaped here, whereas xlsx_package escapes the shared ones itself.
        data += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + std::to_string(i) +
                "</v></c><c r=\"B" + row + "\" t=\"inlineStr\"><is><r><t>" +
                xml_escaped(cases[i].stored) + "</t></r></is></c></row>";
        // Pushing in case order keeps index i in the table equal to the one written in column A.
        shared.push_back(cases[i].stored);
    }
    std::string bytes = xlsx_package({{"Data", data}}, shared).bytes();
    auto workbook = assistant::XlsxWorkbook::open(bytes);
    ASSERT_TRUE(workbook) << workbook.error();
    std::vector<std::string> texts;
    auto read = workbook->read_cells(workbook->sheet_entry(0).value(),
                                     [&](const assistant::XlsxCell& cell) -> Result<void> {
                                         texts.push_back(cell.value);
                                         return {};
                                     });
    ASSERT_TRUE(read) << read.error();
    // The loop below indexes up to 2 * i + 1, so a wrong count has to stop the test first.
    ASSERT_EQ(texts.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Cells arrive row by row, so even positions are shared texts and odd ones inline: case 1
        // is at 2 and 3.
        EXPECT_EQ(texts[2 * i], cases[i].text) << "shared " << cases[i].stored;
        EXPECT_EQ(texts[2 * i + 1], cases[i].text) << "inline " << cases[i].stored;
    }

    // The listing the preview shows and the assistant reads.
    auto listed = extract_xlsx_cells(bytes);
    ASSERT_TRUE(listed) << listed.error();
    // The decoded carriage return is escaped again as \r in the listing, which keeps each cell on
    // one line. The surrounding line feeds make the search match two whole, adjacent lines.
    EXPECT_NE(listed->content.find("\nA1: \"line1\\rend\"\nB1: \"line1\\rend\"\n"),
              std::string::npos)
        << listed->content;
}

}  // namespace
}  // namespace quillet::testing
