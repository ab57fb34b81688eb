// Unicode text helpers over UTF-8 std::string: validation, full lower-casing and trimming.
// Lower-casing is ICU's full mapping in the root locale, so "İ" becomes "i̇" and a final capital
// sigma becomes "ς"; this is the one folding used to compare names and folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing. Invalid UTF-8 sequences become U+FFFD first.
std::string unicode_lower(std::string_view text);

// The text with every byte that does not start a well-formed UTF-8 sequence replaced by U+FFFD:
// how names from the system (file names, environment values) cross into UTF-8 text.
std::string utf8_lossy(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property. Reads the text
// from both ends inward and stops at the first code point kept at each end, so its cost follows
// the white space removed: a long text with short margins costs almost nothing.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text is empty or made only of Unicode white space.
bool is_blank(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 (each invalid byte counts as one).
size_t utf8_length(std::string_view text);

// The non-empty pieces between runs of characters with the Unicode White_Space property.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// How split_lines hands each line over.
enum class LineTrim {
    // As written. Ignore files want this: a pattern's spaces are part of it (a trailing one can
    // be kept with a backslash), so only the line break is taken off.
    None,
    // Without Unicode white space at either end: .inspectorignore, the program's own exclusion
    // file, takes its patterns trimmed, and so do readers that look at the words of a line.
    Whitespace,
};

// The lines of `text`: split at "\n", one "\r" at the end of each line removed, no line after a
// final "\n" (empty text has none), each then trimmed as `trim` says. Pure.
std::vector<std::string_view> split_lines(std::string_view text, LineTrim trim);

// The first `count` Unicode scalar values of the text (each invalid byte counts as one).
std::string_view utf8_first_scalars(std::string_view text, size_t count);

// True for a letter or number: the Alphabetic property, or a decimal digit, letter number or
// other number (Nd, Nl, No). A negative value (an ill-formed sequence) is neither.
bool is_letter_or_number(int32_t code_point);

// True when the UTF-8 text holds a control character: below U+0020, or U+007F to U+009F.
bool contains_control_character(std::string_view text);

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c);

// How percent-decoding treats "+": kept as is (URL paths and hosts) or read as a space (query
// strings and form bodies).
enum class PlusSign { Literal, Space };

// Replaces every "%" followed by two hexadecimal digits with that byte; a "%" without two digits
// stays as it is. Never fails.
std::string percent_decode(std::string_view text, PlusSign plus);

// The longest prefix of at most max_bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

}  // namespace quillet
