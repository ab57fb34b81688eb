// The Cursor dashboard benchmark: writes a settings file at the provider's read limit (1,000
// groups, 20,000 projects, half of them sharing a path with another, the rest of the 16 MiB in
// keys the provider skips) and loads it, beside a plain nlohmann parse of the same bytes; then a
// file one byte under the read limit filled with empty groups, which the group limit refuses.
// Each run happens in a child process of its own, so its peak resident memory is its own. Not a
// test: the figures depend on the machine; compare the ratios.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/json_value.h"
#include "bench_child.h"
#include "integrations/cursor_dashboard.h"

namespace quillet::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    size_t groups = 1000;
    size_t projects = 20000;
    size_t bytes = 16 * 1024 * 1024;
    int repeats = 3;
};

// The settings text: the groups first, then filler under a key the provider does not read, up to
// `bytes`. Projects 2k and 2k+1 share a path; one path in a hundred names an existing folder.
std::string settings_text(const Options& options, const fs::path& folders) {
    std::string groups;
    size_t per_group = options.projects / options.groups;
    for (size_t group = 0; group < options.groups; ++group) {
        groups += group == 0 ? "" : ",";
        groups += R"({"groupName":"Group )" + std::to_string(group) + R"(","projects":[)";
        for (size_t i = 0; i < per_group; ++i) {
            size_t project = group * per_group + i;
            size_t path_number = project / 2;
            std::string path = (folders / ("p" + std::to_string(path_number))).string();
            if (path_number % 100 == 0)
                fs::create_directories(path);
            groups += i == 0 ? "" : ",";
            groups += R"({"path":")" + path + R"(","name":"Project )" + std::to_string(project) +
                      R"(","color":"#a1b2c3"})";
        }
        groups += "]}";
    }
    std::string text = R"({"dashboard.projectData":[)" + groups + R"(],"editor.history":[)";
    const std::string entry = R"("/data/notes/some/file/that/was/opened/recently.txt")";
    bool first = true;
    while (text.size() + entry.size() + 3 < options.bytes) {
        text += (first ? "" : ",") + entry;
        first = false;
    }
    text += "]}";
    text.append(options.bytes > text.size() ? options.bytes - text.size() : 0, ' ');
    return text;
}

// A settings text of `bytes` bytes holding as many empty groups as fit; `groups` is their number.
std::string empty_groups_text(size_t bytes, size_t& groups) {
    std::string text = R"({"dashboard.projectData":[)";
    text.reserve(bytes);
    groups = 0;
    while (text.size() + 5 <= bytes) {
        text += groups == 0 ? "[]" : ",[]";
        ++groups;
    }
    text += "]}";
    text.append(bytes > text.size() ? bytes - text.size() : 0, ' ');
    return text;
}

int run(const Options& options) {
    fs::path root =
        fs::temp_directory_path() / ("quillet-integration-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "folders");
    std::string text = settings_text(options, root / "folders");
    fs::path settings = root / "settings.json";
    std::ofstream(settings, std::ios::binary) << text;
    json::JsonValue config =
        json::JsonValue::object({{"settingsPath", json::JsonValue::string(settings.string())}});

    std::printf("settings file: %zu bytes, %zu groups, %zu projects\n", text.size(), options.groups,
                options.projects);
    Figure baseline = in_child(options.repeats, [] { return true; });
    Figure plain = in_child(options.repeats, [&] {
        std::ifstream stream(settings, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(stream)), {});
        return !nlohmann::json::parse(bytes, nullptr, false, true).is_discarded();
    });
    Figure load = in_child(options.repeats, [&] {
        Result<IntegrationWorkspace> workspace = cursor_dashboard_provider().load_workspace(config);
        return workspace && workspace->groups.size() == options.groups;
    });
    size_t empty_groups = 0;
    text = empty_groups_text(options.bytes - 1, empty_groups);
    // The text stays in memory, as the first one did while the baseline ran.
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
    Figure refused = in_child(options.repeats, [&] {
        Result<IntegrationWorkspace> workspace = cursor_dashboard_provider().load_workspace(config);
        return !workspace && workspace.error() == "Dashboard exceeds the 1,000 group limit.";
    });
    fs::remove_all(root);
    if (!plain.ok || !load.ok || !refused.ok) {
        std::fprintf(stderr, "a run failed (plain parse %d, load_workspace %d, refusal %d)\n",
                     plain.ok, load.ok, refused.ok);
        return 1;
    }
    std::printf("process baseline: peak %ld KiB\n", baseline.peak_kib);
    std::printf("nlohmann parse (read + DOM): best %.1f ms, peak %ld KiB\n", plain.best_ms,
                plain.peak_kib);
    std::printf(
        "load_workspace (read + parse + groups + path checks): best %.1f ms, peak %ld KiB\n",
        load.best_ms, load.peak_kib);
    std::printf("ratio load_workspace / nlohmann: time %.2f, peak memory above baseline %.2f\n",
                load.best_ms / plain.best_ms,
                static_cast<double>(load.peak_kib - baseline.peak_kib) /
                    static_cast<double>(std::max(1L, plain.peak_kib - baseline.peak_kib)));
    std::printf(
        "load_workspace refusing %zu empty groups (%zu bytes): best %.1f ms, peak %ld KiB "
        "(%ld KiB above baseline)\n",
        empty_groups, options.bytes - 1, refused.best_ms, refused.peak_kib,
        refused.peak_kib - baseline.peak_kib);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    quillet::bench::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        size_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--groups")
            options.groups = value;
        else if (name == "--projects")
            options.projects = value;
        else if (name == "--bytes")
            options.bytes = value;
        else if (name == "--repeats")
            options.repeats = static_cast<int>(value);
        else {
            std::fprintf(stderr,
                         "usage: quillet_integration_bench [--groups N] [--projects N] [--bytes N] "
                         "[--repeats N]\n");
            return 2;
        }
    }
    if (options.groups == 0 || options.projects < options.groups) {
        std::fprintf(stderr, "need at least one group and one project per group\n");
        return 2;
    }
    return quillet::bench::run(options);
}
