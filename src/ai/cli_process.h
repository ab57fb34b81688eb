// Running the command-line agents: the child's command with a cleaned environment and the agent's
// private home, a private work folder per run, runs with capped output awaited without holding a
// thread, and one process-wide lock per agent. Every background use of an agent takes the lock,
// then makes its work folder, then runs; the folder goes after the run's processes are gone, and
// the lock after that.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/cli_target.h"
#include "base/async_lock.h"
#include "base/process.h"
#include "base/result.h"
#include "base/work_folder.h"

namespace quillet {

inline constexpr std::string_view CLI_RUN_ERROR_PREFIX = "Could not run the provider CLI: ";
inline constexpr std::string_view CLI_OUTPUT_LIMIT_ERROR =
    "Provider output exceeded the 2 MiB response limit.";
inline constexpr size_t CLI_STDOUT_LIMIT = 2'097'152;
inline constexpr size_t CLI_STDERR_KEEP = 16'384;

// Credential, endpoint and Node variables of the user's shell that never reach an agent, so each
// agent relies only on its own sign-in.
inline constexpr std::array<std::string_view, 19> CLI_REMOVED_VARIABLES = {
    "OPENAI_API_KEY",
    "CODEX_API_KEY",
    "CODEX_ACCESS_TOKEN",
    "OPENAI_BASE_URL",
    "OPENAI_API_BASE",
    "CHATGPT_BASE_URL",
    "CODEX_CI",
    "CODEX_THREAD_ID",
    "CURSOR_API_KEY",
    "CURSOR_AUTH_TOKEN",
    "CURSOR_API_ENDPOINT",
    "CURSOR_DATA_DIR",
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_TOKEN",
    "NODE_OPTIONS",
    "NODE_PATH",
    "NO_OPEN_BROWSER",
    "AGENT_CLI_CREDENTIAL_STORE",
};

// A hidden run prints for a program (no colour); a console run is for the user to watch.
enum class CliWindow { Hidden, Console };

// The agent's command, not started: the target's program (its script as the first argument when
// present), `working_folder`, and `inherited` without the 19 removed variables, plus the private
// home variables: codex CODEX_HOME = home; cursor CURSOR_CONFIG_DIR = home, HOME, USERPROFILE and
// APPDATA = home/user, CLAUDE_CONFIG_DIR = home/user/.claude, and the XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME and XDG_CACHE_HOME removed so that its files fall under that HOME;
// claude none. Hidden: FORCE_COLOR removed and NO_COLOR=1; console: colour variables as
// inherited. No folder is created. Callers append their own arguments.
ProcessCommand configure_cli_environment(
    const CliTarget& target, const std::string& working_folder, CliWindow window,
    const ProcessEnvironment& inherited = ProcessEnvironment::of_this_process());

// "Could not run the provider CLI: " followed by the error's text.
std::string cli_run_error(std::string_view error);

// The private work folder of one run (a WorkFolder): removed with everything inside when dropped
// (a failure to remove is ignored). Movable.
using CliWorkDir = WorkFolder;

// The folder under an agent's home that holds its per-run work folders.
inline constexpr std::string_view CLI_WORK_FOLDER = "work";

// Makes home/work (with missing parents; it stays) and inside it a new folder ".tmp" followed by
// six random letters or digits. Fails with cli_run_error of the system's text. Blocking.
Result<CliWorkDir> create_cli_work_dir(const CliTarget& target);

// Removes the work folders that runs of a process which has ended left in the home of each agent
// below `ai_folder` (remove_abandoned_work_folders). Blocking; meant for the program's start.
void remove_abandoned_cli_work_dirs(const std::string& ai_folder);

struct CliRunOutput {
    std::string stdout_bytes;  // at most 2,097,152 bytes
    std::string stderr_bytes;  // the first 16,384 bytes
    bool success = false;      // exit code 0
};

// Runs the command to completion: standard input is `input` (a pipe, also when empty) or the null
// device; standard output and error are read while the input is written. Fails with
// cli_run_error of the system's text (start, pipe or wait failure) or of "Provider output
// exceeded the 2 MiB response limit." (2,097,153 bytes of output). A non-zero exit code is not a
// failure. Cancelling the awaiting task kills the child's whole group before the task resumes.
asio::awaitable<Result<CliRunOutput>> run_cli_process(ProcessCommand command,
                                                      std::optional<std::string> input);

struct CliCapture {
    bool success = false;
    std::string stdout_bytes;
};

// run_cli_process without input; standard error is dropped; errors pass through unchanged.
asio::awaitable<Result<CliCapture>> capture_cli_output(ProcessCommand command);

// Waits, without blocking a thread, for the process-wide lock of the target's agent and takes it:
// one lock for codex, one for cursor, living as long as the process; every other agent gets an
// empty guard at once. A waiter whose task is cancelled leaves the queue and fails with the
// background-task sentence.
asio::awaitable<Result<AsyncLockGuard>> lock_provider_cli(const CliTarget& target);

// The lock of an agent (nullptr for one without a lock). For tests.
std::shared_ptr<AsyncLock> provider_cli_lock(Provider provider);

}  // namespace quillet
