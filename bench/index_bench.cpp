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
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>

#include "base/json_codec.h"
#include "bench_support.h"
#include "commands/index_commands.h"
#include "indexing/index_driver.h"
#include "indexing/search.h"
#include "records/library.h"
#include "runtime/reconciliation.h"
#include "runtime/runtime.h"
#include "synthetic_library.h"
#include "workspace/library.h"

extern char** environ;

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Files a run that reuses a library changes in turn, as many as the generator picks.
constexpr int SAMPLE_FILES = 16;

// Bytes read to push the tables out of the processor's caches: several times a large last-level
// cache.
constexpr size_t CACHE_SWEEP_BYTES = 256u << 20;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double time_once(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return millis_since(start);
}

// Reads a buffer larger than the processor's caches, so that what they held before is gone.
void sweep_caches() {
    static std::vector<uint64_t> buffer(CACHE_SWEEP_BYTES / sizeof(uint64_t), 1);
    static volatile uint64_t sink = 0;
    uint64_t sum = 0;
    for (size_t at = 0; at < buffer.size(); at += 8)  // a word of every 64-byte line
        sum += buffer[at];
    sink = sink + sum;
}

// The best of `repeats` runs: the figure least disturbed by the rest of the machine.
double best_of(int repeats, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, time_once(work));
    return best;
}

