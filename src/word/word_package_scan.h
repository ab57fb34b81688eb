// The package checks of visual parsing: a renderer must not fetch outside content or run macros,
// so packages with external relationships (other than hyperlinks), macro parts or fields that
// pull in outside content are refused before anything is rendered. Also the two hashes that
// name a preparation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "word/word_xml.h"

namespace quillet::word {

inline constexpr std::string_view EXTERNAL_RELATIONSHIP_REFUSAL =
    "This document contains externally linked resources. Embed the linked resources in Word "
    "before visual parsing.";
inline constexpr std::string_view MACRO_REFUSAL =
    "Save a macro-free .docx copy before visual parsing.";
inline constexpr std::string_view EXTERNAL_FIELD_REFUSAL =
    "This document contains fields that reference external content. Convert those fields to "
    "static text or embedded images before visual parsing.";

// The field instruction a node carries: the text of an instrText element's first child when
// that is text, the instr attribute of a fldSimple element; nothing otherwise. Local names only.
std::optional<std::string> field_instruction_text(const XmlNode& node);

// True when `instructions` names one of the external-content field types as a whole word, in
// any letter case.
bool names_external_field(std::string_view instructions);

// Visits the entries in archive order and refuses at the first one that has an external
// non-hyperlink relationship, a macro project or an external field; later entries are not read.
// Scanned parts go through the capped reader within a running 32 MiB budget ("Word XML expands
// beyond the 32 MiB extraction limit.") and parse_word_part. Other failures: the ZIP reader's
// text and parse_word_part's sentences.
Result<void> scan_word_package(std::string_view bytes);

// SHA-256 of the reuse key: document hash, base URL, model and instructions, each followed by a
// line feed, then "v1".
std::string word_session_key(std::string_view document_hash, std::string_view base_url,
                             std::string_view model, std::string_view instructions);

}  // namespace quillet::word
