/*
 * Checks digests, Base64, record ids, clock readings and system error texts against fixed values
 * or shapes. Random bytes and the time come through replaceable sources, and a scoped override
 * holds only for the lifetime of its object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "base/clock.h"
#include "base/hash.h"
#include "base/os_error.h"

namespace quillet {
namespace {

TEST(ContentRevision, IsLowercaseSha256Hex) {
    EXPECT_EQ(content_revision(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(content_revision("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64_encode(""), "");
    // One leftover byte gives two digits and "==", two give three digits and "=", and a multiple
    // of three needs no padding.
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
}

TEST(NewRecordId, IsAVersion4UuidAndUnique) {
    const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::string first = new_record_id();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, new_record_id());
}

TEST(NewRecordId, UsesTheRandomSeam) {
    // With all bytes zero, what remains is set by the id code itself: the 4 for the version and
    // the 8 for the variant.
    ScopedRandomOverride zeros([](void* buffer, size_t length) { std::memset(buffer, 0, length); });
    EXPECT_EQ(new_record_id(), "00000000-0000-4000-8000-000000000000");
}

TEST(NowMillis, ReadsTheClockSeam) {
    {
        ScopedClockOverride fixed([] { return int64_t{1234}; });
        EXPECT_EQ(now_millis(), 1234);
    }
    // The override ended with the block above, so this is the real clock. A value in seconds would
    // be far below the bound.
    EXPECT_GT(now_millis(), int64_t{1'600'000'000'000});
}

TEST(OsErrorText, AppendsTheErrorNumber) {
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quillet
