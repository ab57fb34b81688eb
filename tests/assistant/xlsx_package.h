// Builds .xlsx packages for the workbook tests: the package and workbook relationships, the
// workbook part naming the sheets in order, an optional shared-string table and one part per
// sheet holding the given <sheetData> content. Anything can be replaced or forged through the
// ZipPackage underneath.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/zip_package.h"

namespace quillet::testing {

inline constexpr std::string_view SPREADSHEET_NAMESPACE =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A worksheet part around `sheet_data` (the inside of <sheetData>).
inline std::string worksheet_xml(std::string_view sheet_data) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns=")" +
           std::string(SPREADSHEET_NAMESPACE) + R"("><sheetData>)" + std::string(sheet_data) +
           "</sheetData></worksheet>";
}

// Escapes text for an XML attribute or element.
inline std::string xml_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

struct SheetSpec {
    std::string name;
    std::string sheet_data;  // inside <sheetData>
};

// The package of a workbook with these sheets (part xl/worksheets/sheetN.xml for the Nth) and,
// when `shared_strings` is not empty, a shared-string table holding them in order.
inline ZipPackage xlsx_package(const std::vector<SheetSpec>& sheets,
                               const std::vector<std::string>& shared_strings = {}) {
    ZipPackage package;
    package.add(
        "_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns=")" +
        std::string(SPREADSHEET_NAMESPACE) +
        R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
    std::string relationships =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (size_t index = 0; index < sheets.size(); ++index) {
        std::string number = std::to_string(index + 1);
        workbook += R"(<sheet name=")" + xml_escaped(sheets[index].name) + R"(" sheetId=")" +
                    number + R"(" r:id="rId)" + number + R"("/>)";
        relationships +=
            R"(<Relationship Id="rId)" + number +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)" +
            number + R"(.xml"/>)";
        package.add("xl/worksheets/sheet" + number + ".xml",
                    worksheet_xml(sheets[index].sheet_data));
    }
    if (!shared_strings.empty()) {
        relationships +=
            R"(<Relationship Id="rIdStrings" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/>)";
        std::string table = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns=")" +
                            std::string(SPREADSHEET_NAMESPACE) + R"(">)";
        for (const std::string& text : shared_strings)
            table += "<si><t xml:space=\"preserve\">" + xml_escaped(text) + "</t></si>";
        package.add("xl/sharedStrings.xml", table + "</sst>");
    }
    // Other readers find the shared strings through the content types, not the relationships.
    package.add(
        "[Content_Types].xml",
        std::string(
            R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)") +
            (shared_strings.empty()
                 ? ""
                 : R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)") +
            "</Types>");
    package.add("xl/workbook.xml", workbook + "</sheets></workbook>");
    package.add("xl/_rels/workbook.xml.rels", relationships + "</Relationships>");
    return package;
}

}  // namespace quillet::testing
