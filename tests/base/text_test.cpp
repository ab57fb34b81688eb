#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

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

TEST(TrimUnicodeWhitespace, EdgeCases) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {" ", ""},
             {"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", ""},
             {"none", "none"},
             {"x", "x"},
             {"\u3000x\u2003", "x"},
             {"\u00A0 inner \u3000 kept \u0085", "inner \u3000 kept"},
             {"\uFEFFbom\u180E", "\uFEFFbom\u180E"},  // not White_Space
             {" \xFF ", "\xFF"},                      // an ill-formed byte is kept
             {"\xE3\x80 ", "\xE3\x80"},               // so is a cut-off sequence
             {" \xC2\x85\xC2", "\xC2"},
         })
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

TEST(TrimUnicodeWhitespace, ReadsNothingBetweenTheCodePointsItKeepsAtEachEnd) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer to see which bytes are read";
#else
    // Eight bytes of margin, 32 bytes that no read may touch, eight bytes of margin.
    alignas(8) char text[48];
    std::memcpy(text, "  \u3000 ab", 8);
    std::memset(text + 8, 'm', 32);
    std::memcpy(text + 40, "yz \t\u0085  ", 8);
    ASAN_POISON_MEMORY_REGION(text + 8, 32);
    std::string_view trimmed = trim_unicode_whitespace(std::string_view(text, sizeof text));
    ASAN_UNPOISON_MEMORY_REGION(text + 8, 32);
    EXPECT_EQ(trimmed.data(), text + 6);
    EXPECT_EQ(trimmed.size(), 36u);
#endif
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
    EXPECT_EQ(utf8_prefix("abé", 3), "ab");
    EXPECT_EQ(utf8_prefix("abé", 4), "abé");
    EXPECT_EQ(utf8_length("abé😀"), 4u);
}

TEST(SplitLines, BreaksAtLineFeedsAndTakesOneCarriageReturnOff) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        LineTrim trim;
        Lines lines;
    };
    for (const Case& test : std::vector<Case>{
             {"", LineTrim::None, {}},
             {"\n", LineTrim::None, {""}},
             {"a", LineTrim::None, {"a"}},
             {"a\n", LineTrim::None, {"a"}},
             {"a\r\n\r\nb\r", LineTrim::None, {"a", "", "b"}},
             {"a\r\r\nb\n\n", LineTrim::None, {"a\r", "b", ""}},
             {" *.log \t\r\n\u3000x", LineTrim::None, {" *.log \t", "\u3000x"}},
             {" *.log \t\r\n\u3000x", LineTrim::Whitespace, {"*.log", "x"}},
         }) {
        EXPECT_EQ(split_lines(test.text, test.trim), test.lines) << test.text;
    }
}

}  // namespace
}  // namespace quillet
