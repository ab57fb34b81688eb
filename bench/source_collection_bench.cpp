// Source collection at the edge of its entry limit: collect_source_files on one selected folder
// of 9,999 entries (19 subfolders, 500 readable files among 9,979), with the AI exclusion rules
// and without them, beside a bare lstat walk of the same tree. The walk is the floor; compare
// the ratios, which say what the path rules and classification cost per entry.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assistant/source_collection.h"
#include "base/json_codec.h"
#include "bench_support.h"
#include "bench_workspace.h"
#include "records/library.h"
#include "workspace/workspace_state.h"

namespace quillet::bench {
namespace {

namespace fs = std::filesystem;

constexpr int FOLDERS = 19;
constexpr int FILES = 9'979;
constexpr int READABLE = 500;

void make_tree(const fs::path& tree) {
    for (int folder = 0; folder < FOLDERS; ++folder)
        fs::create_directories(tree / ("folder" + std::to_string(folder)));
    for (int file = 0; file < FILES; ++file) {
        std::string name = "file" + std::to_string(file) + (file < READABLE ? ".md" : ".bin");
        std::ofstream(tree / ("folder" + std::to_string(file % FOLDERS)) / name) << "x";
    }
}

// Every entry below `location` read with lstat, folders listed, links not followed.
size_t lstat_walk(const std::string& location) {
    size_t entries = 1;
    DIR* dir = ::opendir(location.c_str());
    if (dir == nullptr)
        return entries;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string child = location + "/" + entry->d_name;
        struct stat metadata{};
        if (::lstat(child.c_str(), &metadata) != 0)
            continue;
        entries += S_ISDIR(metadata.st_mode) ? lstat_walk(child) : 1;
    }
    ::closedir(dir);
    return entries;
}

int run(int repeats) {
    ScratchFolder root("collection");
    make_tree(root.path() / "library" / "project" / "tree");
    auto workspace = open_library_workspace(root.path() / "data", root.path() / "library");

    std::string tree = (root.path() / "library" / "project" / "tree").string();
    size_t walked = 0;
    double bare = best_ms(repeats, [&] { walked = lstat_walk(tree); });
    size_t files = 0;
    auto collect = [&](assistant::ExclusionRules rules) {
        return best_ms(repeats, [&] {
            auto collected =
                must(assistant::collect_source_files(*workspace, "p1", {"tree"}, rules));
            files = collected.selections[0].files.size();
        });
    };
    double with_rules = collect(assistant::ExclusionRules::Apply);
    double without_rules = collect(assistant::ExclusionRules::Off);

    std::printf("entries walked: %zu, readable files: %zu\n", walked, files);
    std::printf("bare lstat walk: %.2f ms\n", bare);
    std::printf("collect_source_files, exclusion rules applied: %.2f ms (%.1fx the walk)\n",
                with_rules, with_rules / bare);
    std::printf("collect_source_files, full access: %.2f ms (%.1fx the walk)\n", without_rules,
                without_rules / bare);
    return walked == 9'999 && files == READABLE ? 0 : 1;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    int repeats = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--repeats")
            repeats = std::atoi(argv[i + 1]);
    }
    return quillet::bench::run(std::max(repeats, 1));
}
