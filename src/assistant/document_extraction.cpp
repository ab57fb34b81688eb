// Kind by name, the text treatment, the content limit and the record's JSON form.
#include "assistant/document_extraction.h"

#include <algorithm>

#include "assistant/workbook_extraction.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "word/word_document.h"
#include "workspace/project_file_access.h"

namespace quillet::assistant {

namespace {

// Turns a file's bytes into a SourceExtract by choosing a treatment from the path's extension, and
// writes that record as JSON. extract_document_text reads the project file under a size limit and
// passes it to extract_document_bytes, which runs the workbook, Word, delimited or plain-text
// extractor. Whatever the treatment, the resulting content then meets one common size limit before
// the record is returned.
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// What follows the last "." of the path; the whole path when it holds none.
std::string kind_of(std::string_view path) {
    // "Report.CSV" gives "csv". The dot is sought in the whole path, so "v1.2/readme" gives
    // "2/readme", which matches no known kind and is treated as text.
    size_t dot = path.rfind('.');
    return lower_ascii(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

}  // namespace

void write_source_extract(json::JsonWriter& writer, const SourceExtract& extract) {
    writer.begin_object();
    writer.key("path");
    writer.string(extract.path);
    writer.key("format");
    writer.string(extract.format);
    writer.key("content");
    writer.string(extract.content);
    writer.key("warnings");
    writer.begin_array();
    for (const std::string& warning : extract.warnings)
        writer.string(warning);
    writer.end_array();
    // The key is left out, not written as null, when there is no formatting;
    // extract_document_bytes sets it for docx alone.
    if (extract.formatting) {
        writer.key("formatting");
        writer.value(*extract.formatting);
    }
    writer.end_object();
}

std::string serialize_source_extract(const SourceExtract& extract) {
    json::JsonWriter writer;
    write_source_extract(writer, extract);
    return writer.take();
}

std::string word_extraction_json(const word::WordExtraction& extraction) {
    return word::serialize_word_extraction(extraction);
}

Result<std::string> extract_plain_text(std::string_view bytes, std::string_view path) {
    // A NUL byte is valid UTF-8, so the next check would let it through.
    if (bytes.find('\0') != std::string_view::npos)
        return fail(std::string(path) + " contains binary data and cannot be included as text.");
    if (!is_valid_utf8(bytes))
        return fail(std::string(path) + " is not UTF-8 text.");
    return std::string(without_byte_order_marks(bytes));
}

Result<SourceExtract> extract_document_bytes(std::string_view bytes, std::string_view path) {
    SourceExtract extract;
    std::string kind = kind_of(path);
    if (kind == "xlsx") {
        // An extractor's failure returns at once, so no half-filled extract leaves this function.
        ExtractedText listing = TRY(extract_xlsx_cells(bytes));
        extract.format = "xlsx";
        extract.content = std::move(listing.content);
        extract.warnings = std::move(listing.warnings);
    } else if (kind == "docx") {
        word::WordExtraction word = TRY(word::extract_word_document(bytes));
        extract.format = "docx";
        extract.content = std::move(word.markdown);
        extract.warnings = std::move(word.warnings);
        extract.image_descriptions = std::move(word.image_descriptions);
        extract.formatting = json::JsonValue::object(
            {{"paragraphs", json::JsonValue::array(std::move(word.paragraphs))},
             {"sections", json::JsonValue::array(std::move(word.sections))}});
    } else if (kind == "csv" || kind == "tsv") {
        // Tab-separated files are reported as "csv" too; the kind only fixes the delimiter.
        extract.format = "csv";
        extract.content =
            TRY(extract_delimited(bytes, kind == "tsv" ? DelimitedKind::Tsv : DelimitedKind::Csv));
    } else {
        // Any other extension lands here, and binary content is then refused by
        // extract_plain_text.
        extract.format = "text";
        extract.content = TRY(extract_plain_text(bytes, path));
    }
    // Measures the extracted text, not the file. Content of exactly the limit passes; anything
    // longer is refused whole.
    if (extract.content.size() > MAX_EXTRACTED_CONTENT_BYTES)
        return fail(std::string(path) +
                    " exceeds the 512 KiB extracted-content limit. Open it externally or split the "
                    "document; no content was truncated.");
    extract.path = path;
    // Only the reported path gets forward slashes; the messages above show it as given.
    std::ranges::replace(extract.path, '\\', '/');
    return extract;
}

Result<SourceExtract> extract_document_text(WorkspaceState& workspace, std::string_view project_id,
                                            std::string_view path) {
    // This limit covers the raw file and is separate from the one on extracted content, since the
    // two sizes can differ widely for compressed formats such as xlsx and docx.
    std::string bytes =
        TRY(read_project_file_limited(workspace, project_id, path, MAX_EXTRACTION_READ_BYTES));
    return extract_document_bytes(bytes, path);
}

}  // namespace quillet::assistant
