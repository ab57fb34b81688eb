// Whether a piece of text may leave the machine in an AI prompt: a secret test, a broader test
// for names and paths, a sanitiser for longer texts that refuses credentials and replaces e-mail
// addresses, and a redaction that replaces the credentials themselves. One implementation serves
// the inspector, the assistant and the chat. The patterns use PCRE2 with Unicode properties (word
// boundaries and case folding must follow Unicode, which RE2 cannot do) and a match limit, so a
// hostile text cannot stall a search.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// True when any credential pattern matches somewhere in the text: private-key headers, cloud
// access keys, vendor tokens, JSON Web Tokens, credentials inside URLs, HTTP authorisation
// values, credential assignments and long opaque runs. An assignment whose value below its key
// is the closing fence of a Markdown code block (a console block that ends with a prompt) has no
// value and holds none. A text that is not valid UTF-8, or whose search hits the match limit,
// counts as holding a secret. Any thread.
bool contains_secret(std::string_view text);

// For single-line values (names and paths): true when the text holds a control character
// (U+0000–U+001F, U+007F–U+009F), a bidirectional formatting character, a secret or an e-mail
// address. The empty text is not sensitive. Any thread.
bool contains_sensitive_text(std::string_view text);

// True when the text holds the opening of a private key as contains_secret's first pattern
// recognises it, in any letter case: the opening boundary of a PEM private-key block ("-----BEGIN
// " and, later on the same line, "PRIVATE KEY-----"), of a PGP private key block ("PRIVATE KEY
// BLOCK-----"), or the header of a PuTTY key file ("PuTTY-User-Key-File-" and a version). The
// document reader keeps such a document back whole, so every key opening that redaction would
// have to take out is caught by the same test. A text that is not valid UTF-8, or whose search
// fails, counts as holding one. Any thread.
bool contains_private_key(std::string_view text);

struct SanitizedText {
    std::string text;
    bool redacted = false;
};

// For multi-line texts: nothing (a refusal) when the text holds a bidirectional formatting
// character or a secret; otherwise the text with every e-mail address replaced by
// "[email redacted]" and whether anything was replaced. Any thread.
std::optional<SanitizedText> sanitize_for_ai(std::string_view text);

inline constexpr std::string_view REDACTED_SECRET = "[redacted]";

// The text with every credential replaced. Each match of each pattern of contains_secret is
// replaced from its start to the end of its line (before the line break), and further where the
// credential goes on: over the next line while a line ends with a backslash; a private key's
// opening together with its whole block (a PEM or PGP block through the line of its "-----END "
// boundary, a PuTTY key file through its "Private-MAC:" line, or to the end of the text when that
// line is missing); an assignment whose value is a Markdown code block, through the block's body
// (its closing fence and the lines after it stay, and a block with no closing fence runs to the
// end of the text), when the block's opening fence ends the key's line after the operator (with at
// most one info word after it) or opens the value's line below the key, indented at most three
// columns deeper than the key (in a Markdown list item, than the item's text); a fence indented
// deeper is indented code, whose lines deeper than the key go with it; an assignment whose value
// below its key is a block's closing fence holds nothing; an assignment whose value is a YAML
// block-scalar header ("|" or ">", with an optional chomping sign and indentation digit, after any
// YAML node properties: tags "!…" and anchors "&…" separated by spaces; nothing but a comment may
// follow it on its line) together with the following lines that are blank or indented deeper than
// its own, up to the last such line that is not blank; an assignment whose value is only node
// properties that end their line (or are followed by a comment), on the key's line or alone on the
// line after it, or only a comment on the key's line, together with the node below the key: the
// following lines that are blank or indented deeper than the key, up to the last such line that is
// not blank, and a block-scalar header that stands alone on the next filled line at the key's
// column or left of it. A key in a YAML list item stands at the column after its dash. A line that
// holds only Unicode white space counts as blank. Overlapping or adjacent spans become one
// "[redacted]"; the text before a match and every other line are kept. Nothing when the text is not
// valid UTF-8 or a search fails (the match limit included): such a text cannot be cleared. Takes
// time in proportion to the text and its matches. Any thread.
std::optional<std::string> redact_secrets(std::string_view text);

}  // namespace quillet
