// The upkeep benchmark: what the back end costs while nothing changes, and what repeated
// re-indexing leaves behind. Two runs (--run idle, --run growth; both by default):
// - idle: a library of many projects, indexed once, then reconciliation cycles (a source scan
//   and an incremental pass, as the worker runs them every scanIntervalSeconds) back to back
//   with the twelve library snapshots the page asks for per minute; prints the CPU seconds,
//   bytes and write calls of each cycle, the write-ahead log and the resident size; then the
//   passes' CPU with the search's tables held and dropped, in turn.
// - growth: the 100,000-file library, rebuilt (forced full passes) again and again and then
//   searched, each step where the program runs it; prints the database, log and full-text sizes
//   and the resident size after each step, and the size of the tables the search keeps.
// Targets are marked PASS or FAIL. Only this process is measured: the page's own cost is not.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ai/key_flags.h"
#include "ai/memory_keyring.h"
#include "base/hash.h"
#include "base/json_codec.h"
#include "base/process_memory.h"
#include "bench_support.h"
#include "indexing/index_driver.h"
#include "indexing/search.h"
#include "records/library.h"
#include "runtime/runtime.h"
#include "synthetic_library.h"
#include "workspace/library.h"
#include "workspace/sources.h"

namespace quillet::bench {
namespace {

struct Options {
    std::string run = "both";
    uint32_t idle_projects = 1000;
    uint64_t idle_files = 20'000;
    int cycles = 5;
    uint64_t growth_files = 100'000;
    uint32_t growth_projects = 8;
    int rebuilds = 10;
    int searches = 1000;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--run")
            options.run = value;
        else if (key == "--idle-projects")
            options.idle_projects = static_cast<uint32_t>(std::stoul(value));
        else if (key == "--idle-files")
            options.idle_files = std::stoull(value);
        else if (key == "--cycles")
            options.cycles = std::stoi(value);
        else if (key == "--growth-files")
            options.growth_files = std::stoull(value);
        else if (key == "--growth-projects")
            options.growth_projects = static_cast<uint32_t>(std::stoul(value));
        else if (key == "--rebuilds")
            options.rebuilds = std::stoi(value);
        else if (key == "--searches")
            options.searches = std::stoi(value);
    }
    return options;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One field of a /proc/self file ("VmRSS:", "wchar:", ...), as a number.
uint64_t proc_field(const char* file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field))
            return std::stoull(line.substr(field.size()));
    }
    return 0;
}

double rss_mb() {
    return static_cast<double>(proc_field("/proc/self/status", "VmRSS:")) / 1024.0;
}

// Bytes handed to write calls, and the number of those calls.
struct Writes {
    uint64_t bytes = 0;
    uint64_t calls = 0;
};

Writes writes_so_far() {
    return {proc_field("/proc/self/io", "wchar:"), proc_field("/proc/self/io", "syscw:")};
}

double file_mb(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size) / 1e6;
}

const char* mark(bool passed) {
    return passed ? "PASS" : "FAIL";
}

