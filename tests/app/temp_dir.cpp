// Temporary folders and fixture files for tests.
#include "app/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace quillet::testing {

TempDir::TempDir() : m_folder(make_test_folder()) {}

// A test may have taken the owner's rights away from the folder; the guard's removal needs them.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_folder.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
    return m_folder.path() + "/" + relative;
}

void write_text_file(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace quillet::testing
