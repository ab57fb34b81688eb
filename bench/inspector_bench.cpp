// The inspector benchmark: a deep snapshot scan of the largest project of the synthetic bench
// library beside a bare walk of the same 8,000 entries (descriptor opens, listings and lstat
// calls only), the privacy sanitiser on 64 KiB excerpts of several shapes in MB/s, naming every
// input it refuses (a refused excerpt is withheld from the evidence), and the credential
// redaction on one line of credentials beside ordinary lines. Not a test.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "bench_support.h"
#include "inspector/inspector_privacy.h"
#include "inspector/inspector_scan.h"
#include "records/library.h"
#include "synthetic_library.h"
#include "workspace/workspace_state.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    uint64_t files = 100'000;
    uint32_t projects = 8;
    int repeats = 5;
};

std::vector<double> timed(int repeats, const std::function<void()>& work) {
    std::vector<double> samples;
    for (int i = 0; i < repeats; ++i) {
        auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return samples;
}

// Breadth-first over `root`, reading at most `limit` entries: what any walk must pay.
uint64_t bare_walk(const std::string& root, uint64_t limit) {
    std::deque<std::string> queue{root};
    uint64_t seen = 0;
    while (!queue.empty() && seen < limit) {
        std::string folder = std::move(queue.front());
        queue.pop_front();
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (seen++ == limit)
                break;
            struct stat metadata{};
            if (::fstatat(::dirfd(dir), entry->d_name, &metadata, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(metadata.st_mode))
                queue.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    return seen;
}

uint64_t count_entries(const std::filesystem::path& folder) {
    uint64_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

// `bytes` (64 KiB unless given) of `unit` repeated.
std::string repeated(std::string_view unit, size_t bytes = 65536) {
    std::string text;
    while (text.size() < bytes)
        text += unit;
    text.resize(bytes);
    return text;
}

void sanitiser_figures(int repeats) {
    std::string json = "{";
    for (int n = 0; json.size() < 65536; ++n)
        json += "\"key" + std::to_string(n) + "\":[" + std::to_string(n * 7) + ",\"v\"],";
    std::string base64;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; base64.size() < 65536; ++i)
        base64 += alphabet[(i * 37 + 11) % 64];
    struct Input {
        const char* name;
        std::string text;
    };
    const Input inputs[] = {
        {"prose", repeated("The inspector reads a few documents and lists the project tree. "
                           "Each excerpt is checked before it may leave the machine.\n")},
        {"source", repeated("export function render(view, options) {\n  const rows = view.rows "
                            "|| [];\n  return rows.map((row) => format(row, options));\n}\n")},
        {"minified JSON", json.substr(0, 65536)},
        {"a.a.a...", repeated("a.")},
        {"Base64 run", base64},
    };
    std::printf("\nsanitize_for_ai on 64 KiB excerpts, best of %d\n", repeats);
    for (const Input& input : inputs) {
        bool refused = false;
        std::vector<double> samples =
            timed(repeats, [&] { refused = !sanitize_for_ai(input.text).has_value(); });
        double best = *std::min_element(samples.begin(), samples.end());
        double mb_per_second = (65536.0 / 1e6) / (best / 1000.0);
        std::printf("  %-14s %9.3f ms  %9.1f MB/s  %s\n", input.name, best, mb_per_second,
                    refused ? "REFUSED (withheld)" : "passed");
    }
}

// redact_secrets on one line made only of credentials beside ordinary lines of the same size,
// which hold none: every match is widened to its line's end, so the first costs as much as the
// second only when the line's end is found once, not once per match. The second line is made of
// YAML node properties, each pair an assignment whose header check reads the properties after
// it: it stays flat only when that run is read once, not once per match. Then two texts of many
// lines: "password: !!str" on every line, each value's node looked for on the lines below its
// key, and one key whose value is a run of lines of properties that hold assignments of their
// own, each read once for all the assignments inside it. Last, keys whose block-scalar header
// stands alone on the next line, each block the lines after its header deeper than its key's.
void redaction_figures(int repeats) {
    struct Shape {
        const char* name;
        // The text of about `bytes` bytes and its redaction.
        std::function<std::pair<std::string, std::string>(size_t bytes)> make;
    };
    const Shape shapes[] = {
        {"one line of \"token=x;\"",
         [](size_t bytes) {
             return std::pair{repeated("token=x;", bytes), std::string("[redacted]")};
         }},
        {"one line of \"!token: !a \"",
         [](size_t bytes) {
             return std::pair{repeated("!token: !a ", bytes), std::string("![redacted]")};
         }},
        {"lines of \"password: !!str\"",
         [](size_t bytes) {
             // Sixteen bytes a line, so every size holds whole lines.
             std::string text = repeated("password: !!str\n", bytes);
             return std::pair{text, repeated("[redacted]\n", text.size() / 16 * 11)};
         }},
        {"\"password:\" over lines of \"  !token: !a !b\"",
         [](size_t bytes) {
             return std::pair{"password:\n" + repeated("  !token: !a !b\n", bytes - 10),
                              std::string("[redacted]")};
         }},
        {"\"password:\" with \"    |\" alone on the next line",
         [](size_t bytes) {
             // Sixteen bytes a key and its header.
             std::string text = repeated("password:\n    |\n", bytes);
             return std::pair{text, repeated("[redacted]\n", text.size() / 16 * 11)};
         }},
    };
    for (const Shape& shape : shapes) {
        std::printf("\nredact_secrets, %s against ordinary lines, best of %d\n", shape.name,
                    repeats);
        for (size_t kib : {4, 16, 32, 256, 1024}) {
            auto [credentials, redacted] = shape.make(kib * 1024);
            std::string ordinary = repeated(
                "The inspector reads a few documents and lists the project tree.\n", kib * 1024);
            if (redact_secrets(credentials) != redacted || redact_secrets(ordinary) != ordinary)
                fail_with("redaction gave an unexpected text");
            auto best = [&](const std::string& text) {
                std::vector<double> samples = timed(repeats, [&] { (void)redact_secrets(text); });
                return *std::min_element(samples.begin(), samples.end());
            };
            double credential_ms = best(credentials);
            double ordinary_ms = best(ordinary);
            std::printf("  %4zu KiB  credentials %9.3f ms  ordinary %9.3f ms  ratio %6.2f\n", kib,
                        credential_ms, ordinary_ms,
                        ordinary_ms > 0 ? credential_ms / ordinary_ms : 0.0);
        }
    }
}

int run(const Options& options) {
    char pattern[] = "/tmp/quillet-inspector-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        fail_with("cannot make a temporary folder");
    std::filesystem::path base = std::filesystem::canonical(pattern);
    std::string source = (base / "library").string();
    GeneratedLibrary library =
        generate_library(source, LibraryShape{options.files, options.projects, 42});

    std::string largest;
    uint64_t most = 0;
    for (const std::string& name : library.project_names) {
        uint64_t count = count_entries(std::filesystem::path(source) / name);
        if (count > most) {
            most = count;
            largest = name;
        }
    }
    std::string root = source + "/" + largest;

    auto workspace = must(open_workspace(base / "data"));
    {
        auto database = must(lock_database(*workspace));
        Source record{"source", source, "library", true, true};
        if (auto added =
                database->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,1)",
                              record.id, record.path, json::write_json(record));
            !added)
            fail_with(added.error());
        Project project;
        project.id = "largest";
        project.source_id = record.id;
        project.path = root;
        project.name = largest;
        project.available = true;
        if (auto inserted =
                database->run("INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4)",
                              project.id, record.id, project.path, json::write_json(project));
            !inserted)
            fail_with(inserted.error());
    }

    ScanOptions scan;
    scan.level = ScanLevel::Deep;
    scan.input_kib = 96;
    InspectorSnapshot snapshot;
    std::vector<double> scans = timed(options.repeats, [&] {
        snapshot = must(prepare_inspector_scan(*workspace, "largest", scan, {}, std::nullopt));
    });
    const InspectorCoverage& coverage = snapshot.evidence.coverage;
    uint64_t walked = 0;
    std::vector<double> walks =
        timed(options.repeats, [&] { walked = bare_walk(root, coverage.visited); });
    double scan_ms = percentile(scans, 0.5);
    double walk_ms = percentile(walks, 0.5);
    std::printf(
        "project %s: %llu entries; deep scan visited %llu (limited: %s), %zu paths, %zu "
        "documents, %llu excluded, %llu withheld\n",
        largest.c_str(), static_cast<unsigned long long>(most),
        static_cast<unsigned long long>(coverage.visited),
        coverage.traversal_limited ? "yes" : "no", snapshot.evidence.tree.size(),
        snapshot.evidence.documents.size(), static_cast<unsigned long long>(coverage.excluded),
        static_cast<unsigned long long>(coverage.withheld_documents));
    std::printf("deep scan          p50 %9.2f ms\n", scan_ms);
    std::printf("bare walk (%5llu)  p50 %9.2f ms\n", static_cast<unsigned long long>(walked),
                walk_ms);
    std::printf("ratio scan / walk      %9.2f\n", walk_ms > 0 ? scan_ms / walk_ms : 0.0);

    sanitiser_figures(options.repeats);
    redaction_figures(options.repeats);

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
        if (key == "--files")
            options.files = std::max(1ull, std::strtoull(argv[i + 1], nullptr, 10));
        else if (key == "--projects")
            options.projects = static_cast<uint32_t>(std::max(1, std::atoi(argv[i + 1])));
        else if (key == "--repeats")
            options.repeats = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--projects N] [--repeats N]\n", argv[0]);
            return 2;
        }
    }
    return quillet::bench::run(options);
}
