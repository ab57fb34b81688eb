// Compact JSON form of an extraction, and its length kept up to date while it grows.
#include "word/word_extraction.h"

#include "base/json_writer.h"

namespace quillet::word {

namespace {

// The length of a string as the JSON writer quotes it, without building the quoted text.
size_t quoted_length(std::string_view text) {
    // Starts with the two quotes. The text a"b followed by a newline gives 2 + 1 + 2 + 1 + 2 = 8.
    // Bytes from 0x80 up count as one each, so these rules must stay in step with the writer's
    // escaping.
    size_t length = 2;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            length += 2;
        else if (byte < 0x20)
            length += 6;
        else
            length += 1;
    }
    return length;
}

size_t compact_length(const json::JsonValue& value) {
    json::JsonWriter writer;
    writer.value(value);
    return writer.text().size();
}

}  // namespace

// The fixed text leaves out the markdown value, whose quotes quoted_length adds. Warnings are
// measured only here, so they must be in place before construction.
WordExtractionLength::WordExtractionLength(const WordExtraction& extraction) {
    // {"markdown":"","paragraphs":[],"sections":[],"warnings":[]} with the warnings inside.
    m_fixed =
        std::string_view(R"({"markdown":,"paragraphs":[],"sections":[],"warnings":[]})").size();
    for (size_t index = 0; index < extraction.warnings.size(); ++index)
        m_fixed += quoted_length(extraction.warnings[index]) + (index > 0 ? 1 : 0);
    m_markdown = quoted_length(extraction.markdown);
    add_records(extraction);
}

void WordExtractionLength::update(const WordExtraction& extraction,
                                  std::string_view appended_markdown) {
    // The quotes were counted at construction, hence the minus 2. Appending "c" and a newline to
    // "ab" adds 5 - 2 = 3, taking 4 to 7.
    m_markdown += quoted_length(appended_markdown) - 2;
    add_records(extraction);
}

// The two counters remember how many records are already measured, so each is serialized once,
// however often this runs. Records must be finished when they are added, as later changes to them
// go unnoticed. Each one after the first also pays for its comma.
void WordExtractionLength::add_records(const WordExtraction& extraction) {
    for (; m_paragraphs < extraction.paragraphs.size(); ++m_paragraphs)
        m_records +=
            compact_length(extraction.paragraphs[m_paragraphs]) + (m_paragraphs > 0 ? 1 : 0);
    for (; m_sections < extraction.sections.size(); ++m_sections)
        m_records += compact_length(extraction.sections[m_sections]) + (m_sections > 0 ? 1 : 0);
}

// The keys written here must match the fixed text measured in the constructor.
std::string serialize_word_extraction(const WordExtraction& extraction) {
    json::JsonWriter writer;
    writer.begin_object();
    writer.key("markdown");
    writer.string(extraction.markdown);
    writer.key("paragraphs");
    writer.begin_array();
    for (const json::JsonValue& paragraph : extraction.paragraphs)
        writer.value(paragraph);
    writer.end_array();
    writer.key("sections");
    writer.begin_array();
    for (const json::JsonValue& section : extraction.sections)
        writer.value(section);
    writer.end_array();
    writer.key("warnings");
    writer.begin_array();
    for (const std::string& warning : extraction.warnings)
        writer.string(warning);
    writer.end_array();
    writer.end_object();
    return writer.take();
}

}  // namespace quillet::word
