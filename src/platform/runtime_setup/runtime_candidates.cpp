// Runtime roots, version folder names and the ordered candidate list.
#include "platform/runtime_setup/runtime_candidates.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/fs.h"

namespace quillet::platform {
namespace {

// Turns the environment into an ordered list of runtime copies on disk. runtime_roots builds
// absolute root folders from variables, and find_runtime_candidates lists those roots, keeps the
// folders whose names parse_runtime_version accepts and sorts what is left. The environment is
// read through the interface the caller passes in; live_environment supplies the one backed by the
// process itself. Nothing found is remembered, so a second search reads the disk again.
class LiveEnvironment final : public EnvironmentAccess {
public:
    std::optional<std::string> get(std::string_view name) const override {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        // Copied at once, because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        return std::string(value);
    }
    void set(std::string_view name, std::string_view value) override {
        ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
    }
    void remove(std::string_view name) override { ::unsetenv(std::string(name).c_str()); }
};

std::optional<uint32_t> parse_part(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot wrap: from at most 4294967295, one
        // more digit gives at most 42949672959.
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

EnvironmentAccess& live_environment() {
    // Built on the first call and kept until the program exits, so callers may hold the reference.
    static LiveEnvironment environment;
    return environment;
}

std::optional<RuntimeVersion> parse_runtime_version(std::string_view name) {
    RuntimeVersion version{};
    size_t index = 0;
    while (true) {
        size_t dot = name.find('.');
        // Must come before the write below: for "1.2.3.4.5" the index is already 4 when "5" is
        // reached.
        if (index == version.size())
            return std::nullopt;
        // Without a further dot this takes the whole rest. "1..2" and a trailing dot give an empty
        // part, which parse_part refuses.
        std::optional<uint32_t> part = parse_part(name.substr(0, dot));
        if (!part)
            return std::nullopt;
        version[index++] = *part;
        if (dot == std::string_view::npos)
            break;
        name.remove_prefix(dot + 1);
    }
    // Too few parts: "1.2.3" leaves the loop with index 3.
    if (index != version.size())
        return std::nullopt;
    return version;
}

std::vector<std::filesystem::path> runtime_roots(const EnvironmentAccess& environment) {
    std::vector<std::filesystem::path> roots;
    for (std::string_view variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
        std::optional<std::string> value = environment.get(variable);
        if (!value || !value->starts_with('/'))
            continue;
        roots.push_back(std::filesystem::path(*value) / "Microsoft/EdgeWebView/Application");
    }
    return roots;
}

std::vector<RuntimeCandidate> find_runtime_candidates(
    const std::vector<std::filesystem::path>& roots) {
    std::vector<RuntimeCandidate> candidates;
    for (const std::filesystem::path& root : roots) {
        UniqueFd listed(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listed.valid())
            continue;
        Result<std::vector<std::string>> names = list_folder_names(listed.get());
        if (!names)
            continue;
        for (const std::string& name : *names) {
            std::optional<RuntimeVersion> version = parse_runtime_version(name);
            if (!version)
                continue;
            std::filesystem::path folder = root / name;
            struct stat info{};
            // The folder itself must not be a link; the program inside may be one.
            if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            if (!is_regular_file((folder / RUNTIME_PROGRAM).string()))
                continue;
            candidates.push_back({*version, std::move(folder)});
        }
    }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const RuntimeCandidate& a, const RuntimeCandidate& b) { return a.version > b.version; });
    return candidates;
}

}  // namespace quillet::platform
