// The project document benchmark: the reads that chat makes on every message must stay within
// their caps whatever the project holds. It times read_project_document on a path whose folders
// each hold a 60 KiB .gitignore, and read_root_document on a huge PROJECT.md, and reports the
// bytes each call read from files (the process's rchar count). Not a test: times depend on the
// machine; the byte counts are what must hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "inspector/project_document.h"
#include "records/library.h"
#include "workspace/workspace_state.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int repeats = 50;
    uint64_t document_mib = 1024;
    // Pattern lines in each 60 KiB .gitignore before the comment padding; 0 fills it with them.
    int rule_lines = 0;
};

// Bytes this process has read through read(2) and friends so far.
uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

struct Figures {
    double p50_ms = 0;
    double p95_ms = 0;
    uint64_t bytes_per_call = 0;
};

Figures measure(int repeats, const std::function<void()>& work) {
    std::vector<double> samples;
    uint64_t most_bytes = 0;
    for (int i = 0; i < repeats; ++i) {
        uint64_t before = bytes_read_so_far();
        auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        most_bytes = std::max(most_bytes, bytes_read_so_far() - before);
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double fraction) {
        return samples[static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1))];
    };
    return {at(0.5), at(0.95), most_bytes};
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

// 60 KiB of patterns that do not match the benchmark's paths, so every rule is compiled and
// asked without cutting the walk short; after `rule_lines` patterns (0: no end) comments fill it.
std::string gitignore_of_60_kib(int folder, int rule_lines) {
    std::string text;
    for (int line = 0; text.size() < 61440 - 40 && (rule_lines == 0 || line < rule_lines); ++line)
        text += "generated-" + std::to_string(folder) + "-" + std::to_string(line) + "/**/*.tmp\n";
    text.resize(61440 - 1, '#');
    text += "\n";
    return text;
}

// Registers the projects "deep" and "plain" of the folder `source_path`.
void register_projects(WorkspaceState& workspace, const std::string& source_path) {
    auto database = must(lock_database(workspace));
    Source source{"source", source_path, "library", true, true};
    if (auto added = database->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,1)",
                                   source.id, source.path, json::write_json(source));
        !added)
        fail_with(added.error());
    for (const char* name : {"deep", "plain"}) {
        Project project;
        project.id = name;
        project.source_id = source.id;
        project.path = source_path + "/" + name;
        project.name = name;
        project.available = true;
        if (auto inserted =
                database->run("INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4)",
                              project.id, source.id, project.path, json::write_json(project));
            !inserted)
            fail_with(inserted.error());
    }
}

void print(const char* label, const Figures& figures, const std::string& outcome) {
    std::printf("%-62s p50 %8.3f ms  p95 %8.3f ms  read %9llu bytes/call  (%s)\n", label,
                figures.p50_ms, figures.p95_ms,
                static_cast<unsigned long long>(figures.bytes_per_call), outcome.c_str());
}

std::string outcome_of(const Result<std::optional<ProjectDocument>>& read) {
    if (!read)
        return "failure: " + read.error();
    if (!read->has_value())
        return "nothing";
    return std::to_string((*read)->text.size()) + " bytes of text" +
           ((*read)->truncated ? ", truncated" : "");
}

int run(const Options& options) {
    char pattern[] = "/tmp/quillet-document-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        fail_with("cannot make a temporary folder");
    std::filesystem::path base = std::filesystem::canonical(pattern);
    std::filesystem::path root = base / "source" / "deep";
    std::filesystem::path plain = base / "source" / "plain";
    std::filesystem::create_directories(plain);

    // Eight folders on the way to the document (the project folder and seven below it) each hold
    // a 60 KiB .gitignore: 480 KiB of rules, inside the 512 KiB budget.
    std::filesystem::path folder = root;
    std::string eight_deep;
    for (int depth = 0; depth < 8; ++depth) {
        if (depth > 0) {
            folder /= "d" + std::to_string(depth);
            eight_deep += "d" + std::to_string(depth) + "/";
        }
        std::filesystem::create_directories(folder);
        write_file(folder / ".gitignore", gitignore_of_60_kib(depth, options.rule_lines));
    }
    eight_deep += "notes.md";
    write_file(folder / "notes.md", std::string(40000, 'n'));
    // One folder more: the ninth 60 KiB file no longer fits the budget.
    std::filesystem::create_directories(folder / "d8");
    write_file(folder / "d8" / ".gitignore", gitignore_of_60_kib(8, options.rule_lines));
    write_file(folder / "d8" / "notes.md", "deeper");
    std::string nine_deep = eight_deep.substr(0, eight_deep.size() - 8) + "d8/notes.md";

    // In both projects a huge PROJECT.md (text at the start, then a sparse run up to its size)
    // and a FIFO where the read-me would be, which a read must not wait on.
    for (const auto& project : {root, plain}) {
        write_file(project / "PROJECT.md", std::string(65536, 'p'));
        if (::truncate((project / "PROJECT.md").c_str(),
                       static_cast<off_t>(options.document_mib * 1048576)) != 0)
            fail_with("cannot grow PROJECT.md");
        if (::mkfifo((project / "README.md").c_str(), 0600) != 0)
            fail_with("cannot make a FIFO");
    }

    auto workspace = must(open_workspace(base / "data"));
    register_projects(*workspace, (base / "source").string());

    std::printf("read_project_document and read_root_document, %d calls each\n", options.repeats);
    Result<std::optional<ProjectDocument>> last = std::nullopt;
    auto figures = measure(options.repeats, [&] {
        last = read_project_document(*workspace, "deep", eight_deep, 65536);
    });
    print("eight folders deep, a 60 KiB .gitignore in each", figures, outcome_of(last));
    figures = measure(options.repeats,
                      [&] { last = read_project_document(*workspace, "deep", nine_deep, 65536); });
    print("nine folders deep (budget spent at the ninth)", figures, outcome_of(last));
    std::string size = std::to_string(options.document_mib) + " MiB";
    for (const char* project : {"plain", "deep"}) {
        bool deep = std::string_view(project) == "deep";
        std::string label =
            "PROJECT.md of " + size + ", limit 32,000" + (deep ? ", 60 KiB root .gitignore" : "");
        figures = measure(options.repeats, [&] {
            last = read_root_document(*workspace, project, "PROJECT.md", 32000);
        });
        print(label.c_str(), figures, outcome_of(last));
        label = std::string("README.md that is a FIFO") + (deep ? ", 60 KiB root .gitignore" : "");
        figures = measure(options.repeats, [&] {
            last = read_root_document(*workspace, project, "README.md", 32000);
        });
        print(label.c_str(), figures, outcome_of(last));
    }

    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    quillet::bench::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--repeats")
            options.repeats = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--document-mib")
            options.document_mib = std::max(1ull, std::strtoull(argv[i + 1], nullptr, 10));
        else if (key == "--rule-lines")
            options.rule_lines = std::max(0, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: %s [--repeats N] [--document-mib N] [--rule-lines N]\n",
                         argv[0]);
            return 2;
        }
    }
    return quillet::bench::run(options);
}
