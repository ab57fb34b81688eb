// The workspace reference benchmark: the global assistant's reference with overview documents
// and excerpts for a prompt of six common words, over the synthetic library, beside the six bare
// index searches it runs. The reference adds the catalog, the overview reads, the exclusion
// checks and up to 30 document reads to those searches; the ratio shows what that costs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "bench_support.h"
#include "chat/reference_words.h"
#include "chat/workspace_reference.h"
#include "indexing/index_driver.h"
#include "indexing/search.h"
#include "records/library.h"
#include "synthetic_library.h"
#include "workspace/workspace_state.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Six words of four bytes or more that most synthetic text files hold, none a stopword.
constexpr const char* PROMPT = "report, budget, meeting, client, draft and notes";

// Wall time of one call in milliseconds, on the monotonic clock, so a change of the system time
// during a run cannot distort a sample.
double time_once(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Options {
    // Only the file count departs from LibraryShape's defaults; the 8 projects and seed 42 stay as
    // they are there.
    LibraryShape shape{.files = 20'000};
    int repeats = 30;
};

// Takes the arguments in pairs. An unknown key is skipped together with its value, a last key
// without a value is ignored, and a value that is not a number makes the std::sto* call throw.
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
    }
    return options;
}

// Registers the library's projects and gives each a short overview document.
void register_library(WorkspaceState& workspace, const GeneratedLibrary& library) {
    // Held until the function returns, so the source and its projects go in under one lock, which
    // is free again before run() starts the index pass.
    auto database = must(lock_database(workspace));
    Source source{"source", library.source, "library", true, true};
    auto added = database->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,1)",
                               source.id, source.path, json::write_json(source));
    if (!added)
        fail_with(added.error());
    for (const auto& name : library.project_names) {
        Project project;
        // The folder name serves as the id; generate_library numbers the names, so no two are
        // equal.
        project.id = name;
        project.source_id = source.id;
        project.path = library.source + "/" + name;
        project.name = name;
        project.available = true;
        // The stream creates no folder: the project's folder is there because generate_library has
        // already put files in it. The temporary closes at the end of the statement, so the text
        // is on disk before indexing. These bytes are not part of library.bytes.
        std::ofstream(project.path + "/README.md")
            << "# " << name << "\nThe " << name << " report, budget and meeting notes.\n";
        auto inserted =
            database->run("INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4)",
                          project.id, source.id, project.path, json::write_json(project));
        if (!inserted)
            fail_with(inserted.error());
    }
}

void print_figures(const char* label, const std::vector<double>& samples) {
    std::printf("%s: p50 %.2f ms, p95 %.2f ms (%zu samples)\n", label, percentile(samples, 0.5),
                percentile(samples, 0.95), samples.size());
}

int run(const Options& options) {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/quillet-reference-bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    GeneratedLibrary library = generate_library(folder + "/library", options.shape);
    std::printf("library: %llu files in %u projects, %.1f MB\n",
                static_cast<unsigned long long>(options.shape.files), options.shape.projects,
                static_cast<double>(library.bytes) / 1e6);
    // The data folder lies beside the library, not in it, so the database is outside the tree
    // being indexed.
    auto workspace = must(open_workspace(folder + "/data"));
    register_library(*workspace, library);
    // Runs after the registration, so that the projects are known to the pass. Its file count need
    // not match the line above: the generator also counts files in excluded folders, while the
    // README and awkward-name files come on top.
    IndexStatus status = must(refresh_index(*workspace, std::nullopt, IndexForce::Full));
    std::printf("indexed: %llu files\n", static_cast<unsigned long long>(status.files));

    std::vector<std::string> words = select_excerpt_words(PROMPT);
    // The printed labels say six, and the comparison holds only if the bare searches cover as many
    // words as the reference may use.
    if (words.size() != EXCERPT_WORD_LIMIT)
        fail_with("the prompt should give six excerpt words");

    size_t reference_bytes = 0;
    std::vector<double> reference_ms;
    std::vector<double> searches_ms;
    // Both kinds of work are timed in every repeat, one after the other, so slow drift of the
    // machine falls on both series. No warm-up round is dropped.
    for (int i = 0; i < options.repeats; ++i) {
        reference_ms.push_back(time_once([&] {
            reference_bytes = must(build_workspace_reference(*workspace, std::nullopt, PROMPT,
                                                             IncludeOverview::Yes, {}))
                                  .size();
        }));
        // One sample is the sum of the searches for all the words, run in sequence, not the time
        // of a single search.
        searches_ms.push_back(time_once([&] {
            for (const std::string& word : words)
                must(search_index(*workspace, word, std::nullopt, SearchMode::Content,
                                  SearchDepth::Unlimited, EXCERPT_SEARCH_HITS));
        }));
    }
    std::printf("reference text: %zu bytes\n", reference_bytes);
    print_figures("build_workspace_reference (global, overview, six words)", reference_ms);
    print_figures("six bare search_index calls", searches_ms);
    // Divides two separately taken percentiles; it is not the p95 of the ratios per repeat. For
    // example, 30 ms against 12 ms prints 2.50x.
    std::printf("ratio of the p95 figures: %.2fx\n",
                percentile(reference_ms, 0.95) / percentile(searches_ms, 0.95));
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, so leftovers in /tmp do
    // not turn a finished run into a failure.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    return quillet::bench::run(quillet::bench::parse_options(argc, argv));
}
