// OpenSSL's one-shot digest and Base64 block encoder.
#include "base/hash.h"

#include <openssl/evp.h>

namespace quillet {

// Turns bytes into text with OpenSSL: a SHA-256 digest as lowercase hexadecimal, or padded Base64.
// The two functions are independent and share no state.
std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &digest_length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest_length * 2);
    for (unsigned int i = 0; i < digest_length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        text.push_back(HEX[digest[i] >> 4]);
        text.push_back(HEX[digest[i] & 0x0F]);
    }
    return text;
}

std::string base64_encode(std::string_view bytes) {
    // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    size_t written = 0;
    // EVP_EncodeBlock takes an int length; encode in chunks that are whole multiples of three.
    static constexpr size_t CHUNK = 3 * (1 << 28);
    for (size_t start = 0; start < bytes.size(); start += CHUNK) {
        size_t length = std::min(CHUNK, bytes.size() - start);
        // The returned count leaves out the NUL that EVP_EncodeBlock appends, so the next chunk
        // overwrites it. Padding can only arise in the last chunk.
        written += static_cast<size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + start),
                            static_cast<int>(length)));
    }
    text.resize(written);
    return text;
}

}  // namespace quillet
