// The block walker of a .docx part: paragraphs, tables, note definitions and section records,
// recursing through every other container. It owns the block nesting limit and the 512 KiB text
// limit of a single call; tables are written row by row so padding never sits in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "word/word_extraction.h"
#include "word/word_xml.h"

namespace quillet::word {

// Deepest block nesting a conversion enters; the part's root is depth 0.
inline constexpr uint32_t MAX_WORD_BLOCK_DEPTH = 64;
// Most Markdown bytes one call may build.
inline constexpr size_t MAX_WORD_BLOCK_TEXT = 524'288;
// Widest span one table cell may declare.
inline constexpr uint64_t MAX_WORD_CELL_SPAN = 100;

// The Markdown of the element's children, untrimmed; paragraph and section records are appended
// to the context's extraction as they are met. Fails with "Word layout exceeds the supported
// nesting depth." for depth above MAX_WORD_BLOCK_DEPTH, "Word exceeds 512 KiB of extracted text.
// Split the document; no content was truncated." as soon as this call's text passes
// MAX_WORD_BLOCK_TEXT, and "Word table span exceeds extraction limits." for a cell spanning more
// than MAX_WORD_CELL_SPAN columns.
Result<std::string> convert_word_blocks(WordExtractionContext& context, const XmlNode& element,
                                        std::string_view part_name, uint32_t depth);

}  // namespace quillet::word
