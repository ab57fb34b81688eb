// SHA-256 and the revision token built from it. A revision is the 64 lowercase hexadecimal
// digits of the SHA-256 of a file's bytes; editors and file actions compare revisions to detect
// a file that changed underneath them.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// Lowercase hexadecimal SHA-256 of the bytes (64 characters).
std::string sha256_hex(std::string_view bytes);

// The revision token of a file's content: sha256_hex of its bytes.
inline std::string content_revision(std::string_view bytes) {
    return sha256_hex(bytes);
}

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace quillet