// Runs `work` where the program runs such steps (the blocking pool or one of its lanes) and
// waits for it.
void on_pool(const std::function<void()>& work,
             runtime::BlockingLane lane = runtime::BlockingLane::Shared) {
    std::promise<void> done;
    asio::post(runtime::Runtime::shared().lane_executor(lane), [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// A workspace over a generated library whose source is registered and scanned.
struct Bench {
    std::string folder;
    GeneratedLibrary library;
    std::shared_ptr<WorkspaceState> workspace;

    std::filesystem::path database() const { return folder + "/data/workspace.sqlite3"; }
    std::filesystem::path wal() const { return folder + "/data/workspace.sqlite3-wal"; }
};

Bench make_bench(const LibraryShape& shape) {
    Bench bench;
    char pattern[] = "/tmp/quillet-upkeep-XXXXXX";
    bench.folder = mkdtemp(pattern);
    bench.library = generate_library(bench.folder + "/library", shape);
    bench.workspace = must(open_workspace(bench.folder + "/data"));
    {
        auto database = must(lock_database(*bench.workspace));
        Source source{"source", bench.library.source, "library", true, true};
        auto added = database->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,1)",
                                   source.id, source.path, json::write_json(source));
        if (!added)
            fail_with(added.error());
    }
    must(reconcile_library(*bench.workspace));
    std::printf("library: %llu files in %u projects, %.1f MB at %s\n",
                static_cast<unsigned long long>(shape.files), shape.projects,
                static_cast<double>(bench.library.bytes) / 1e6, bench.library.source.c_str());
    return bench;
}

void drop_bench(Bench& bench) {
    bench.workspace.reset();
    std::filesystem::remove_all(bench.folder);
}

// The folder listings the passes keep (read between passes, when no pass holds them).
void print_kept_listings(WorkspaceState& workspace) {
    const FolderListingCache& listings = workspace.folder_listings;
    std::printf("kept folder listings: %zu folders, %.1f MB counted\n", listings.folders(),
                static_cast<double>(listings.bytes()) / 1e6);
}

// One reconciliation cycle as the worker runs it: a source scan, then an incremental pass.
void reconciliation_cycle(Bench& bench) {
    on_pool(
        [&] {
            must(reconcile_library(*bench.workspace));
            must(refresh_index(*bench.workspace, std::nullopt, IndexForce::Incremental));
        },
        runtime::BlockingLane::Index);
}

// Pairs of idle runs with and without the search's tables, and cycles in each run.
constexpr int IDLE_PAIRS = 6;
constexpr int IDLE_PAIR_CYCLES = 3;

void idle_run(const Options& options) {
    std::printf("== idle: %u projects, %d reconciliation cycles ==\n", options.idle_projects,
                options.cycles);
    Bench bench = make_bench({.files = options.idle_files, .projects = options.idle_projects});
    MemoryKeyring keyring;
    on_pool([&] { must(refresh_index(*bench.workspace, std::nullopt, IndexForce::Incremental)); },
            runtime::BlockingLane::Index);
    // After start-up's first pass the program builds the search's tables in the search lane; the
    // cycles below keep the recorded changes for them, as the program does.
    on_pool([&] { must(prepare_search_tables(*bench.workspace->search)); },
            runtime::BlockingLane::Search);
    std::printf("first pass done: database %.1f MB, log %.2f MB, RSS %.1f MB\n",
                file_mb(bench.database()), file_mb(bench.wal()), rss_mb());
    print_kept_listings(*bench.workspace);

    double rss_before = rss_mb();
    double worst_cpu = 0;
    double total_cpu = 0;
    uint64_t worst_bytes = 0;
    double worst_wal = 0;
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        double cpu = cpu_seconds();
        Writes writes = writes_so_far();
        reconciliation_cycle(bench);
        Writes after_pass = writes_so_far();
        double pass_cpu = cpu_seconds() - cpu;
        // The page's five-second refresh, twelve times a minute: the snapshot, its JSON text and
        // the tag that lets an unchanged answer cross as the tag alone.
        for (int poll = 0; poll < 12; ++poll)
            on_pool([&] {
                LibrarySnapshot snapshot =
                    refresh_snapshot_key_flags(must(load_library(*bench.workspace)), keyring);
                (void)sha256_hex(json::write_json(snapshot));
            });
        double cycle_cpu = cpu_seconds() - cpu;
        uint64_t bytes = after_pass.bytes - writes.bytes;
        double wal = file_mb(bench.wal());
        std::printf(
            "cycle %d: CPU %.3f s (pass %.3f s, 12 snapshots %.3f s); written %llu bytes in %llu "
            "write calls; log %.2f MB; RSS %.1f MB\n",
            cycle, cycle_cpu, pass_cpu, cycle_cpu - pass_cpu,
            static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(after_pass.calls - writes.calls), wal, rss_mb());
        worst_cpu = std::max(worst_cpu, cycle_cpu);
        total_cpu += cycle_cpu;
        worst_bytes = std::max(worst_bytes, bytes);
        worst_wal = std::max(worst_wal, wal);
    }
    double share = total_cpu / options.cycles / 60.0 * 100.0;
    std::printf("back end at the default 60 s interval: %.2f %% of a core (target < 1 %%): %s\n",
                share, mark(share < 1.0));
    // A quiet pass still stores each project's statistics record (its lastIndexed), once in the
    // log and once more when the log is checkpointed: about 1.4 KB per project.
    double per_project = static_cast<double>(worst_bytes) / options.idle_projects;
    std::printf(
        "most written by one cycle: %.1f KB, %.2f KB per project (target: the statistics records "
        "only, < 2 KB per project): %s\n",
        static_cast<double>(worst_bytes) / 1e3, per_project / 1e3, mark(per_project < 2'000));
    std::printf("largest log after a cycle: %.2f MB (target 0): %s\n", worst_wal,
                mark(worst_wal == 0.0));
    std::printf("RSS before/after the cycles: %.1f / %.1f MB\n", rss_before, rss_mb());

    // The same cycles with the search's tables held (as from start-up on) and with them dropped,
    // in turn, so that the machine's drift falls on both alike: holding the tables must not make
    // the quiet passes dearer.
    auto pass_cpu = [&] {
        double cpu = cpu_seconds();
        for (int cycle = 0; cycle < IDLE_PAIR_CYCLES; ++cycle)
            reconciliation_cycle(bench);
        return (cpu_seconds() - cpu) / IDLE_PAIR_CYCLES;
    };
    std::vector<double> ratios;
    for (int pair = 1; pair <= IDLE_PAIRS; ++pair) {
        on_pool([&] { must(prepare_search_tables(*bench.workspace->search)); },
                runtime::BlockingLane::Search);
        double held = pass_cpu();
        on_pool(
            [&] {
                SearchShelf& shelf = *bench.workspace->search;
                auto guard = must(shelf.lock.lock());
                shelf.memory.reset();
                release_free_memory();
            },
            runtime::BlockingLane::Search);
        double dropped = pass_cpu();
        ratios.push_back(held / dropped);
        std::printf("pair %d: CPU per cycle %.3f s with the tables held, %.3f s without\n", pair,
                    held, dropped);
    }
    double ratio = percentile(ratios, 0.5);
    std::printf(
        "quiet pass with the search's tables held: %.3fx its CPU without them, median of %d pairs "
        "(target <= 1.05): %s\n",
        ratio, IDLE_PAIRS, mark(ratio <= 1.05));
    drop_bench(bench);
}

int64_t fulltext_bytes(WorkspaceState& workspace) {
    auto database = must(lock_database(workspace));
    return must(database->query_int64(
        "SELECT (SELECT COALESCE(SUM(LENGTH(block)),0) FROM file_text_data)+(SELECT "
        "COALESCE(SUM(LENGTH(block)),0) FROM file_names_data)"));
}

void growth_run(const Options& options) {
    std::printf("== growth: %d rebuilds, %d searches ==\n", options.rebuilds, options.searches);
    Bench bench = make_bench({.files = options.growth_files, .projects = options.growth_projects});
    on_pool([&] { must(refresh_index(*bench.workspace, std::nullopt, IndexForce::Full)); },
            runtime::BlockingLane::Index);
    double fresh_db = file_mb(bench.database());
    double first_rss = rss_mb();
    std::printf("first pass: database %.1f MB, log %.2f MB, full-text %.1f MB, RSS %.1f MB\n",
                fresh_db, file_mb(bench.wal()), fulltext_bytes(*bench.workspace) / 1e6, first_rss);
    print_kept_listings(*bench.workspace);

    double largest_db = fresh_db;
    double largest_rss = first_rss;
    for (int rebuild = 1; rebuild <= options.rebuilds; ++rebuild) {
        on_pool([&] { must(refresh_index(*bench.workspace, std::nullopt, IndexForce::Full)); },
                runtime::BlockingLane::Index);
        double db = file_mb(bench.database());
        double rss = rss_mb();
        std::printf("rebuild %d: database %.1f MB, log %.2f MB, full-text %.1f MB, RSS %.1f MB\n",
                    rebuild, db, file_mb(bench.wal()), fulltext_bytes(*bench.workspace) / 1e6, rss);
        largest_db = std::max(largest_db, db);
        largest_rss = std::max(largest_rss, rss);
    }

    // Searches in their lane, as the page's commands arrive, in two bursts: a resident
    // size that is bounded stays where the first burst left it.
    const std::vector<std::pair<std::string, SearchMode>> queries = {
        {RARE_WORD, SearchMode::Content},        {COMMON_WORD, SearchMode::Content},
        {"file12", SearchMode::Filename},        {"sec3", SearchMode::Folder},
        {"budget project", SearchMode::Content},
    };
    std::atomic<int> failures{0};
    auto lane = runtime::Runtime::shared().lane_executor(runtime::BlockingLane::Search);
    auto burst = [&](int from, int to) {
        std::vector<std::future<void>> running;
        for (int i = from; i < to; ++i) {
            auto done = std::make_shared<std::promise<void>>();
            running.push_back(done->get_future());
            const auto& query = queries[static_cast<size_t>(i) % queries.size()];
            asio::post(lane, [&, done, query] {
                bool folders = query.second == SearchMode::Folder;
                if (!search_index(*bench.workspace, query.first, std::nullopt, query.second,
                                  folders ? SearchDepth::TopLevels : SearchDepth::Unlimited,
                                  folders ? SEARCH_FOLDERS_LIMIT : SEARCH_FILES_LIMIT))
                    failures += 1;
                done->set_value();
            });
        }
        for (auto& search : running)
            search.wait();
    };
    int half = options.searches / 2;
    burst(0, half);
    double half_rss = rss_mb();
    burst(half, options.searches);
    double rss = rss_mb();
    double largest_pass_rss = largest_rss;
    largest_rss = std::max({largest_rss, half_rss, rss});
    std::printf("after %d searches: RSS %.1f MB; after %d (%d failed): RSS %.1f MB\n", half,
                half_rss, options.searches, failures.load(), rss);
    // The search keeps its tables of names and contents from the first search on; their size
    // follows the library, not the number of passes or searches.
    double tables = static_cast<double>(must(search_memory_bytes(*bench.workspace))) / 1e6;
    std::printf("kept search tables: %.1f MB\n", tables);
    release_free_memory();
    std::printf("after handing free memory back (malloc_trim): RSS %.1f MB\n", rss_mb());
    {
        auto database = must(lock_database(*bench.workspace));
        int64_t free_pages = must(database->query_int64("PRAGMA freelist_count"));
        int64_t page_size = must(database->query_int64("PRAGMA page_size"));
        std::printf("free pages in the database file: %.1f MB (reused by later writes)\n",
                    static_cast<double>(free_pages * page_size) / 1e6);
    }
    std::printf("largest database: %.1f MB = %.2fx the first pass (target <= 1.2x): %s\n",
                largest_db, largest_db / fresh_db, mark(largest_db <= 1.2 * fresh_db));
    std::printf("largest RSS: %.1f MB = %.2fx the first pass (target <= 1.2x): %s\n", largest_rss,
                largest_rss / first_rss, mark(largest_rss <= 1.2 * first_rss));
    double beside_tables = std::max(largest_pass_rss, std::max(half_rss, rss) - tables);
    std::printf("largest RSS less the kept search tables: %.1f MB = %.2fx the first pass: %s\n",
                beside_tables, beside_tables / first_rss, mark(beside_tables <= 1.2 * first_rss));
    drop_bench(bench);
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    // One line at a time, so a long run shows its progress.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // As the program does at start-up, before the pools start.
    quillet::limit_malloc_arenas();
    auto options = quillet::bench::parse_options(argc, argv);
    if (const char* arenas = std::getenv("MALLOC_ARENA_MAX"))
        std::printf("allocator arenas: %s\n", arenas);
    else
        std::printf("allocator arenas: %d (the program's limit)\n", quillet::PROCESS_MALLOC_ARENAS);
    if (options.run == "idle" || options.run == "both")
        quillet::bench::idle_run(options);
    if (options.run == "growth" || options.run == "both")
        quillet::bench::growth_run(options);
    quillet::runtime::Runtime::shared().shutdown();
    return 0;
}
