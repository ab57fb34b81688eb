// The search of the standard installation folders for a web-view runtime copy that the loader did
// not find on its own: the roots taken from the environment, the version folders below them and
// their order, highest version first. Reading and changing the environment goes through
// EnvironmentAccess, so that the whole check can run against a private table in tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

// The process environment as the runtime check sees it. The real one wraps getenv, setenv and
// unsetenv: call its setters only while no other thread of the program exists.
class EnvironmentAccess {
public:
    virtual ~EnvironmentAccess() = default;
    // The value, or nothing when the variable is not set (an empty value is a value).
    virtual std::optional<std::string> get(std::string_view name) const = 0;
    virtual void set(std::string_view name, std::string_view value) = 0;
    virtual void remove(std::string_view name) = 0;
};

// The calling process's own environment. Not thread-safe (see above).
EnvironmentAccess& live_environment();

// The variable through which the loader is told where a runtime copy lives.
inline constexpr std::string_view RUNTIME_FOLDER_VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The runtime's program inside a version folder.
inline constexpr std::string_view RUNTIME_PROGRAM = "msedgewebview2.exe";

using RuntimeVersion = std::array<uint32_t, 4>;

struct RuntimeCandidate {
    RuntimeVersion version{};
    std::filesystem::path folder;  // the version folder, which holds RUNTIME_PROGRAM
};

// Four parts split at ".", each non-empty, ASCII digits only (leading zeros allowed) and at most
// 4294967295; anything else is nothing.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view name);

// The roots to search, in order: "ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA", each joined
// with "Microsoft/EdgeWebView/Application". A root whose variable is unset or not an absolute
// path (one that begins with "/") is left out.
std::vector<std::filesystem::path> runtime_roots(const EnvironmentAccess& environment);

// The version folders below the roots: real folders (not links) with a valid version name that
// hold RUNTIME_PROGRAM as a regular file (a link to one counts). Highest version first; equal
// versions keep the order of the roots and then of the listing. Unlistable roots and unreadable
// entries are skipped without a word. Blocking.
std::vector<RuntimeCandidate> find_runtime_candidates(
    const std::vector<std::filesystem::path>& roots);

}  // namespace quillet::platform
