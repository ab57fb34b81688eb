#include "base/text.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(UnicodeLower, FullMappingInRootLocale) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"ÄBC", "äbc"},
        {"ΟΔΟΣ", "οδος"},    // final sigma
        {"İ", "i\xCC\x87"},  // dotted capital I keeps its combining dot
        {"Hello World", "hello world"},
        {"", ""},
        {"ǅ", "ǆ"},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(unicode_lower(test_case.input), test_case.expected) << test_case.input;
    }
}

TEST(Utf8Validation, AcceptsWellFormedAndRefusesIllFormed) {
    EXPECT_TRUE(is_valid_utf8("plain ascii"));
    EXPECT_TRUE(is_valid_utf8("é中😀"));
    EXPECT_TRUE(is_valid_utf8(std::string_view("\0", 1)));
    EXPECT_FALSE(is_valid_utf8("\xC3"));              // truncated
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}

TEST(TrimUnicodeWhitespace, UsesTheWhiteSpaceProperty) {
    EXPECT_EQ(trim_unicode_whitespace("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode_whitespace("\u3000\u00A0name\u2003"), "name");
    EXPECT_EQ(trim_unicode_whitespace(" \u200B "),
              "\u200B");  // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode_whitespace("   "), "");
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
    EXPECT_EQ(utf8_prefix("abé", 3), "ab");
    EXPECT_EQ(utf8_prefix("abé", 4), "abé");
    EXPECT_EQ(utf8_length("abé😀"), 4u);
}

}  // namespace
}  // namespace quillet
