// A fresh temporary folder for one test, removed with everything inside when the test ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "base/temporary_folder.h"

namespace quillet::testing {

// A fresh folder in the system's temporary folder; aborts the test program when none can be made.
inline TemporaryFolder make_test_folder() {
    auto made = TemporaryFolder::create(std::filesystem::temp_directory_path(), "quillet-test-");
    if (!made) {
        // Without its folder a test would write into the working folder instead.
        std::fprintf(stderr, "cannot create a temporary folder for the test: %s\n",
                     made.error().c_str());
        std::abort();
    }
    return std::move(*made);
}

class TempFolder {
public:
    TempFolder() : m_folder(make_test_folder()), m_path(m_folder.path()) {}
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    TemporaryFolder m_folder;
    std::filesystem::path m_path;
};

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

}  // namespace quillet::testing
