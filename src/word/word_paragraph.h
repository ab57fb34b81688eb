// Paragraphs and inline content of WordprocessingML: one paragraph becomes one Markdown block
// (heading or list prefix, emphasis, links, note markers, image markers) and one paragraph record
// with its runs. Deleted and moved-away text and field instructions never appear.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "word/word_extraction.h"
#include "word/word_xml.h"

namespace quillet::word {

// The paragraph's Markdown block ending in two line feeds, or empty text for a blank paragraph.
// Appends at most one paragraph record to the extraction and advances the list counters only
// for a paragraph that is not blank. Never fails.
std::string convert_word_paragraph(WordExtractionContext& context, const XmlNode& paragraph,
                                   std::string_view part_name);

// The Markdown of one node and everything below it; appends a run record to `runs` for each
// non-empty run converted.
std::string convert_word_inline(WordExtractionContext& context, const XmlNode& node,
                                const RunFormat& base, std::vector<json::JsonValue>& runs);

// The text of a run: `t` (its first child text only), tabs, breaks, note markers and the
// Markdown of anything else inside the run.
std::string collect_word_run_text(WordExtractionContext& context, const XmlNode& run,
                                  const RunFormat& format, std::vector<json::JsonValue>& runs);

// The paragraph text: the string `text` values of the run records, joined with nothing between.
std::string join_run_texts(const std::vector<json::JsonValue>& runs);

// The property element object of one element: {"attributes": {local name: value}, "name": local
// name}; of two attributes with the same local name the later wins.
json::JsonValue word_element_to_json(const XmlNode& element);

// One property element object per element below `properties` at any depth, in document order,
// `properties` itself excluded; empty for nullptr.
json::JsonValue property_elements(const XmlNode* properties);

// Consecutive simple runs of equal emphasis, waiting to be written as one span.
struct RunGroup {
    std::string text;
    RunFormat format;
};

// Writes the pending group, if any, through the emphasis rule and clears it.
void emit_run_group(std::optional<RunGroup>& group, std::string& markdown);

// The emphasis rule: whitespace-only text unchanged; otherwise the trimmed text escaped, wrapped
// in "**", "*" and "~~" for bold, italic and strike, between the original outer whitespace.
std::string emphasize(std::string_view text, const RunFormat& format);

}  // namespace quillet::word
