// One page of a visual parse as the vision model receives it, and what comes back: the two chat
// messages (a fixed system prompt; the instructions, the page's own text, the document's
// paragraph records found on the page within 64 KiB, the end of the previous page and the page
// image), the strict checks of the page image, and the removal of a code fence around the reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "word/word_sessions.h"

namespace quillet::word {

// Most bytes of formatting evidence per request (64 KiB) and of the previous page's excerpt in
// characters.
inline constexpr size_t MAX_PAGE_EVIDENCE_BYTES = 65'536;
inline constexpr size_t PREVIOUS_PAGE_EXCERPT_CHARACTERS = 1'600;
// Paragraph keys are the first 100 characters of the normalised text, and at least 4 bytes.
inline constexpr size_t EVIDENCE_KEY_CHARACTERS = 100;
inline constexpr size_t MIN_EVIDENCE_KEY_BYTES = 4;

// The system prompt of every page request.
std::string_view word_page_system_prompt();

// Letters and digits only (Alphabetic, Nd, Nl, No), each replaced by its full lower-case
// mapping taken alone (no context: a capital sigma becomes σ everywhere).
std::string normalise_evidence_text(std::string_view text);

// The evidence key of each paragraph record in order: the first EVIDENCE_KEY_CHARACTERS
// characters of its normalised text (empty without a text) and its sorted compact JSON length.
// Made once per session, so a page request neither normalises nor writes records it skips.
std::vector<EvidenceKey> word_evidence_keys(const WordExtraction& extraction);

// The two messages for one page; keys of every object in byte order. Only reads the session;
// the caller holds the session lock.
std::vector<json::JsonValue> build_word_page_request(const WordSession& session, uint64_t page,
                                                     uint64_t total_pages,
                                                     std::string_view page_text,
                                                     std::string_view image);

// Standard Base64 decoding with "+" and "/", canonical "=" padding, no white space and no
// trailing bits; nothing for any other text.
std::optional<std::string> decode_strict_base64(std::string_view text);

// The reply without surrounding white space and without one surrounding "```markdown", "```md"
// or bare "```" fence (opening in lower case with a bare line feed).
std::string strip_page_fence(std::string_view reply);

}  // namespace quillet::word
