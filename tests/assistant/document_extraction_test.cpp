// Document extraction by kind: text, CSV and TSV with their exact sentences and offsets, the
// content limit, and the record's JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/csv_reader.h"
#include "assistant/document_extraction.h"
#include "inspector/inspector_privacy.h"
#include "support/child_peak.h"
#include "word/docx_package.h"

namespace quillet::testing {
namespace {

using assistant::extract_document_bytes;

constexpr std::string_view BOM = "\xEF\xBB\xBF";
const std::string CSV_LIMIT =
    "CSV exceeds 512 KiB of extracted records. Select a smaller file; no rows were truncated.";

std::string csv_header(std::string_view literal) {
    return "CSV records, in original order; row 1 is the first record. Delimiter: " +
           std::string(literal) +
           ". Values are JSON strings, preserving embedded newlines and decimal formatting.\n";
}

// The content, or the failure sentence after "error: ".
std::string extracted(std::string_view bytes, std::string_view path) {
    auto result = extract_document_bytes(bytes, path);
    return result ? result->content : "error: " + result.error();
}

TEST(DocumentExtraction, KindComesFromTheNameAlone) {
    struct Case {
        std::string path;
        std::string bytes;
        std::string format;  // or the failure after "error: "
    };
    const std::string workbook_bytes = DocxPackage().bytes();
    for (const Case& c : std::vector<Case>{
             {"notes.TXT", "a", "text"},
             {"README", "a", "text"},
             {"data.json", "{}", "text"},
             {"Data.CSV", "a,b", "csv"},
             {"table.tsv", "a\tb", "csv"},
             {"dir.v2/README", "a", "text"},
             {"old.doc", std::string("PK\0\0", 4),
              "error: old.doc contains binary data and cannot be included as text."},
             {"macro.xlsm", std::string("a\0b", 3),
              "error: macro.xlsm contains binary data and cannot be included as text."},
             {"report.XLSX", "plain text", "error: Invalid Office document: Not a zip archive"},
             {"letter.docx", "plain text", "error: Invalid Office document: Not a zip archive"},
             {"book.csv", workbook_bytes,
              "error: CSV must be UTF-8 text (save as CSV UTF-8 in Excel)."},
         }) {
        auto result = extract_document_bytes(c.bytes, c.path);
        EXPECT_EQ(result ? result->format : "error: " + result.error(), c.format) << c.path;
    }
}

TEST(DocumentExtraction, TextIsRefusedOrKeptByteForByte) {
    struct Case {
        std::string bytes;
        std::string content;
    };
    const std::string two_boms = std::string(BOM) + std::string(BOM);
    for (const Case& c : std::vector<Case>{
             {two_boms + "x\r\ny\n", "x\r\ny\n"},
             {std::string(BOM), ""},
             {"a" + std::string(BOM), "a" + std::string(BOM)},
             {"caf\xE9", "error: notes\\caf.txt is not UTF-8 text."},
             {std::string("a\0b", 3),
              "error: notes\\caf.txt contains binary data and cannot be included as text."},
             {std::string(524'288, 'x'), std::string(524'288, 'x')},
             {std::string(BOM) + std::string(524'288, 'x'), std::string(524'288, 'x')},
             {std::string(524'289, 'x'),
              "error: notes\\caf.txt exceeds the 512 KiB extracted-content limit. Open it "
              "externally or split the document; no content was truncated."},
         })
        EXPECT_EQ(extracted(c.bytes, "notes\\caf.txt"), c.content) << c.bytes.substr(0, 20);
}

TEST(DocumentExtraction, CsvDelimiterRowsAndSentences) {
    struct Case {
        std::string path;
        std::string bytes;
        std::string content;
    };
    const std::string comma = csv_header("','");
    const std::string semicolon = csv_header("';'");
    const std::string tab = csv_header("'\\t'");
    const std::string bar = csv_header("'|'");
    for (const Case& c : std::vector<Case>{
             {"a.csv", "", comma},
             {"a.csv", std::string(BOM) + std::string(BOM), comma},
             {"a.tsv", "", tab},
             {"a.csv", "x;y;z\n1;2;3",
              semicolon + "Row 1: [\"x\",\"y\",\"z\"]\nRow 2: [\"1\",\"2\",\"3\"]\n"},
             {"a.csv", "a,b;c;d\n", semicolon + "Row 1: [\"a,b\",\"c\",\"d\"]\n"},
             {"a.csv", "a,b;c\n", comma + "Row 1: [\"a\",\"b;c\"]\n"},
             {"a.csv", "a|b|c\tx\n", bar + "Row 1: [\"a\",\"b\",\"c\\tx\"]\n"},
             {"a.tsv", "a,b,c\td\n", tab + "Row 1: [\"a,b,c\",\"d\"]\n"},
             // Quoted delimiters, doubled quotes and line breaks stay inside one field.
             {"a.csv", "\"x,1\",\"say \"\"hi\"\"\",\"l1\nl2\r\nl3\"\n",
              comma + "Row 1: [\"x,1\",\"say \\\"hi\\\"\",\"l1\\nl2\\r\\nl3\"]\n"},
             // Nothing is trimmed or converted; quotes inside a bare field are ordinary.
             {"a.csv", " 007 ,1.234,5\nab\"c,\"\",\n",
              comma + "Row 1: [\" 007 \",\"1.234\",\"5\"]\nRow 2: [\"ab\\\"c\",\"\",\"\"]\n"},
             // Lines holding only a line end make no row; CR, LF and CR LF all end records.
             {"a.csv", "\n\r\na,b\r\r\nc,d\re,f\n\n",
              comma + "Row 1: [\"a\",\"b\"]\nRow 2: [\"c\",\"d\"]\nRow 3: [\"e\",\"f\"]\n"},
             {"a.csv", "caf\xE9,1\n",
              "error: CSV must be UTF-8 text (save as CSV UTF-8 in Excel)."},
             // Record index from 0, line from 1, byte offset after the removed marks.
             {"a.csv", std::string(BOM) + "a,b,c\n1,2,3\n4,5\n",
              "error: CSV could not be parsed completely: CSV error: record 2 (line: 3, byte: 12): "
              "found record with 2 fields, but the previous record has 3 fields"},
             // A line break inside a quoted field moves the line, not the record index.
             {"a.csv", "a,\"b\nc\"\n\nx\n",
              "error: CSV could not be parsed completely: CSV error: record 1 (line: 4, byte: 9): "
              "found record with 1 fields, but the previous record has 2 fields"},
         })
        EXPECT_EQ(extracted(c.bytes, c.path), c.content) << c.bytes;
}

TEST(DocumentExtraction, CsvLimitIsHitByRowsWithItsOwnSentence) {
    // As many rows as fit exactly, then one more.
    const std::string field(986, 'v');
    size_t expected = csv_header("','").size();
    std::string fits;
    for (size_t row = 1;; ++row) {
        size_t line = 4 + std::to_string(row).size() + 4 + field.size() + 3;
        if (expected + line > 524'288)
            break;
        expected += line;
        fits += field + "\n";
    }
    auto ok = extract_document_bytes(fits, "big.csv");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->content.size(), expected);
    EXPECT_EQ(extracted(fits + field + "\n", "big.csv"), "error: " + CSV_LIMIT);
}

// The limit is checked cell by cell inside a record, while a record of the wrong width still
// gets the reader's sentence, however far past the limit its cells reach.
TEST(DocumentExtraction, CsvLimitIsCheckedInsideARecord) {
    // One record of single-letter cells: "Row 1: [" then 3 bytes per cell and a comma between,
    // then "]\n". Count the cells whose row just fits.
    const size_t room = 524'288 - csv_header("','").size() - 8 - 2;
    const size_t cells = (room + 1) / 4;
    auto record = [](size_t count) {
        std::string text = "v";
        for (size_t i = 1; i < count; ++i)
            text += ",v";
        return text + "\n";
    };
    auto fits = extract_document_bytes(record(cells), "wide.csv");
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->content.size(), 524'288 - (room + 1) % 4);
    EXPECT_EQ(extracted(record(cells + 1), "wide.csv"), "error: " + CSV_LIMIT);
    EXPECT_EQ(extracted(std::string(1'000'000, ','), "commas.csv"), "error: " + CSV_LIMIT);
    EXPECT_EQ(extracted("a,b\n" + std::string(1'000'000, ','), "commas.csv"),
              "error: CSV could not be parsed completely: CSV error: record 1 (line: 2, byte: 4): "
              "found record with 1000001 fields, but the previous record has 2 fields");
}

// One record of 8,388,592 commas: refused with the limit sentence while resident memory
// grows far less than a list of its eight million cells would take.
TEST(DocumentExtraction, AHugeCsvRecordIsRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer shadow memory makes peak sizes meaningless";
#else
    const std::string commas(8'388'592, ',');
    ChildPeak peak = peak_growth_in_child([&] {
        auto listed = assistant::extract_delimited(commas, assistant::DelimitedKind::Csv);
        return !listed && listed.error() == CSV_LIMIT;
    });
    EXPECT_TRUE(peak.ok);
    EXPECT_LT(peak.growth_kib, 64 * 1024);
#endif
}

TEST(DocumentExtraction, RecordJsonKeepsMemberOrderAndEscapes) {
    auto text = extract_document_bytes("tab\there \"q\" \\ / é\x01", "docs\\a\\b.md");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(
        assistant::serialize_source_extract(*text),
        R"({"path":"docs/a/b.md","format":"text","content":"tab\there \"q\" \\ / é\u0001","warnings":[]})");

    DocxPackage package;
    package.body(paragraph("Hello"));
    auto word = extract_document_bytes(package.bytes(), "Letter.DOCX");
    ASSERT_TRUE(word) << word.error();
    std::string json = assistant::serialize_source_extract(*word);
    EXPECT_TRUE(json.starts_with(
        R"({"path":"Letter.DOCX","format":"docx","content":"Hello","warnings":[")"))
        << json;
    EXPECT_NE(json.find(R"("],"formatting":{"paragraphs":[{)"), std::string::npos) << json;
    EXPECT_TRUE(json.ends_with("]}}")) << json;
    EXPECT_LT(json.find(R"("paragraphs")"), json.find(R"("sections")"));
}

// The JSON form writes each line break as "\n", which joins a long list of one-word paragraphs
// into one run of about a million characters between quotes: that is no credential, and one
// written after it still is.
TEST(DocumentExtraction, ALongListInItsJsonFormIsNoCredential) {
    assistant::SourceExtract list{.path = "list.docx", .format = "docx"};
    for (int item = 0; item < 100'000; ++item)
        list.content += "Item" + std::to_string(item) + "\n\n";
    std::string json = assistant::serialize_source_extract(list);
    ASSERT_GT(json.size(), 1'000'000u);
    EXPECT_FALSE(contains_secret(json));
    list.content += "Password: Hx7pQ2vLm9rT";
    EXPECT_TRUE(contains_secret(assistant::serialize_source_extract(list)));
}

}  // namespace
}  // namespace quillet::testing
