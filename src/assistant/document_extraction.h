// One project file turned into text for the assistant and the document preview: UTF-8 text as
// it is, CSV and TSV as numbered JSON rows, workbooks as cell listings and Word documents as
// Markdown with their formatting records. Anything over a limit is refused, never cut. Blocking;
// each call shares nothing with others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "base/json_value.h"
#include "base/result.h"
#include "word/word_extraction.h"
#include "workspace/workspace_state.h"

namespace quillet::assistant {

// Most bytes read from a file to extract it (8 MiB).
inline constexpr size_t MAX_EXTRACTION_READ_BYTES = 8'388'608;
// Most bytes of extracted content (512 KiB).
inline constexpr size_t MAX_EXTRACTED_CONTENT_BYTES = 524'288;

// One extracted file. `formatting` is {"paragraphs":[…],"sections":[…]} for Word documents and
// absent for every other format.
struct SourceExtract {
    std::string path;    // as requested, every "\" replaced by "/"
    std::string format;  // "text", "csv", "xlsx" or "docx"
    std::string content;
    std::vector<std::string> warnings;
    std::optional<json::JsonValue> formatting;
    // A Word document's image descriptions as the document holds them (see WordExtraction);
    // read by the credential check, never written in the JSON form.
    std::vector<std::string> image_descriptions;
};

// Content and warnings of one treatment, before the record is assembled.
struct ExtractedText {
    std::string content;
    std::vector<std::string> warnings;
};

// The compact JSON form: path, format, content, warnings (always written) and, only when
// present, formatting, in that order. Never fails.
void write_source_extract(json::JsonWriter& writer, const SourceExtract& extract);
std::string serialize_source_extract(const SourceExtract& extract);

// A Word extraction as compact JSON (see serialize_word_extraction). Never fails.
std::string word_extraction_json(const word::WordExtraction& extraction);

// The text after every U+FEFF at its very start (a doubled byte order mark goes too).
std::string_view without_byte_order_marks(std::string_view text);

// UTF-8 text: fails with `path` + " contains binary data and cannot be included as text." on a
// zero byte and `path` + " is not UTF-8 text." on invalid UTF-8; every leading U+FEFF removed.
Result<std::string> extract_plain_text(std::string_view bytes, std::string_view path);

enum class DelimitedKind { Csv, Tsv };

// Numbered JSON rows of a delimited file: the tab for Tsv; for Csv the first record decides
// between comma, semicolon, tab and bar (strictly more fields wins, comma when none is read).
// Fails with "CSV must be UTF-8 text (save as CSV UTF-8 in Excel).", "CSV could not be parsed
// completely: " + the reader's text, or "CSV exceeds 512 KiB of extracted records. Select a
// smaller file; no rows were truncated." as soon as a row takes the content past the limit.
Result<std::string> extract_delimited(std::string_view bytes, DelimitedKind kind);

// The treatment chosen by the name after its last "." (case-insensitive), then the 512 KiB
// content check and the record. `path` is the path as requested; failure sentences name it as
// given.
Result<SourceExtract> extract_document_bytes(std::string_view bytes, std::string_view path);

// Reads at most 8 MiB of `path` through the project entry walk, never following a link, and
// extracts it (extract_document_bytes). Failures are read_project_file_limited's sentences
// unchanged, or the treatment's. Blocking.
Result<SourceExtract> extract_document_text(WorkspaceState& workspace, std::string_view project_id,
                                            std::string_view path);

}  // namespace quillet::assistant

template <>
struct quillet::json::ValueTraits<quillet::assistant::SourceExtract> {
    // Never read from the front end; present so the codec can name the type.
    static quillet::Result<quillet::assistant::SourceExtract> read(const JsonValue&) {
        return quillet::fail("A document extract cannot be read back.");
    }
    static void write(JsonWriter& writer, const quillet::assistant::SourceExtract& extract) {
        quillet::assistant::write_source_extract(writer, extract);
    }
};
