// The limits of Word extraction at their boundaries, on packages with forged declared sizes, and
// the bombs they exist for: each fails with its sentence, and (outside sanitizer builds) a child
// process running them stays far below 512 MiB of peak memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/office_archive.h"
#include "word/docx_package.h"
#include "word/word_document.h"

namespace quillet::word {
namespace {

using testing::DocxPackage;
using testing::paragraph;

constexpr uint64_t LIMIT = 33'554'432;
constexpr std::string_view XML_LIMIT = "Word XML expands beyond the 32 MiB extraction limit.";
constexpr std::string_view TEXT_LIMIT =
    "Word exceeds 512 KiB of extracted text. Split the document; no content was truncated.";

std::string extraction_error(const std::string& bytes) {
    auto extracted = extract_word_document(bytes);
    return extracted ? std::string("no error") : extracted.error();
}

// The two package entries outside word/ declare nothing, so the declared total is the selected
// bytes alone.
DocxPackage package_with_silent_package_parts() {
    DocxPackage package;
    package.forge_size("[Content_Types].xml", 0).forge_size("_rels/.rels", 0);
    return package;
}

// A body plus an unparsed word/settings.xml filling the selected bytes up to `total`; the
// settings entry declares `declared_shortfall` bytes fewer than it holds.
std::string package_selecting(uint64_t total, uint32_t declared_shortfall) {
    std::string body = testing::document_xml(paragraph("fits"));
    std::string settings(total - body.size(), ' ');
    DocxPackage package = package_with_silent_package_parts();
    package.add("word/document.xml", body).add_stored("word/settings.xml", settings);
    package.forge_size("word/settings.xml",
                       static_cast<uint32_t>(settings.size()) - declared_shortfall);
    return package.bytes();
}

TEST(WordLimits, AcceptsExactly32MiBOfSelectedBytesAndNotOneMore) {
    auto exact = extract_word_document(package_selecting(LIMIT, 0));
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->markdown, "fits");
    // The extra byte sits in a part that is never parsed; the declared size hides it from the
    // archive guard, so only the bytes actually read can catch it.
    EXPECT_EQ(extraction_error(package_selecting(LIMIT + 1, 1)), XML_LIMIT);
}

TEST(WordLimits, NeverReadsPicturesOrEntriesOutsideWord) {
    DocxPackage package = package_with_silent_package_parts();
    package.body(paragraph("picture"))
        .add_stored("word/media/image1.png", std::string(LIMIT + 10, 'p'))
        .forge_size("word/media/image1.png", 0);
    auto extracted = extract_word_document(package.bytes());
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(extracted->markdown, "picture");
}

TEST(OfficeArchive, ChecksEntryCountAndDeclaredSizes) {
    auto with_entries = [](size_t entries) {
        DocxPackage package;
        for (size_t index = 2; index < entries; ++index)
            package.add_stored("e" + std::to_string(index), "");
        return package.bytes();
    };
    // [Content_Types].xml declares every byte but those of _rels/.rels.
    auto declaring = [](std::string bytes, uint32_t total) {
        DocxPackage::forge(bytes, "_rels/.rels", 251);
        DocxPackage::forge(bytes, "[Content_Types].xml", total - 251);
        return bytes;
    };
    std::string full = with_entries(10'000);
    EXPECT_TRUE(check_office_archive(declaring(full, LIMIT)));
    EXPECT_EQ(check_office_archive(declaring(full, LIMIT + 1)).error(),
              "Office document expands beyond the 32 MiB extraction limit.");
    std::string crowded = with_entries(10'001);
    EXPECT_EQ(check_office_archive(crowded).error(),
              "Office document contains too many archive entries.");
    EXPECT_EQ(extraction_error(crowded), "Office document contains too many archive entries.");
    auto invalid = check_office_archive("PK not really");
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().starts_with("Invalid Office document: ")) << invalid.error();
}

// The bombs: each input is small, each would cost gigabytes or hang if a limit were missing.
std::vector<std::pair<std::string, std::string>> bombs() {
    std::string wide_row = "<w:tr>";
    for (int cell = 0; cell < 100; ++cell)
        wide_row += "<w:tc><w:p/></w:tc>";
    wide_row += "</w:tr>";
    std::string short_rows;
    for (int row = 0; row < 40'000; ++row)
        short_rows += "<w:tr><w:tc><w:p/></w:tc></w:tr>";
    std::string span_row =
        "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"100\"/></w:tcPr><w:p/></w:tc></w:tr>";

    DocxPackage deflate = package_with_silent_package_parts();
    deflate.body(paragraph("x"))
        .add("word/settings.xml", std::string(48u << 20, 'z'))
        .forge_size("word/settings.xml", 1000);

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"lol\">";
    for (char name = 'b'; name <= 'k'; ++name)
        laughs += std::string("<!ENTITY ") + name + " \"" + std::string(10, '&') + "\">";
    laughs += "]><w:document>&k;</w:document>";

    return {
        {DocxPackage().body("<w:tbl>" + wide_row + short_rows + "</w:tbl>").bytes(),
         std::string(TEXT_LIMIT)},
        {DocxPackage().body("<w:tbl>" + span_row + short_rows + "</w:tbl>").bytes(),
         std::string(TEXT_LIMIT)},
        {deflate.bytes(), std::string(XML_LIMIT)},
        {DocxPackage().add("word/document.xml", laughs).bytes(),
         "Word XML could not be parsed completely: document type declarations are not allowed"},
    };
}

TEST(WordLimits, RefusesBombsWithTheirSentences) {
    for (const auto& [bytes, sentence] : bombs())
        EXPECT_EQ(extraction_error(bytes), sentence);
}

TEST(WordLimits, KeepsPeakMemoryOfBombsFarBelow512MiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer shadow memory makes peak sizes meaningless";
#else
    auto inputs = bombs();
    for (const auto& [bytes, sentence] : inputs) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto extracted = extract_word_document(bytes);
            _exit(!extracted && extracted.error() == sentence ? 0 : 1);
        }
        int status = 0;
        struct rusage usage{};
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sentence;
        EXPECT_LT(usage.ru_maxrss, 512 * 1024) << sentence << ": " << usage.ru_maxrss << " KiB";
    }
#endif
}

TEST(WordLimits, RefusesMoreThan2MiBOfTextAndFormattingAcrossManyParts) {
    DocxPackage package;
    package.body(paragraph("body"));
    std::string text(1'100, 'h');
    for (int header = 1; header <= 1'000; ++header)
        package.add("word/header" + std::to_string(header) + ".xml",
                    testing::word_part_xml("w:hdr", paragraph(text)));
    EXPECT_EQ(extraction_error(package.bytes()),
              "Word text and formatting exceed the 2 MiB extraction limit. Split the document; no "
              "details were truncated.");
}

}  // namespace
}  // namespace quillet::word
