// The result of extracting a .docx file and the state one extraction carries through its
// conversion steps. Paragraph, run and section records are generic JSON objects whose keys are
// held in ascending byte order; the result itself keeps its declared member order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "word/word_styles.h"

namespace quillet::word {

// The only warning of every extraction.
inline constexpr std::string_view EXTRACTION_NOTE =
    "Markdown preserves semantic formatting. Exact fonts, sizes, colours, alignment and section "
    "layout are retained in formatting details; use visual parsing to inspect rendered pages. "
    "Images are represented by descriptions; merged tables and complex layout may be simplified. "
    "Deleted revisions are omitted; inserted revisions are included.";

struct WordExtraction {
    std::string markdown;
    std::vector<json::JsonValue> paragraphs;
    std::vector<json::JsonValue> sections;
    std::vector<std::string> warnings;
    // Each image's description (or title) as the document holds it. The Markdown and the run
    // texts carry it escaped ("api\_key"), where the credential checks would miss a key; it is
    // not part of the JSON form.
    std::vector<std::string> image_descriptions;
};

// The compact JSON form: {"markdown":…,"paragraphs":[…],"sections":[…],"warnings":[…]}, in that
// order. Never fails.
std::string serialize_word_extraction(const WordExtraction& extraction);

// The length of serialize_word_extraction's output, kept up to date as Markdown and records are
// appended, so the size limit can be checked after every part without re-serialising the whole
// extraction (documents may have thousands of header parts).
class WordExtractionLength {
public:
    explicit WordExtractionLength(const WordExtraction& extraction);

    // Counts the Markdown appended to the extraction and the records added since the last call.
    void update(const WordExtraction& extraction, std::string_view appended_markdown);

    size_t total() const { return m_fixed + m_markdown + m_records; }

private:
    void add_records(const WordExtraction& extraction);

    size_t m_fixed = 0;
    size_t m_markdown = 0;
    size_t m_records = 0;
    size_t m_paragraphs = 0;
    size_t m_sections = 0;
};

// (numId, level): the key of numbering definitions and list counters.
using NumberingKey = std::pair<std::string, uint64_t>;

struct NumberingLevel {
    std::string format;  // "bullet", "decimal", …
    uint64_t start = 1;
};

// The state of one extraction; created per call, never shared between threads.
struct WordExtractionContext {
    WordExtractionContext() { extraction.warnings.emplace_back(EXTRACTION_NOTE); }

    WordExtraction extraction;
    // Default paragraph style, document defaults, styles and theme fonts.
    WordStyleTable style_table;
    std::map<NumberingKey, NumberingLevel> numbering_levels;
    // The next number of each list level; shared by every part and never reset in one call.
    std::map<NumberingKey, uint64_t> list_counters;
    // Relationship id -> target, of the part being converted only.
    std::map<std::string, std::string, std::less<>> relationships;
};

}  // namespace quillet::word
