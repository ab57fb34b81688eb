// The bounded text read. The open is the shared no-follow, non-blocking one of base/fs_read.h and
// the read the prefix read of the project files; this file adds the text checks and the trimming
// of a cut character.
#include "inspector/read_text_file.h"

#include <fcntl.h>

#include <cstdint>
#include <limits>
#include <string_view>

#include "base/fs_read.h"
#include "base/text.h"
#include "workspace/project_io.h"

namespace quillet {

namespace {

constexpr std::string_view EXPECTED_REGULAR_FILE = "Expected a regular file";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::unexpected<TextReadFailure> refused(TextReadError kind, std::string text) {
    return std::unexpected(TextReadFailure{kind, std::move(text)});
}

TextReadFailure from_read_failure(const ReadFailure& failure) {
    switch (failure.refusal) {
        case ReadRefusal::NotFound:
            return {TextReadError::NotFound, failure.system_text()};
        case ReadRefusal::Link:
        case ReadRefusal::NotRegular:
        case ReadRefusal::BecameLink:
        case ReadRefusal::Replaced:
            return {TextReadError::InvalidInput, std::string(EXPECTED_REGULAR_FILE)};
        case ReadRefusal::CannotInspect:
        case ReadRefusal::CannotRead:
        case ReadRefusal::TooLarge:
        case ReadRefusal::GrewBeyondLimit:
            break;
    }
    return {TextReadError::System, failure.system_text()};
}

// How many bytes a UTF-8 sequence with this lead byte has, or 0 for a byte that cannot lead one.
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// True when `tail` is the well-formed beginning of one character that lacks its last bytes.
bool is_cut_character(std::string_view tail) {
    if (tail.empty())
        return false;
    size_t length = sequence_length(static_cast<unsigned char>(tail.front()));
    if (length == 0 || tail.size() >= length)
        return false;
    // Complete it with continuation bytes; only the second byte has a narrower range, so a lone
    // lead byte is tried with every possible second byte.
    std::string completed(tail);
    completed.resize(length, '\x80');
    if (tail.size() > 1)
        return is_valid_utf8(completed);
    for (int second = 0x80; second <= 0xBF; ++second) {
        completed[1] = static_cast<char>(second);
        if (is_valid_utf8(completed))
            return true;
    }
    return false;
}

// The offset of the first byte that starts no well-formed character.
size_t first_invalid_byte(std::string_view bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t length = sequence_length(static_cast<unsigned char>(bytes[offset]));
        if (static_cast<unsigned char>(bytes[offset]) < 0x80)
            length = 1;
        if (length == 0 || offset + length > bytes.size() ||
            !is_valid_utf8(bytes.substr(offset, length)))
            return offset;
        offset += length;
    }
    return offset;
}

}  // namespace

std::expected<LimitedText, TextReadFailure> read_text_file_limited(const std::string& location,
                                                                   size_t limit) {
    return read_text_file_limited_at(AT_FDCWD, location, limit);
}

std::expected<LimitedText, TextReadFailure> read_text_file_limited_at(int folder_fd,
                                                                      const std::string& name,
                                                                      size_t limit) {
    auto file = open_regular_file_at(folder_fd, name, std::numeric_limits<uint64_t>::max());
    if (!file)
        return std::unexpected(from_read_failure(file.error()));
    auto bytes = read_at_most(file->fd.get(), static_cast<uint64_t>(limit) + 1);
    file->fd = UniqueFd();
    if (!bytes)
        return refused(TextReadError::System, std::move(bytes).error());

    LimitedText result;
    result.truncated = bytes->size() > limit;
    if (result.truncated)
        bytes->resize(limit);
    if (bytes->find('\0') != std::string::npos)
        return refused(TextReadError::InvalidData, "Expected text");
    if (!is_valid_utf8(*bytes)) {
        size_t bad = first_invalid_byte(*bytes);
        if (!result.truncated || !is_cut_character(std::string_view(*bytes).substr(bad)))
            return refused(TextReadError::InvalidData,
                           "Invalid UTF-8 at byte " + std::to_string(bad) + ".");
        bytes->resize(bad);
    }
    if (std::string_view(*bytes).starts_with(BYTE_ORDER_MARK))
        bytes->erase(0, BYTE_ORDER_MARK.size());
    result.text = std::move(*bytes);
    return result;
}

}  // namespace quillet
