// The index benchmark: builds a synthetic library, indexes it, and measures the pass and the
// searches against peers timed in the same run on the same tree: ripgrep (file listing, counting
// and listing matches) and a bare lstat walk. Prints one figure per line. Not a test: the
// figures depend on the machine; the ratios are what to compare.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/json_codec.h"
#include "bench_support.h"
#include "indexing/index_driver.h"
#include "indexing/search.h"
#include "records/library.h"
#include "synthetic_library.h"
#include "workspace/library.h"

extern char** environ;

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double time_once(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return millis_since(start);
}

// The best of `repeats` runs: the figure least disturbed by the rest of the machine.
double best_of(int repeats, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, time_once(work));
    return best;
}

// Runs a program with its output thrown away; returns false when it could not start.
bool run_quietly(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // rg exits 1 when nothing matched; only a failure to run counts.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// The floor of any pass: list every folder and lstat every entry, nothing else.
uint64_t bare_walk(int dir_fd) {
    uint64_t entries = 0;
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr)
        return 0;
    while (struct dirent* item = readdir(dir)) {
        std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat metadata{};
        if (fstatat(dirfd(dir), item->d_name, &metadata, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++entries;
        if (S_ISDIR(metadata.st_mode)) {
            int child = openat(dirfd(dir), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (child >= 0)
                entries += bare_walk(child);
        }
    }
    closedir(dir);
    return entries;
}

struct Options {
    LibraryShape shape;
    std::string folder;
    int repeats = 20;
    bool keep = false;
    bool reuse = false;   // an existing --dir: skip generating, registering and the full pass
    int passes_only = 0;  // > 0: only run this many no-op passes (for a profiler), then stop
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--files")
            options.shape.files = std::stoull(value);
        else if (key == "--projects")
            options.shape.projects = static_cast<uint32_t>(std::stoul(value));
        else if (key == "--repeats")
            options.repeats = std::stoi(value);
        else if (key == "--dir")
            options.folder = value;
        else if (key == "--keep")
            options.keep = value == "yes";
        else if (key == "--passes-only")
            options.passes_only = std::stoi(value);
        else if (key == "--reuse")
            options.reuse = value == "yes";
    }
    return options;
}

void register_library(WorkspaceState& workspace, const GeneratedLibrary& library) {
    auto database = must(lock_database(workspace));
    Source source{"source", library.source, "library", true, true};
    auto added = database->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,1)",
                               source.id, source.path, json::write_json(source));
    if (!added)
        fail_with(added.error());
    for (const auto& name : library.project_names) {
        Project project;
        project.id = name;
        project.source_id = source.id;
        project.path = library.source + "/" + name;
        project.name = name;
        project.available = true;
        auto inserted =
            database->run("INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4)",
                          project.id, source.id, project.path, json::write_json(project));
        if (!inserted)
            fail_with(inserted.error());
    }
}

struct Query {
    std::string label;
    std::string text;
    SearchMode mode = SearchMode::Filename;
    SearchDepth depth = SearchDepth::Unlimited;
    uint32_t limit = SEARCH_FILES_LIMIT;
};

