// Compact JSON form of an extraction.
#include "word/word_extraction.h"

#include "base/json_writer.h"

namespace quillet::word {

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
