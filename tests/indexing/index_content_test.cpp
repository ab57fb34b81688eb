// The content rules: which names are private or text, the size limits, UTF-8 and NUL checks,
// the 64 KiB cut at a character boundary, and the failures of a file that changes underneath.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "indexing/index_content.h"
#include "indexing/index_seams.h"
#include "support/temp_folder.h"

namespace quillet::testing {
namespace {

// Checks the content rules in two ways: the name rules are called directly on lower-cased names,
// and read_index_content runs on real files in a temporary folder. In the fixture, put writes the
// bytes and returns the path, and read passes on that path with the file's name and its size on
// disk at that moment. Tests that need a stale size or an entry that is not a regular file call
// read_index_content themselves. A hook at the ContentRead checkpoint lets a test count reads or
// change the file in the middle of one.
bool private_name(std::string_view name) {
    std::string lower = unicode_lower(name);
    return is_index_private_name(lower, index_name_extension(lower));
}

TEST(IndexContentRules, PrivateNames) {
    for (auto name : {"secrets.md", "db-password.txt", "my-credentials.json", ".env.example",
                      ".env", ".environment", "cert.PEM", "id_rsa", "ID_ED25519", "store.kdbx",
                      "Client.P12", "server.key"})
        EXPECT_TRUE(private_name(name)) << name;
    // Near misses: "id_rsa.pub" only begins with a private name, "key" has no extension,
    // "environment.md" lacks the leading dot and "my.env" has env as its extension.
    for (auto name : {"id_rsa.pub", "key", "notes.md", "environment.md", "my.env"})
        EXPECT_FALSE(private_name(name)) << name;
}

TEST(IndexContentRules, TextCandidatesByName) {
    for (auto name : {"README.MD", "Makefile", "Dockerfile", "readme", "LICENSE", "go", "LOG",
                      "main.c", "build.gradle", "app.properties", "Notes.TXT", "x.f90"})
        EXPECT_TRUE(is_index_text_candidate(unicode_lower(name))) << name;
    // The last extension decides, so the txt inside "README.txt.bak" does not help, and
    // "Makefile.am" does not pass on the strength of the bare name Makefile.
    for (auto name : {"README.txt.bak", "Makefile.am", ".gitignore", "key", "image.png",
                      "id_rsa.pub", "archive.tar.gz"})
        EXPECT_FALSE(is_index_text_candidate(unicode_lower(name))) << name;
}

TEST(IndexContentRules, ExtensionsOfLeadingDotNames) {
    // A dot at the very start does not begin an extension, so ".env" has none, while the second
    // dot of ".env.local" does.
    EXPECT_EQ(index_name_extension(".env"), "");
    EXPECT_EQ(index_name_extension(".env.local"), "local");
    EXPECT_EQ(index_name_extension("noext"), "");
    EXPECT_EQ(index_name_extension("a.b.c"), "c");
}

class IndexContentRead : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        auto path = m_folder.path() / name;
        write_bytes(path, bytes);
        return path.string();
    }
    Result<IndexContent> read(const std::string& path) {
        auto name = std::filesystem::path(path).filename().string();
        std::error_code ignored;
        // Anything but a regular file is given the size 0, because file_size is meaningful here
        // for regular files only.
        uint64_t size =
            std::filesystem::is_regular_file(path) ? std::filesystem::file_size(path, ignored) : 0;
        return read_index_content(path, name, size);
    }
    TempFolder m_folder;
};

