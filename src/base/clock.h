// Time and randomness behind a small seam, so tests can fix both. Production code reads the
// system clock and OpenSSL's generator; tests install replacements for their own duration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillet {

// Milliseconds since the Unix epoch; 0 when the clock reads before the epoch.
int64_t now_millis();

// A random version-4 UUID in its 36-character lowercase text form.
std::string new_record_id();

// Fills the buffer with cryptographically strong random bytes.
void random_bytes(void* buffer, size_t length);

// Replaces the clock until the returned guard is destroyed. Tests only.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(std::function<int64_t()> clock);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;
};

// Replaces the random generator until the returned guard is destroyed. Tests only.
class ScopedRandomOverride {
public:
    explicit ScopedRandomOverride(std::function<void(void*, size_t)> generator);
    ~ScopedRandomOverride();
    ScopedRandomOverride(const ScopedRandomOverride&) = delete;
    ScopedRandomOverride& operator=(const ScopedRandomOverride&) = delete;
};

}  // namespace quillet
