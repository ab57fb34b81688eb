// Runs one read-only Git command for the Git view: fixed options that keep Git from prompting,
// taking optional locks, starting a file-system monitor or running hooks (a repository's own
// configuration must not make the view run a program of its choosing) and from using a bare
// repository found by discovery (files written into a project folder must not turn it into one),
// English messages (callers match on them), output capped per stream, and a time limit after
// which Git's whole process group is killed. Each run uses two short-lived reader threads, joined
// before it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/process.h"
#include "base/result.h"

namespace quillet {

inline constexpr size_t GIT_STDOUT_CAP = 1'048'576;
inline constexpr size_t GIT_STDERR_CAP = 65'536;
inline constexpr std::chrono::seconds GIT_TIME_LIMIT{12};

inline constexpr std::string_view GIT_TOOK_TOO_LONG =
    "Git took too long. Check the repository and try Refresh.";

// What Git printed (each stream cut at its cap) and its exit code, when it ran to its end.
struct GitOutput {
    std::string stdout_bytes;
    std::string stderr_bytes;
    uint32_t exit_code = 0;  // 128 + the signal number when a signal ended Git
};

struct GitRunOptions {
    // The environment Git's own is derived from (its PATH also finds "git").
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
    // Git is killed at the first status poll once this many whole seconds have passed.
    std::chrono::seconds limit = GIT_TIME_LIMIT;
};

// Reads `fd` in pieces of 8,192 bytes until its end and returns the first `cap` bytes; later bytes
// are read and dropped so the writer never blocks on a full pipe. Once `wake` is readable the
// bytes already in the pipe are taken and the reading ends, even if some other process still
// holds the pipe's write end. A read error ends the reading with what was kept. Closes `fd`.
// Blocking.
std::string read_pipe_capped(UniqueFd fd, size_t cap, const ProcessCancel& wake);

// Runs `git --no-optional-locks -c core.quotepath=false -c core.fsmonitor=false
// -c core.hooksPath=/dev/null -c safe.bareRepository=explicit -C <folder> <arguments…>` with
// standard input from /dev/null, in a process group of its own, with the options' environment
// plus GIT_TERMINAL_PROMPT=0 and LC_ALL=C, without LANGUAGE. "git" is found along that
// environment's PATH before the start. The exit status is polled every 30 ms. A non-zero exit code
// is no failure. Fails with "Git is unavailable: " + the system's text + ". Install Git and
// restart the app." when Git cannot start, "Git took too long. Check the repository and try
// Refresh." at the limit, "Could not read Git process status: " + the system's text. Blocking;
// any thread.
Result<GitOutput> run_git(const std::string& folder, const std::vector<std::string>& arguments,
                          const GitRunOptions& options = {});

}  // namespace quillet
