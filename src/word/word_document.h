// Extraction of a .docx file into Markdown and formatting records: the archive guard, which
// entries are read and how much, numbering definitions, relationships per part, part order, how
// the parts' Markdown is joined, and the 2 MiB limit of the whole result. A pure function of the
// bytes; callers run it on the blocking pool, any number at once.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "word/word_extraction.h"
#include "word/word_xml.h"

namespace quillet::word {

// Most bytes the serialized extraction may take (2 MiB).
inline constexpr size_t MAX_WORD_EXTRACTION_JSON = 2'097'152;

// Entry name -> full text of the selected "word/" XML and relationship entries.
using PackageTexts = std::map<std::string, std::string, std::less<>>;

// Converts the bytes of a .docx file (at most 8 MiB, already read). Fails first with the
// sentences of check_office_archive, unchanged; then with the ZIP reader's text, "Word XML
// expands beyond the 32 MiB extraction limit.", the parse failures of parse_word_part, "Word
// document has no word/document.xml content.", the failures of convert_word_blocks, or "Word text
// and formatting exceed the 2 MiB extraction limit. Split the document; no details were
// truncated.". Nothing partial is returned.
Result<WordExtraction> extract_word_document(std::string_view bytes);

// The parts to convert, "word/document.xml" first and then the other notes, comments, headers
// and footers in ascending byte order (word/footer10.xml before word/footer2.xml). Fails with
// "Word document has no word/document.xml content." when the body is missing.
Result<std::vector<std::string>> select_word_parts(const PackageTexts& texts);

// The numbering definitions of a numbering part: (numId, level) -> (format, start).
std::map<NumberingKey, NumberingLevel> load_numbering_levels(const XmlDocument& numbering);

// The relationship targets of one part, from word/_rels/<part>.rels when present. Fails with the
// parse failures of parse_word_part.
Result<std::map<std::string, std::string, std::less<>>> load_part_relationships(
    const PackageTexts& texts, std::string_view part_name);

}  // namespace quillet::word