TEST_F(IndexContentRead, StatesAndStoredTextBySizeAndBytes) {
    // Longer than the 65,536 bytes that are kept, but plain ASCII, so the cut falls exactly on the
    // limit.
    std::string ascii_70k(70'000, 'a');
    // Exactly the limit is still read; the "over.txt" case adds one byte and gets nothing stored.
    std::string at_limit(INDEX_CONTENT_FILE_LIMIT, 'b');
    // "é" (two bytes) so that byte 65,536 is the second byte of a character.
    std::string split_char = std::string(65'535, 'c') + "\xC3\xA9" + "tail";
    // The two-byte character starts at index 65,536, just behind the cut, so all 65,536 bytes
    // before it are kept.
    std::string starts_char = std::string(65'536, 'd') + "\xC3\xA9";
    // The byte 0xFF never occurs in UTF-8. It sits at index 70,000, behind the stored part, so
    // this case shows that the check also covers bytes that would be cut off.
    std::string late_invalid = std::string(70'000, 'e') + "\xFF";
    struct Case {
        std::string name;
        std::string bytes;
        ContentState state;
        size_t stored;
    };
    // The NUL case passes its length, since a plain literal would end at the zero byte. The last
    // two cases hold valid text, so only their names can rule them out.
    std::vector<Case> cases = {
        {"small.md", "hello", ContentState::Whole, 5},
        {"ascii.txt", ascii_70k, ContentState::Prefix, 65'536},
        {"limit.txt", at_limit, ContentState::Prefix, 65'536},
        {"over.txt", at_limit + "x", ContentState::None, 0},
        {"split.txt", split_char, ContentState::Prefix, 65'535},
        {"starts.txt", starts_char, ContentState::Prefix, 65'536},
        {"nul.txt", std::string("a\0b", 3), ContentState::None, 0},
        {"late.txt", late_invalid, ContentState::None, 0},
        {"empty.md", "", ContentState::None, 0},
        {"photo.png", "hello", ContentState::None, 0},
        {"secrets.md", "hello", ContentState::None, 0},
    };
    for (const auto& c : cases) {
        auto content = read(put(c.name, c.bytes));
        // A file that is ruled out is still a successful result, with the state None; errors are
        // kept for files that could not be read properly.
        ASSERT_TRUE(content) << c.name << ": " << content.error();
        EXPECT_EQ(content->state, c.state) << c.name;
        EXPECT_EQ(content->text.size(), c.stored) << c.name;
        EXPECT_EQ(content->text, c.bytes.substr(0, c.stored)) << c.name;
    }
}

TEST_F(IndexContentRead, PrivateOversizedAndUnsupportedFilesAreNeverOpened) {
    int reads = 0;
    // The hook returns success at each checkpoint, so it only counts and leaves the read
    // undisturbed.
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view) {
        reads += point == IndexCheckpoint::ContentRead ? 1 : 0;
        return Result<void>();
    });
    for (auto name : {"secrets.md", ".env.local", "cert.pem", "photo.png"})
        ASSERT_TRUE(read(put(name, "text")));
    ASSERT_TRUE(read(put("big.txt", std::string(INDEX_CONTENT_FILE_LIMIT + 1, 'x'))));
    EXPECT_EQ(reads, 0);
    // Proves that the hook does count: without this read, a zero above could also mean that the
    // checkpoint was never reached.
    ASSERT_TRUE(read(put("plain.txt", "text")));
    EXPECT_EQ(reads, 1);
}

TEST_F(IndexContentRead, AFifoWithATextNameNeverBlocks) {
    auto fifo = (m_folder.path() / "pipe.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
    // blocking open would hang the test.
    auto content = read_index_content(fifo, "pipe.txt", 0);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(content->state, ContentState::None);
}

TEST_F(IndexContentRead, FailuresOfAFileThatChanges) {
    std::string target = put("target.md", "text");
    auto link = (m_folder.path() / "link.md").string();
    std::filesystem::create_symlink(target, link);
    // Name and size fit the target, so the link itself is the only thing that can be refused.
    auto linked = read_index_content(link, "link.md", 4);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "File changed to a link while indexing.");

    auto missing = (m_folder.path() / "gone.md").string();
    auto gone = read_index_content(missing, "gone.md", 4);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              "Cannot inspect " + missing + ": No such file or directory (os error 2)");

    std::string growing = put("growing.md", "text");
    // The file grows from 4 to 8 bytes in the middle of the read. The temporary stream closes at
    // the end of its statement, so the added bytes are written before the read goes on.
    ScopedIndexCheckpointHook append([&](IndexCheckpoint point, std::string_view) {
        if (point == IndexCheckpoint::ContentRead)
            std::ofstream(growing, std::ios::app) << "more";
        return Result<void>();
    });
    auto grown = read_index_content(growing, "growing.md", 4);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error(), growing + " changed during indexing; it will be retried.");
}

TEST_F(IndexContentRead, AFileRemovedBetweenTheReadsFailsWithTheSystemText) {
    std::string leaving = put("leaving.md", "text");
    ScopedIndexCheckpointHook remove([&](IndexCheckpoint point, std::string_view) {
        if (point == IndexCheckpoint::ContentRead)
            std::filesystem::remove(leaving);
        return Result<void>();
    });
    auto left = read_index_content(leaving, "leaving.md", 4);
    ASSERT_FALSE(left);
    // The bare system text, without the "Cannot inspect" and path that a file missing from the
    // start gets, shows that the failure came at the later step.
    EXPECT_EQ(left.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillet::testing
