// The clock and random seams. Overrides are process-wide and meant for single-threaded test
// set-up; production never installs one.
#include "base/clock.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>

namespace quillet {

namespace {

// Each seam is a function-local static std::function, empty until a scoped override fills it.
// now_millis and random_bytes check theirs on each call and otherwise use the system clock or
// RAND_bytes. new_record_id draws from random_bytes, so a fixed generator also fixes the
// identifiers. Destroying an override empties the slot; it does not bring back an earlier
// replacement.
std::function<int64_t()>& clock_override() {
    static std::function<int64_t()> clock;
    return clock;
}

std::function<void(void*, size_t)>& random_override() {
    static std::function<void(void*, size_t)> generator;
    return generator;
}

}  // namespace

int64_t now_millis() {
    if (clock_override())
        return clock_override()();
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis < 0 ? 0 : millis;
}

void random_bytes(void* buffer, size_t length) {
    if (random_override()) {
        random_override()(buffer, length);
        return;
    }
    if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) != 1) {
        // Without randomness no identifier or token can be trusted; stopping is the only safe
        // answer.
        std::abort();
    }
}

std::string new_record_id() {
    unsigned char bytes[16];
    random_bytes(bytes, sizeof bytes);
    // The high four bits become the version, 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the UUID variant: 0xFF turns into 0xBF, so this byte's
    // first digit is 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes group the digits 8-4-4-4-12; 32 digits and 4 dashes fill the
        // 36 reserved characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(HEX[bytes[i] >> 4]);
        text.push_back(HEX[bytes[i] & 0x0F]);
    }
    return text;
}

ScopedClockOverride::ScopedClockOverride(std::function<int64_t()> clock) {
    clock_override() = std::move(clock);
}
ScopedClockOverride::~ScopedClockOverride() {
    clock_override() = nullptr;
}

ScopedRandomOverride::ScopedRandomOverride(std::function<void(void*, size_t)> generator) {
    random_override() = std::move(generator);
}
ScopedRandomOverride::~ScopedRandomOverride() {
    random_override() = nullptr;
}

}  // namespace quillet