int run(const Options& options) {
    std::string folder = options.folder;
    if (folder.empty()) {
        char pattern[] = "/tmp/quillet-bench-XXXXXX";
        folder = mkdtemp(pattern);
    }
    std::string source = folder + "/library";
    std::string data = folder + "/data";
    bool have_rg = run_quietly({"rg", "--version"});

    std::printf("library: %llu files in %u projects, seed %llu\n",
                static_cast<unsigned long long>(options.shape.files), options.shape.projects,
                static_cast<unsigned long long>(options.shape.seed));
    GeneratedLibrary library;
    bool reused = options.reuse && std::filesystem::exists(data);
    if (reused) {
        // The same seed gives the same names; only the list of projects and samples is needed.
        library.source = source;
        for (uint32_t p = 0; p < options.shape.projects; ++p)
            library.project_names.push_back("project-" + std::to_string(p));
        std::printf("reusing the library at %s\n", source.c_str());
    } else {
        double generated = time_once([&] { library = generate_library(source, options.shape); });
        std::printf("generated: %.1f MB in %.0f ms at %s\n",
                    static_cast<double>(library.bytes) / 1e6, generated, source.c_str());
    }

    auto workspace = must(open_workspace(data));
    if (!reused)
        register_library(*workspace, library);

    if (options.passes_only > 0) {
        for (int i = 0; i < options.passes_only; ++i)
            std::printf("no-op pass: %.1f ms\n", time_once([&] {
                            must(refresh_index(*workspace, std::nullopt, IndexForce::Incremental));
                        }));
        return 0;
    }

    // Warm the page cache once so every contender reads the same cached tree.
    uint64_t walked = 0;
    (void)time_once([&] { walked = bare_walk(open(source.c_str(), O_RDONLY | O_DIRECTORY)); });
    double walk_ms = best_of(3, [&] { bare_walk(open(source.c_str(), O_RDONLY | O_DIRECTORY)); });
    std::printf("bare lstat walk: %.1f ms (%llu entries)\n", walk_ms,
                static_cast<unsigned long long>(walked));

    double rg_files = 0;
    double rg_count = 0;
    if (have_rg) {
        rg_files = best_of(3, [&] { run_quietly({"rg", "--files", source}); });
        rg_count = best_of(3, [&] { run_quietly({"rg", "-c", COMMON_WORD, source}); });
        std::printf("rg --files: %.1f ms; rg -c %s: %.1f ms\n", rg_files, COMMON_WORD, rg_count);
    } else {
        std::printf("rg not found: ripgrep comparisons skipped (install the ripgrep package)\n");
    }

    IndexStatus status;
    double full_ms = time_once([&] {
        status = must(refresh_index(*workspace, std::nullopt,
                                    reused ? IndexForce::Incremental : IndexForce::Full));
    });
    std::printf("%s: %.0f ms (%llu files indexed; %s)\n",
                reused ? "first pass (reused index, incremental)" : "full index", full_ms,
                static_cast<unsigned long long>(status.files), status.message.c_str());
    if (have_rg)
        std::printf("  ratio to rg --files: %.1fx; to rg -c: %.1fx\n", full_ms / rg_files,
                    full_ms / rg_count);

    double noop_ms =
        best_of(3, [&] { must(refresh_index(*workspace, std::nullopt, IndexForce::Incremental)); });
    std::printf("no-op incremental pass: %.1f ms (%.2fx the bare walk; target <= 2x)\n", noop_ms,
                noop_ms / walk_ms);

    std::vector<double> one_change;
    for (size_t i = 0; i < std::min<size_t>(3, library.sample_files.size()); ++i) {
        std::ofstream(library.sample_files[i], std::ios::app) << "\nappended line " << i << "\n";
        one_change.push_back(time_once(
            [&] { must(refresh_index(*workspace, std::nullopt, IndexForce::Incremental)); }));
    }
    if (!one_change.empty())
        std::printf("pass after one file changed: %.1f ms (median of %zu)\n",
                    percentile(one_change, 0.5), one_change.size());

    std::vector<Query> queries = {
        {"name 2 chars", "le", SearchMode::Filename},
        {"name 3 chars common", "sec", SearchMode::Filename},
        {"name longer common", "file12", SearchMode::Filename},
        {"name rare", "file99991", SearchMode::Filename},
        {"folder common", "sec3", SearchMode::Folder, SearchDepth::TopLevels, SEARCH_FOLDERS_LIMIT},
        {"folder 2 chars", "se", SearchMode::Folder, SearchDepth::TopLevels, SEARCH_FOLDERS_LIMIT},
        {"content common", COMMON_WORD, SearchMode::Content},
        {"content rare", RARE_WORD, SearchMode::Content},
        {"content 2 chars", "of", SearchMode::Content},
        {"content two words", std::string("budget ") + COMMON_WORD, SearchMode::Content},
    };
    double slowest_search = 0;
    double name_p95 = 0;
    for (const auto& query : queries) {
        std::vector<double> samples;
        size_t hits = 0;
        for (int i = 0; i < options.repeats; ++i) {
            samples.push_back(time_once([&] {
                hits = must(search_index(*workspace, query.text, std::nullopt, query.mode,
                                         query.depth, query.limit))
                           .size();
            }));
        }
        double p50 = percentile(samples, 0.5);
        double p95 = percentile(samples, 0.95);
        slowest_search =
            std::max(slowest_search, *std::max_element(samples.begin(), samples.end()));
        if (query.mode == SearchMode::Filename)
            name_p95 = std::max(name_p95, p95);
        std::printf("search %-20s \"%s\": p50 %.2f ms, p95 %.2f ms, %zu hits", query.label.c_str(),
                    query.text.c_str(), p50, p95, hits);
        if (query.mode == SearchMode::Content && have_rg &&
            query.text.find(' ') == std::string::npos) {
            double rg_ms = best_of(3, [&] { run_quietly({"rg", "-l", "-i", query.text, source}); });
            std::printf("; rg -l -i: %.1f ms (%.2fx faster at p95; target >= 10x)", rg_ms,
                        rg_ms / p95);
        }
        std::printf("\n");
    }
    std::printf("name search p95 (worst query): %.2f ms (target < 20 ms)\n", name_p95);
    std::printf(
        "slowest single search: %.1f ms (what a search holding the main connection's "
        "lock could delay other commands by)\n",
        slowest_search);

    auto bootstrap_samples = [&](int count) {
        std::vector<double> samples;
        for (int i = 0; i < count; ++i) {
            samples.push_back(time_once([&] { must(load_library(*workspace)); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return samples;
    };
    std::vector<double> quiet = bootstrap_samples(options.repeats * 2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> searchers;
    for (int t = 0; t < 3; ++t) {
        searchers.emplace_back([&, t] {
            while (!stop.load()) {
                const Query& query = queries[static_cast<size_t>(t * 3 + 6) % queries.size()];
                (void)search_index(*workspace, query.text, std::nullopt, query.mode, query.depth,
                                   query.limit);
            }
        });
    }
    std::vector<double> busy = bootstrap_samples(options.repeats * 2);
    stop.store(true);
    for (auto& searcher : searchers)
        searcher.join();
    double quiet_p50 = percentile(quiet, 0.5);
    double busy_max = *std::max_element(busy.begin(), busy.end());
    std::printf("bootstrap alone: p50 %.2f ms, p95 %.2f ms\n", quiet_p50, percentile(quiet, 0.95));
    std::printf(
        "bootstrap with 3 searches running: p50 %.2f ms, p95 %.2f ms, max %.2f ms "
        "(delay at worst %.2f ms; target <= 50 ms)\n",
        percentile(busy, 0.5), percentile(busy, 0.95), busy_max, busy_max - quiet_p50);

    workspace.reset();
    if (!options.keep && options.folder.empty())
        std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    return quillet::bench::run(quillet::bench::parse_options(argc, argv));
}
