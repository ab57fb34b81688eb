#include "inspector/read_text_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace quillet {
namespace {

class ReadTextFile : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (m_folder.path() / name).string(); }
    // "text|truncated", or "kind:text" of the failure.
    std::string read(const std::string& name, size_t limit) const {
        auto read = read_text_file_limited(at(name), limit);
        if (!read)
            return std::to_string(static_cast<int>(read.error().kind)) + ":" + read.error().text;
        return read->text + (read->truncated ? "|truncated" : "|whole");
    }

    testing::TempFolder m_folder;
};

TEST_F(ReadTextFile, KeepsTheLimitAndTrimsOnlyACutCharacter) {
    const std::string invalid_data = std::to_string(static_cast<int>(TextReadError::InvalidData));
    struct Case {
        std::string bytes;
        size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 3, "abc|whole"},
        {"abcd", 3, "abc|truncated"},
        {"", 0, "|whole"},
        {"a", 0, "|truncated"},
        {"\xEF\xBB\xBFx", 10, "x|whole"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", 10, "\xEF\xBB\xBFx|whole"},
        // A NUL counts only inside the kept bytes.
        {std::string("a\0b", 3), 10, invalid_data + ":Expected text"},
        {std::string("abc\0", 4), 3, "abc|truncated"},
        // "é" and "😀" cut at the limit: dropped when the file goes on, refused when it ends there.
        {"a\xC3\xA9", 2, "a|truncated"},
        {"a\xC3", 2, invalid_data + ":Invalid UTF-8 at byte 1."},
        {"\xF0\x9F\x98\x80", 3, "|truncated"},
        {"\xF0\x9F\x98\x80", 1, "|truncated"},
        {"ok\xF0\x9F\x98", 10, invalid_data + ":Invalid UTF-8 at byte 2."},
        // Faults that no longer bytes could mend are refused even when truncated.
        {"a\xFF"
         "bcd",
         2, invalid_data + ":Invalid UTF-8 at byte 1."},
        {"a\xE0\x80zz", 3, invalid_data + ":Invalid UTF-8 at byte 1."},
        {"a\xED\xA0zz", 3, invalid_data + ":Invalid UTF-8 at byte 1."},
        {"\xFF"
         "abc",
         10, invalid_data + ":Invalid UTF-8 at byte 0."},
    };
    for (const Case& c : cases) {
        testing::write_bytes(at("file"), c.bytes);
        EXPECT_EQ(read("file", c.limit), c.expected) << ::testing::PrintToString(c.bytes);
    }
}

TEST_F(ReadTextFile, OnlyARegularFileIsRead) {
    const std::string invalid_input =
        std::to_string(static_cast<int>(TextReadError::InvalidInput)) + ":Expected a regular file";
    testing::write_bytes(at("target"), "text");
    std::filesystem::create_symlink(at("target"), at("link"));
    std::filesystem::create_directory(at("folder"));
    // A FIFO with no writer would block an ordinary open; this read must return at once.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(read("link", 100), invalid_input);
    EXPECT_EQ(read("folder", 100), invalid_input);
    EXPECT_EQ(read("fifo", 100), invalid_input);
    auto missing = read_text_file_limited(at("missing"), 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, TextReadError::NotFound);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    auto under_a_file = read_text_file_limited(at("target/inner"), 100);
    ASSERT_FALSE(under_a_file);
    EXPECT_EQ(under_a_file.error().kind, TextReadError::System);
}

}  // namespace
}  // namespace quillet
