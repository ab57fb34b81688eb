// ICU-backed text helpers. Decoding uses ICU's U8_NEXT, which reports ill-formed sequences as
// negative code points, so validation and the other helpers agree on what is well-formed.
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quillet {

namespace {

// Decodes the code point at offset and advances it; negative for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, int32_t& offset) {
    UChar32 code_point = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset,
            static_cast<int32_t>(text.size()), code_point);
    return code_point;
}

// The code point that starts at `at`, and its length in bytes; negative for an ill-formed
// sequence. Reads only the bytes of that sequence.
UChar32 code_point_at(std::string_view text, size_t at, int32_t& length) {
    auto lead = static_cast<unsigned char>(text[at]);
    length = 1;
    if (lead < 0x80)
        return lead;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
    int32_t available = static_cast<int32_t>(std::min<size_t>(text.size() - at, 4));
    UChar32 code_point = 0;
    length = 0;
    U8_NEXT(bytes, length, available, code_point);
    return code_point;
}

// The code point that ends just before `end` (not reaching below `start`), and its length in
// bytes; negative for an ill-formed sequence. Reads only the bytes of that sequence: back over
// its trail bytes to its lead, then forward through ICU's decoder.
UChar32 code_point_before(std::string_view text, size_t start, size_t end, int32_t& length) {
    auto last = static_cast<unsigned char>(text[end - 1]);
    length = 1;
    if (last < 0x80)
        return last;
    size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
        --lead;
    int32_t decoded = 0;
    UChar32 code_point = code_point_at(text.substr(0, end), lead, decoded);
    if (code_point < 0 || lead + static_cast<size_t>(decoded) != end)
        return -1;
    length = decoded;
    return code_point;
}

// ICU's White_Space answers for the ASCII characters, asked once: a blank text is mostly ASCII
// white space, which is then skipped a byte at a time without a call into ICU.
const std::array<bool, 0x80>& ascii_white_space() {
    static const std::array<bool, 0x80> table = [] {
        std::array<bool, 0x80> answers{};
        for (UChar32 c = 0; c < 0x80; ++c)
            answers[static_cast<size_t>(c)] = u_isUWhiteSpace(c);
        return answers;
    }();
    return table;
}

// ICU's White_Space property; false for an ill-formed sequence.
bool is_white_space(UChar32 code_point) {
    if (code_point >= 0 && code_point < 0x80)
        return ascii_white_space()[static_cast<size_t>(code_point)];
    return code_point >= 0 && u_isUWhiteSpace(code_point);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    if (bytes.size() > INT32_MAX) {
        // ICU offsets are 32-bit; validate in slices that end on a character boundary.
        size_t start = 0;
        while (start < bytes.size()) {
            std::string_view slice = utf8_prefix(bytes.substr(start), 1 << 30);
            if (slice.empty() || !is_valid_utf8(slice))
                return false;
            start += slice.size();
        }
        return true;
    }
    int32_t offset = 0;
    while (static_cast<size_t>(offset) < bytes.size()) {
        if (next_code_point(bytes, offset) < 0)
            return false;
    }
    return true;
}

std::string unicode_lower(std::string_view text) {
    if (text.empty())
        return {};
    // Plain ASCII lower-cases to plain ASCII letter by letter under the full mapping too; the
    // search and the index fold many file names per call, so this common case skips ICU.
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> utf16(static_cast<size_t>(utf16_length) + 1);
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string(text);

    std::vector<UChar> lowered(static_cast<size_t>(utf16_length) * 3 + 1);
    status = U_ZERO_ERROR;
    int32_t lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                          utf16.data(), utf16_length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.resize(static_cast<size_t>(lowered_length) + 1);
        status = U_ZERO_ERROR;
        lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                      utf16.data(), utf16_length, "", &status);
    }
    if (U_FAILURE(status))
        return std::string(text);

    std::string result(static_cast<size_t>(lowered_length) * 3, '\0');
    int32_t result_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &result_length, lowered.data(),
                lowered_length, &status);
    if (U_FAILURE(status))
        return std::string(text);
    result.resize(static_cast<size_t>(result_length));
    return result;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    // Inward from both ends, one code point at a time, reading no byte past the first code point
    // kept at each end: the cost follows the white space removed, not the length of the text.
    const std::array<bool, 0x80>& ascii = ascii_white_space();
    auto ascii_white = [&](size_t at) {
        auto byte = static_cast<unsigned char>(text[at]);
        return byte < 0x80 && ascii[byte];
    };
    size_t first = 0;
    while (first < text.size()) {
        while (first < text.size() && ascii_white(first))
            ++first;
        if (first == text.size())
            break;
        int32_t length = 0;
        UChar32 code_point = code_point_at(text, first, length);
        if (!is_white_space(code_point))
            break;
        first += static_cast<size_t>(length);
    }
    size_t end = text.size();
    while (end > first) {
        while (end > first && ascii_white(end - 1))
            --end;
        if (end == first)
            break;
        int32_t length = 0;
        UChar32 code_point = code_point_before(text, first, end, length);
        if (!is_white_space(code_point))
            break;
        end -= static_cast<size_t>(length);
    }
    return text.substr(first, end - first);
}

bool is_blank(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

size_t utf8_length(std::string_view text) {
    int32_t offset = 0;
    size_t count = 0;
    while (static_cast<size_t>(offset) < text.size()) {
        next_code_point(text, offset);
        ++count;
    }
    return count;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    int32_t offset = 0;
    size_t piece_start = 0;
    bool in_piece = false;
    while (static_cast<size_t>(offset) < text.size()) {
        size_t start = static_cast<size_t>(offset);
        UChar32 code_point = next_code_point(text, offset);
        bool white = code_point >= 0 && u_isUWhiteSpace(code_point);
        if (white && in_piece) {
            pieces.push_back(text.substr(piece_start, start - piece_start));
            in_piece = false;
        } else if (!white && !in_piece) {
            piece_start = start;
            in_piece = true;
        }
    }
    if (in_piece)
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text, LineTrim trim) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(trim == LineTrim::Whitespace ? trim_unicode_whitespace(line) : line);
    }
    return lines;
}

std::string_view utf8_first_scalars(std::string_view text, size_t count) {
    int32_t offset = 0;
    for (size_t taken = 0; taken < count && static_cast<size_t>(offset) < text.size(); ++taken)
        next_code_point(text, offset);
    return text.substr(0, static_cast<size_t>(offset));
}

bool is_letter_or_number(int32_t code_point) {
    if (code_point < 0)
        return false;
    if (code_point < 0x80)
        return (code_point >= 'a' && code_point <= 'z') ||
               (code_point >= 'A' && code_point <= 'Z') || (code_point >= '0' && code_point <= '9');
    if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC))
        return true;
    int8_t category = u_charType(code_point);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

bool contains_control_character(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text, PlusSign plus) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plus == PlusSign::Space) {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 +
                                            hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    size_t end = max_bytes;
    // Step back over continuation bytes so the cut never splits a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace quillet
