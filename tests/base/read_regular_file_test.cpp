// Bounded file reading: regular files within the limit are read whole; folders, links, FIFOs
// and files over the limit are refused with their sentences.
#include "base/fs_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Names the folder after the process id, so test processes running at the same time do not share
// one.
class ReadRegularFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("quillet-read-limited-" + std::to_string(getpid()));
        // A leftover folder from an earlier process with the same id would make the link and FIFO
        // creation fail on existing names.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    // Folds both outcomes into one string: an unexpected success reads as "read 100", which
    // matches no refusal and shows the size.
    std::string error_of(const std::string& name, size_t limit) const {
        auto result = read_regular_file_limited(path(name), limit);
        return result ? "read " + std::to_string(result->size()) : result.error();
    }

    fs::path m_folder;
};

TEST_F(ReadRegularFileTest, ReadsUpToTheLimitAndRefusesTheRest) {
    std::ofstream(path("exact"), std::ios::binary) << std::string(100, 'x');
    std::ofstream(path("big"), std::ios::binary) << std::string(8 * 1048576 + 1, 'x');
    fs::create_directories(path("folder"));
    fs::create_symlink(path("exact"), path("link"));
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

    auto exact = read_regular_file_limited(path("exact"), 100);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(*exact, std::string(100, 'x'));
    // The sentence gives the limit in whole MiB: 99 bytes round down to 0, while 8 * 1048576 gives
    // exactly 8.
    EXPECT_EQ(error_of("exact", 99), "File exceeds the 0 MiB read limit.");
    EXPECT_EQ(error_of("big", 8 * 1048576), "File exceeds the 8 MiB read limit.");
    EXPECT_EQ(error_of("folder", 100), "Only regular, unlinked project files can be read.");
    EXPECT_EQ(error_of("link", 100), "Only regular, unlinked project files can be read.");
    EXPECT_EQ(error_of("fifo", 100), "Only regular, unlinked project files can be read.");
    EXPECT_EQ(error_of("missing", 100), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillet
