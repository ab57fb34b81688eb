// A temporary folder for one test, removed with everything in it when the test ends, and small
// file helpers for building fixtures.
#pragma once

#include <string>

#include "base/temporary_folder.h"

namespace quillet::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_folder.path(); }
    // path() + "/" + relative.
    std::string operator/(const std::string& relative) const;

private:
    TemporaryFolder m_folder;
};

// Writes a file, creating its parent folders. Aborts the test on failure.
void write_text_file(const std::string& path, const std::string& content);
// The whole content of a file; empty when it cannot be read.
std::string read_text_file(const std::string& path);

}  // namespace quillet::testing