// Runs `work` in one of the program's lanes, as the program runs such steps, and waits for it.
void in_lane(runtime::BlockingLane lane, const std::function<void()>& work) {
    auto done = std::make_shared<std::promise<void>>();
    asio::post(runtime::Runtime::shared().lane_executor(lane), [&work, done] {
        work();
        done->set_value();
    });
    done->get_future().wait();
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
    int compare = 300;    // generated queries run through both search engines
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
        else if (key == "--compare")
            options.compare = std::stoi(value);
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

// The first `count` text files of a library already indexed, in the order of their rows, for a run
// that reuses the library and so has no list from the generator.
std::vector<std::string> indexed_text_files(WorkspaceState& workspace, int count) {
    auto database = must(lock_database(workspace));
    auto files = must(database->prepare(
        "SELECT p.path || '/' || c.path FROM file_contents c JOIN projects p ON p.id=c.project_id "
        "ORDER BY c.rowid LIMIT ?1"));
    must(files.bind_all(count));
    std::vector<std::string> paths;
    while (must(files.step()))
        paths.push_back(files.column_text(0));
    return paths;
}

struct Query {
    std::string label;
    std::string text;
    SearchMode mode = SearchMode::Filename;
    SearchDepth depth = SearchDepth::Unlimited;
    uint32_t limit = SEARCH_FILES_LIMIT;
    std::optional<std::string> project;  // none: every project
};

// Queues the search in the search lane, as a search command is queued, and waits for it: the
// milliseconds from the queueing to the search's end, with whatever the lane ran before it.
double search_in_lane(const std::shared_ptr<WorkspaceState>& workspace, const Query& query) {
    auto done = std::make_shared<std::promise<double>>();
    auto queued = Clock::now();
    asio::post(runtime::Runtime::shared().lane_executor(runtime::BlockingLane::Search),
               [workspace, &query, queued, done] {
                   must(search_index(*workspace, query.text, std::nullopt, query.mode, query.depth,
                                     query.limit));
                   done->set_value(millis_since(queued));
               });
    return done->get_future().get();
}

struct Comparison {
    size_t queries = 0;
    size_t hits = 0;
    size_t differences = 0;
};

// Queries of every kind the search meets: short and common, rare, non-ASCII, LIKE
// metacharacters, quotes, backslashes and slashes, several words; the same for one seed.
std::vector<Query> generated_queries(int count, uint64_t seed,
                                     const std::vector<std::string>& projects) {
    static const char* const FIXED[] = {"le",
                                        "sec",
                                        "se",
                                        "s",
                                        "1",
                                        "file1",
                                        "file12",
                                        ".md",
                                        "%",
                                        "_",
                                        "!",
                                        "0%_",
                                        "a_b",
                                        "a%",
                                        "!.md",
                                        "100%",
                                        "\"",
                                        "pl\"an",
                                        "\"project",
                                        "stra\u00dfe",
                                        "strasse",
                                        "SS",
                                        "\u00df",
                                        "\u03c3",
                                        "\u03a3\u039f\u03a3",
                                        "\u0130st",
                                        "i\u0307",
                                        "k",
                                        "\u212a",
                                        "kel",
                                        "caf\u00e9",
                                        "e\u0301",
                                        "docs/a",
                                        "Docs\\A",
                                        "sec1/sec",
                                        "sec3\\sec2",
                                        "awkward/",
                                        "/",
                                        "project plan",
                                        "A.md",
                                        "PLAN",
                                        "export",
                                        "image1",
                                        "index",
                                        "node",
                                        ".git",
                                        "project",
                                        "budget",
                                        "of",
                                        "the",
                                        "zephyrquill",
                                        "zephyr",
                                        "budget project",
                                        "meeting client",
                                        "report draft",
                                        "ka",
                                        "lo mi",
                                        "kalo",
                                        "nerta",
                                        "\u00e4rger",
                                        "x",
                                        "q"};
    static const char* const SYLLABLES[] = {"ka",  "lo", "mi",  "ner", "tas", "vo", "pri", "den",
                                            "sul", "fa", "ric", "ton", "bel", "mu", "gra", "el"};
    std::vector<std::string> texts(std::begin(FIXED), std::end(FIXED));
    uint64_t state = seed;
    auto next = [&] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    while (texts.size() < static_cast<size_t>(std::max(count, 0)) / 3 + std::size(FIXED)) {
        // Pieces of names that exist, and words of the text's syllables.
        std::string name = "file" + std::to_string(next() % 100'000) + ".md";
        size_t start = next() % name.size();
        texts.push_back(name.substr(start, 1 + next() % 6));
        texts.push_back(std::string(SYLLABLES[next() % std::size(SYLLABLES)]) +
                        SYLLABLES[next() % std::size(SYLLABLES)]);
    }
    std::vector<Query> queries;
    for (size_t i = 0; queries.size() < static_cast<size_t>(count); ++i) {
        const std::string& text = texts[i % texts.size()];
        Query query{"", text, SearchMode::Filename};
        switch ((i / texts.size() + i) % 4) {
            case 1:
                query.mode = SearchMode::Folder;
                query.depth = SearchDepth::TopLevels;
                query.limit = SEARCH_FOLDERS_LIMIT;
                break;
            case 2:
                query.mode = SearchMode::Content;
                break;
            case 3:
                query.mode = i % 2 == 0 ? SearchMode::Content : SearchMode::Folder;
                break;
            default:
                break;
        }
        // Some searches within one project.
        if (next() % 4 == 0 && !projects.empty())
            query.project = projects[next() % projects.size()];
        queries.push_back(std::move(query));
    }
    return queries;
}

// Runs every generated query through both engines and counts the queries whose hits differ.
Comparison compare_engines(WorkspaceState& workspace, int count, uint64_t seed,
                           const std::vector<std::string>& projects) {
    Comparison comparison;
    for (const auto& query : generated_queries(count, seed, projects)) {
        const std::optional<std::string>& project = query.project;
        auto tables = search_index_by(SearchEngine::Tables, workspace, query.text, project,
                                      query.mode, query.depth, query.limit);
        auto statements = search_index_by(SearchEngine::Statements, workspace, query.text, project,
                                          query.mode, query.depth, query.limit);
        ++comparison.queries;
        bool same = tables && statements
                        ? *tables == *statements
                        : !tables && !statements && tables.error() == statements.error();
        if (statements)
            comparison.hits += statements->size();
        if (!same) {
            ++comparison.differences;
            std::printf("DIFFERENT: \"%s\" mode %s project %s\n", query.text.c_str(),
                        std::string(json::enum_name(query.mode)).c_str(),
                        project.value_or("-").c_str());
        }
    }
    std::printf("tables vs statements: %zu queries, %zu hits, %zu differences\n",
                comparison.queries, comparison.hits, comparison.differences);
    return comparison;
}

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
    else
        library.sample_files = indexed_text_files(*workspace, SAMPLE_FILES);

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

    // The first search reads the in-memory tables; later ones reuse them until a commit.
    double first_search = time_once([&] {
        must(search_index(*workspace, "warm", std::nullopt, SearchMode::Filename,
                          SearchDepth::Unlimited, SEARCH_FILES_LIMIT));
    });
    double table_mb = static_cast<double>(must(search_memory_bytes(*workspace))) / 1e6;
    std::printf("search tables: read in %.0f ms (first search), %.1f MB in memory\n", first_search,
                table_mb);

    struct Timed {
        double tables_p95 = 0;
        double statements_p95 = 0;
        double rg_ms = 0;
    };
    std::vector<Timed> timed(queries.size());
    double slowest_search = 0;
    double name_p95 = 0;
    for (size_t q = 0; q < queries.size(); ++q) {
        const Query& query = queries[q];
        auto samples_of = [&](SearchEngine engine, int repeats, size_t& hits) {
            std::vector<double> samples;
            for (int i = 0; i < repeats; ++i) {
                samples.push_back(time_once([&] {
                    hits = must(search_index_by(engine, *workspace, query.text, std::nullopt,
                                                query.mode, query.depth, query.limit))
                               .size();
                }));
            }
            return samples;
        };
        size_t hits = 0;
        size_t statement_hits = 0;
        std::vector<double> samples = samples_of(SearchEngine::Tables, options.repeats, hits);
        // The statements alone, fewer times: the figure the tables are measured against.
        std::vector<double> statements =
            samples_of(SearchEngine::Statements, std::max(3, options.repeats / 5), statement_hits);
        double p50 = percentile(samples, 0.5);
        double p95 = percentile(samples, 0.95);
        timed[q].tables_p95 = p95;
        timed[q].statements_p95 = percentile(statements, 0.95);
        slowest_search =
            std::max(slowest_search, *std::max_element(samples.begin(), samples.end()));
        if (query.mode == SearchMode::Filename)
            name_p95 = std::max(name_p95, p95);
        std::printf(
            "search %-20s \"%s\": p50 %.2f ms, p95 %.2f ms, %zu hits; statements p95 %.1f ms "
            "(%.0fx)",
            query.label.c_str(), query.text.c_str(), p50, p95, hits, timed[q].statements_p95,
            timed[q].statements_p95 / p95);
        if (query.mode == SearchMode::Content && have_rg &&
            query.text.find(' ') == std::string::npos) {
            timed[q].rg_ms =
                best_of(3, [&] { run_quietly({"rg", "-l", "-i", query.text, source}); });
            std::printf("; rg -l -i: %.1f ms (%.2fx faster at p95)", timed[q].rg_ms,
                        timed[q].rg_ms / p95);
        }
        std::printf("\n");
    }
    std::printf("name search p95 (worst query): %.2f ms (target < 20 ms)\n", name_p95);

    Comparison comparison =
        compare_engines(*workspace, options.compare, options.shape.seed, library.project_names);
    std::printf(
        "slowest single search: %.1f ms (what a search holding the main connection's "
        "lock could delay other commands by)\n",
        slowest_search);

    // The first search after each kind of change, timed two ways. Stepped: the bench runs the
    // search lane's step to its end (the one the program queues when the pass ends), then times
    // the search, which so meets only what the step left to it. Queued: the pass runs as the
    // program runs it, queueing the step in the search lane, and the search is queued in that lane
    // the moment the pass ends, as a search command that arrives then is: it waits for the step,
    // which is what a user meets. Every figure is given beside its query's warm p95. The stepped
    // rounds take the queries in turn, name and content alternating, on from kind to kind; each
    // round also times one queued name query and one queued content query, each in turn too.
    struct Queued {
        std::vector<double> ms;  // one sample per round
        double worst_ratio = 0;
        double warm_low = 1e300;  // the lowest and highest warm p95 of the queries timed
        double warm_high = 0;
    };
    struct Upkeep {
        std::string label;
        std::vector<double> first;  // one sample per round
        Comparison comparison;
        double worst_ratio = 0;
        double worst_to_swept = 0;  // the first search against the same one after a cache sweep
        Queued queued_name;
        Queued queued_content;
    };
    std::vector<size_t> name_queries;
    std::vector<size_t> content_queries;
    for (size_t q = 0; q < queries.size(); ++q)
        (queries[q].mode == SearchMode::Content ? content_queries : name_queries).push_back(q);
    std::vector<size_t> alternating;
    for (size_t i = 0; i < std::max(name_queries.size(), content_queries.size()); ++i) {
        if (i < name_queries.size())
            alternating.push_back(name_queries[i]);
        if (i < content_queries.size())
            alternating.push_back(content_queries[i]);
    }
    size_t stepped_turn = 0;
    size_t name_turn = 0;
    size_t content_turn = 0;
    auto in_turn = [](const std::vector<size_t>& order, size_t& turn) {
        return order[turn++ % order.size()];
    };

    std::vector<Upkeep> upkeeps;
    int rounds = std::max(3, options.repeats / 4);
    auto time_first_search = [&](Upkeep& upkeep, int round, size_t q) {
        const Query& query = queries[q];
        double ms = time_once([&] {
            must(search_index(*workspace, query.text, std::nullopt, query.mode, query.depth,
                              query.limit));
        });
        upkeep.first.push_back(ms);
        upkeep.worst_ratio = std::max(upkeep.worst_ratio, ms / std::max(timed[q].tables_p95, 1e-3));
        // The same query once more: what the first search paid for the change, and what the
        // machine's load alone did to one sample.
        auto search_again = [&] {
            return time_once([&] {
                must(search_index(*workspace, query.text, std::nullopt, query.mode, query.depth,
                                  query.limit));
            });
        };
        double again = search_again();
        // And once more after the processor's caches were filled with other data, as the lane's
        // step (which goes through all of the tables) leaves them: what a first search costs with
        // nothing changed.
        sweep_caches();
        double swept = search_again();
        upkeep.worst_to_swept = std::max(upkeep.worst_to_swept, ms / std::max(swept, 1e-3));
        std::printf(
            "  round %d, %s \"%s\": first %.2f ms, again %.2f ms, after a cache sweep %.2f ms, "
            "warm p95 %.2f ms\n",
            round, query.label.c_str(), query.text.c_str(), ms, again, swept, timed[q].tables_p95);
    };
    auto time_queued_search = [&](Queued& queued, int round, size_t q) {
        const Query& query = queries[q];
        double ms = search_in_lane(workspace, query);
        double warm = timed[q].tables_p95;
        queued.ms.push_back(ms);
        queued.worst_ratio = std::max(queued.worst_ratio, ms / std::max(warm, 1e-3));
        queued.warm_low = std::min(queued.warm_low, warm);
        queued.warm_high = std::max(queued.warm_high, warm);
        std::printf("  round %d, queued as the pass ended, %s \"%s\": %.2f ms, warm p95 %.2f ms\n",
                    round, query.label.c_str(), query.text.c_str(), ms, warm);
    };
    auto search_past_change = [&] {
        must(search_index(*workspace, queries.front().text, std::nullopt, queries.front().mode,
                          queries.front().depth, queries.front().limit));
    };
    auto print_queued = [&](const char* what, const Queued& queued) {
        std::printf(
            "== search queued as the pass ends after %s, %s: p50 %.2f ms, max %.2f ms, worst "
            "%.2fx its query's warm p95 (warm p95 %.2f to %.2f ms) ==\n",
            upkeeps.back().label.c_str(), what, percentile(queued.ms, 0.5),
            *std::max_element(queued.ms.begin(), queued.ms.end()), queued.worst_ratio,
            queued.warm_low, queued.warm_high);
    };
    auto finish_kind = [&](Upkeep& upkeep) {
        SearchTablesUpkeep counts = must(search_tables_upkeep(*workspace));
        std::printf(
            "== first search after %s (%d rounds): p50 %.2f ms, max %.2f ms, worst %.2fx its "
            "query's warm p95 and %.2fx the same search after a cache sweep; tables read in full "
            "%llu times, brought up %llu times ==\n",
            upkeep.label.c_str(), rounds, percentile(upkeep.first, 0.5),
            *std::max_element(upkeep.first.begin(), upkeep.first.end()), upkeep.worst_ratio,
            upkeep.worst_to_swept, static_cast<unsigned long long>(counts.full_reads),
            static_cast<unsigned long long>(counts.updates));
        upkeep.comparison =
            compare_engines(*workspace, std::max(30, options.compare / 3),
                            options.shape.seed + upkeeps.size() + 1, library.project_names);
        upkeeps.push_back(std::move(upkeep));
        print_queued("name queries", upkeeps.back().queued_name);
        print_queued("content queries", upkeeps.back().queued_content);
    };
    auto index_pass = [&](const std::optional<std::string>& filter, IndexForce force) {
        must(refresh_index(*workspace, filter, force));
    };
    // A pass as the program runs it after a change: the reconciliation loop's, in the index lane.
    // It queues the search lane's step when it ends, after start-up's first pass and after a pass
    // that recorded changes for the tables.
    auto program_pass = [&] {
        runtime::ReconcileFlags flags{std::make_shared<std::atomic<bool>>(true),
                                      std::make_shared<std::atomic<bool>>(false),
                                      std::make_shared<std::atomic<bool>>(false)};
        in_lane(runtime::BlockingLane::Index,
                [&] { runtime::run_reconciliation_loop(workspace, flags, runtime::AppHandle()); });
    };

    // The step the program runs in the search lane: after start-up's first pass and after a
    // project was cleared or reindexed (the tables built before the user's first search), and
    // after a pass that recorded changes for the tables.
    auto lane_step = [&](std::vector<double>* times) {
        double ms = time_once([&] { must(prepare_search_tables(*workspace->search)); });
        if (times != nullptr)
            times->push_back(ms);
    };
    std::vector<double> prepared;
    auto prepare_tables = [&] { lane_step(&prepared); };
    std::vector<double> brought_up;
    auto after_pass = [&](bool counted = true) {
        if (workspace->search->changes_pending.exchange(false))
            lane_step(counted ? &brought_up : nullptr);
    };
    auto print_lane_steps = [&](const std::string& what, std::vector<double>& times) {
        if (times.empty())
            return;
        std::printf("tables %s: p50 %.1f ms, max %.1f ms\n", what.c_str(), percentile(times, 0.5),
                    *std::max_element(times.begin(), times.end()));
        times.clear();
    };
    // Each round: the change made and stepped, then made and queued twice, once for a name query
    // and once for a content query.
    auto run_kind = [&](Upkeep upkeep, const std::function<void()>& stepped,
                        const std::function<void()>& queued) {
        for (int round = 0; round < rounds; ++round) {
            stepped();
            time_first_search(upkeep, round, in_turn(alternating, stepped_turn));
            queued();
            time_queued_search(upkeep.queued_name, round, in_turn(name_queries, name_turn));
            queued();
            time_queued_search(upkeep.queued_content, round,
                               in_turn(content_queries, content_turn));
        }
        return upkeep;
    };
    {
        // Start-up: the workspace opened again, its first pass and the tables' preparation.
        auto reopen = [&] {
            workspace.reset();
            workspace = must(open_workspace(data));
        };
        Upkeep upkeep = run_kind(
            Upkeep{"start-up"},
            [&] {
                reopen();
                index_pass(std::nullopt, IndexForce::Incremental);
                prepare_tables();
            },
            [&] {
                reopen();
                program_pass();
            });
        print_lane_steps("built in the search lane after start-up", prepared);
        finish_kind(upkeep);
    }
    if (!library.sample_files.empty()) {
        size_t changed = 0;
        auto change_one_file = [&] {
            std::ofstream(library.sample_files[changed % library.sample_files.size()],
                          std::ios::app)
                << "\nanother line " << changed << "\n";
            ++changed;
        };
        Upkeep upkeep = run_kind(
            Upkeep{"a pass that changed one file"},
            [&] {
                change_one_file();
                index_pass(std::nullopt, IndexForce::Incremental);
                after_pass();
            },
            [&] {
                change_one_file();
                program_pass();
            });
        print_lane_steps("brought up in the search lane after " + upkeep.label, brought_up);
        finish_kind(upkeep);
    }
    if (!library.project_names.empty()) {
        // The folder's arrival is searched past first, so that the timed search meets its removal.
        std::string project_folder = source + "/" + library.project_names.front();
        size_t folders = 0;
        auto add_folder = [&] {
            std::string bulk = project_folder + "/bulk-" + std::to_string(folders++);
            std::filesystem::create_directories(bulk);
            for (int i = 0; i < 1000; ++i)
                std::ofstream(bulk + "/note" + std::to_string(i) + ".txt")
                    << "bulk note " << i << " " << COMMON_WORD << "\n";
            return bulk;
        };
        Upkeep upkeep = run_kind(
            Upkeep{"a pass that removed a folder of 1,000 files"},
            [&] {
                std::string bulk = add_folder();
                index_pass(std::nullopt, IndexForce::Incremental);
                after_pass(false);
                search_past_change();
                std::filesystem::remove_all(bulk);
                index_pass(std::nullopt, IndexForce::Incremental);
                after_pass();
            },
            [&] {
                std::string bulk = add_folder();
                program_pass();
                (void)search_in_lane(workspace, queries.front());
                std::filesystem::remove_all(bulk);
                program_pass();
            });
        print_lane_steps("brought up in the search lane after " + upkeep.label, brought_up);
        finish_kind(upkeep);

        // The commands' own steps: each queues the search lane's step when it ends.
        ProjectId project{library.project_names.back()};
        Upkeep cleared = run_kind(
            Upkeep{"a project cleared and reindexed"},
            [&] {
                must(clear_project_index_data(*workspace, project.value));
                prepare_tables();
                index_pass(project.value, IndexForce::Full);
                prepare_tables();
            },
            [&] {
                in_lane(runtime::BlockingLane::Index,
                        [&] { must(commands::clear_project_index(*workspace, project)); });
                in_lane(runtime::BlockingLane::Index,
                        [&] { must(commands::reindex_project(*workspace, project)); });
            });
        print_lane_steps("brought up in the search lane after a clear and after a reindex",
                         prepared);
        finish_kind(cleared);
    }
    double upkept_mb = static_cast<double>(must(search_memory_bytes(*workspace))) / 1e6;
    std::printf("search tables after the changes: %.1f MB (%.1f MB when first read)\n", upkept_mb,
                table_mb);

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

    std::printf("\n| Query | p95 | statements p95 | Target | |\n|---|---|---|---|---|\n");
    auto row = [](const std::string& what, const std::string& figure, const std::string& before,
                  const std::string& target, bool pass) {
        std::printf("| %s | %s | %s | %s | %s |\n", what.c_str(), figure.c_str(), before.c_str(),
                    target.c_str(), pass ? "pass" : "FAIL");
    };
    auto ms = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f ms", value);
        return std::string(text);
    };
    auto find = [&](const std::string& label) -> size_t {
        for (size_t q = 0; q < queries.size(); ++q)
            if (queries[q].label == label)
                return q;
        return 0;
    };
    for (const char* label : {"name 2 chars", "name 3 chars common", "folder 2 chars"}) {
        const Timed& t = timed[find(label)];
        row(std::string(label) + " \"" + queries[find(label)].text + "\"", ms(t.tables_p95),
            ms(t.statements_p95), "< 20 ms", t.tables_p95 < 20);
    }
    for (const char* label :
         {"content common", "content 2 chars", "content two words", "content rare"}) {
        size_t q = find(label);
        const Timed& t = timed[q];
        std::string figure = ms(t.tables_p95);
        std::string target;
        bool pass = true;
        if (t.rg_ms > 0) {
            char ratio[48];
            std::snprintf(ratio, sizeof ratio, " (%.1fx faster than rg -l -i)",
                          t.rg_ms / t.tables_p95);
            figure += ratio;
            target = ">= 10x rg -l -i";
            pass = t.rg_ms / t.tables_p95 >= 10;
        }
        if (std::string(label) == "content common" || std::string(label) == "content two words") {
            target += target.empty() ? "< 60 ms" : ", < 60 ms";
            pass = pass && t.tables_p95 < 60;
        }
        row(std::string(label) + " \"" + queries[q].text + "\"", figure, ms(t.statements_p95),
            target.empty() ? "(no rg: not judged)" : target, pass);
    }
    char memory[32];
    std::snprintf(memory, sizeof memory, "%.1f MB", table_mb);
    row("search tables in memory", memory, "-", "< 30 MB", table_mb < 30);
    row("bootstrap with 3 searches running (max)", ms(busy_max), ms(quiet_p50) + " alone (p50)",
        "< 50 ms", busy_max < 50);
    char noop[48];
    std::snprintf(noop, sizeof noop, "%.2fx the bare walk", noop_ms / walk_ms);
    row("no-op pass", noop, "-", "<= 2x", noop_ms / walk_ms <= 2);
    char compared[96];
    std::snprintf(compared, sizeof compared, "%zu differences in %zu queries (%zu hits)",
                  comparison.differences, comparison.queries, comparison.hits);
    row("tables vs statements", compared, "-", "0 differences", comparison.differences == 0);

    for (const Upkeep& upkeep : upkeeps) {
        char figure[128];
        std::snprintf(figure, sizeof figure,
                      "worst query %.2fx its warm p95 (%.2fx its search after a cache sweep)",
                      upkeep.worst_ratio, upkeep.worst_to_swept);
        row("first search after " + upkeep.label, figure, "-", "<= 2x warm p95",
            upkeep.worst_ratio <= 2);
        for (const auto& [kind, queued] : {std::pair{"name", &upkeep.queued_name},
                                           std::pair{"content", &upkeep.queued_content}}) {
            char waited[128];
            std::snprintf(waited, sizeof waited, "p50 %s, max %s, worst %.1fx its warm p95",
                          ms(percentile(queued->ms, 0.5)).c_str(),
                          ms(*std::max_element(queued->ms.begin(), queued->ms.end())).c_str(),
                          queued->worst_ratio);
            std::printf(
                "| search queued as the pass ends after %s, %s queries | %s | warm p95 "
                "%s to %s | (not judged) | |\n",
                upkeep.label.c_str(), kind, waited, ms(queued->warm_low).c_str(),
                ms(queued->warm_high).c_str());
        }
        char compared_after[96];
        std::snprintf(compared_after, sizeof compared_after,
                      "%zu differences in %zu queries (%zu hits)", upkeep.comparison.differences,
                      upkeep.comparison.queries, upkeep.comparison.hits);
        row("tables vs statements after " + upkeep.label, compared_after, "-", "0 differences",
            upkeep.comparison.differences == 0);
    }
    char upkept[48];
    std::snprintf(upkept, sizeof upkept, "%.1f MB", upkept_mb);
    row("search tables after the changes", upkept, memory, "< 30 MB", upkept_mb < 30);

    workspace.reset();
    if (!options.keep && options.folder.empty())
        std::filesystem::remove_all(folder);
    size_t differences = comparison.differences;
    for (const Upkeep& upkeep : upkeeps)
        differences += upkeep.comparison.differences;
    return differences == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    // One line at a time, so a long run shows its progress in a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = quillet::bench::run(quillet::bench::parse_options(argc, argv));
    quillet::runtime::Runtime::shared().shutdown();
    return status;
}
