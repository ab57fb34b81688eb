// A deterministic synthetic library for the index benchmark: several projects of nested folders
// with text files of mixed sizes drawn from a skewed vocabulary, some binary and oversized
// files, and folders that the default exclusion lists leave out. The same options always give
// the same tree, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::bench {

struct LibraryShape {
    uint64_t files = 100'000;  // every file written, excluded folders included
    uint32_t projects = 8;
    uint64_t seed = 42;
};

// Words that the benchmark searches for.
inline constexpr const char* COMMON_WORD = "project";    // in most text files
inline constexpr const char* RARE_WORD = "zephyrquill";  // in a handful of files

struct GeneratedLibrary {
    std::string source;                      // the source folder
    std::vector<std::string> project_names;  // folders directly inside it
    std::vector<std::string> sample_files;   // absolute paths of a few text files
    uint64_t bytes = 0;
};

// Writes the library into `source` (created; must not exist yet).
GeneratedLibrary generate_library(const std::string& source, const LibraryShape& shape);

}  // namespace quillet::bench
