// The agents' command set-up, work folders, runs and locks. A run hands the process to
// run_process_async, so a caller's time limit or abort kills the agent's whole group (agents are
// node and shell wrapper trees) before the caller's work folder and lock are released.
#include "ai/cli_process.h"

#include "ai/cli_discovery.h"
#include "base/fs.h"
#include "base/process_async.h"

namespace quillet {

namespace {

// Used for a run that was cancelled or timed out. It goes out without the provider CLI prefix,
// unlike the other failures of a run.
constexpr std::string_view ABORTED = "The background task could not complete: the task was aborted";

}  // namespace

ProcessCommand configure_cli_environment(const CliTarget& target, const std::string& working_folder,
                                         CliWindow window, const ProcessEnvironment& inherited) {
    ProcessCommand command;
    command.program = target.location.exe;
    if (target.location.script)
        command.arguments.push_back(*target.location.script);
    command.working_folder = working_folder;
    command.environment = inherited;
    // Removal comes before the private variables are set, so a name that is ever both removed here
    // and set below keeps the value given below.
    for (std::string_view name : CLI_REMOVED_VARIABLES)
        command.environment.remove(name);
    switch (target.provider) {
        case Provider::Codex:
            command.environment.set("CODEX_HOME", target.home);
            break;
        case Provider::Cursor: {
            // With the home /a/cursor, HOME becomes /a/cursor/user and CLAUDE_CONFIG_DIR becomes
            // /a/cursor/user/.claude, while Cursor's own configuration stays directly in
            // /a/cursor.
            std::string user = join_path(target.home, "user");
            command.environment.set("CURSOR_CONFIG_DIR", target.home);
            command.environment.set("HOME", user);
            command.environment.set("CLAUDE_CONFIG_DIR", join_path(user, ".claude"));
            command.environment.set("USERPROFILE", user);
            command.environment.set("APPDATA", user);
            for (std::string_view name :
                 {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
                command.environment.remove(name);
            break;
        }
        // Claude keeps the inherited HOME and configuration variables; its private home serves
        // only for work folders.
        default:
            break;
    }
    if (window == CliWindow::Hidden) {
        // Node lets FORCE_COLOR win over NO_COLOR, so setting NO_COLOR alone could still leave
        // colour codes in output that a program reads.
        command.environment.remove("FORCE_COLOR");
        command.environment.set("NO_COLOR", "1");
    }
    return command;
}

std::string cli_run_error(std::string_view error) {
    return std::string(CLI_RUN_ERROR_PREFIX) + std::string(error);
}

Result<CliWorkDir> create_cli_work_dir(const CliTarget& target) {
    auto made = WorkFolder::create(join_path(target.home, CLI_WORK_FOLDER));
    if (!made)
        return fail(cli_run_error(made.error()));
    // Ownership passes to the caller, and dropping the folder deletes it, so the caller must hold
    // it until the run has ended.
    return std::move(*made);
}

void remove_abandoned_cli_work_dirs(const std::string& ai_folder) {
    // Each agent with a home has to be listed here, or the folders its ended runs left behind stay
    // on disk.
    for (Provider provider : {Provider::Codex, Provider::Cursor, Provider::Claude})
        remove_abandoned_work_folders(
            join_path(cli_home_folder(provider, ai_folder), CLI_WORK_FOLDER));
}

asio::awaitable<Result<CliRunOutput>> run_cli_process(ProcessCommand command,
                                                      std::optional<std::string> input) {
    // The two sizes act differently: too much standard output fails the run, while standard error
    // is merely cut at its limit. Other limits keep the defaults of RunLimits.
    RunLimits limits;
    limits.stdout_limit = CLI_STDOUT_LIMIT;
    limits.stderr_keep = CLI_STDERR_KEEP;
    auto run = co_await run_process_async(std::move(command), std::move(input), std::move(limits));
    // A non-zero exit still returns both streams, with success false, so the caller can build its
    // own message from standard error.
    if (run)
        co_return CliRunOutput{std::move(run->stdout_bytes), std::move(run->stderr_bytes),
                               run->exit_code == 0};
    switch (run.error().kind) {
        case ProcessFailureKind::OutputTooLarge:
            co_return fail(cli_run_error(CLI_OUTPUT_LIMIT_ERROR));
        case ProcessFailureKind::Start:
        case ProcessFailureKind::Io:
            co_return fail(cli_run_error(run.error().detail));
        // Both kinds leave the switch and end in the shared sentence after it. With no default
        // branch, the compiler can warn when a new failure kind is not handled.
        case ProcessFailureKind::TimedOut:
        case ProcessFailureKind::Cancelled:
            break;
    }
    co_return fail(std::string(ABORTED));
}

asio::awaitable<Result<CliCapture>> capture_cli_output(ProcessCommand command) {
    // Passing no input selects the null device, so an agent that reads standard input meets its
    // end at once instead of waiting.
    Result<CliRunOutput> run = co_await run_cli_process(std::move(command), std::nullopt);
    if (!run)
        co_return fail(std::move(run).error());
    co_return CliCapture{run->success, std::move(run->stdout_bytes)};
}

std::shared_ptr<AsyncLock> provider_cli_lock(Provider provider) {
    // Created on first use and never destroyed: a late waiter may still reach them at exit.
    static auto* codex = new std::shared_ptr<AsyncLock>(std::make_shared<AsyncLock>());
    // C++ initialises a function's static once even when several threads arrive together, so all
    // callers share the same lock. Each gets a copy of the shared pointer.
    static auto* cursor = new std::shared_ptr<AsyncLock>(std::make_shared<AsyncLock>());
    switch (provider) {
        case Provider::Codex:
            return *codex;
        case Provider::Cursor:
            return *cursor;
        default:
            return nullptr;
    }
}

// The body starts only when awaited, so the referenced target must still be alive then. It is read
// before the wait and not afterwards.
asio::awaitable<Result<AsyncLockGuard>> lock_provider_cli(const CliTarget& target) {
    std::shared_ptr<AsyncLock> lock = provider_cli_lock(target.provider);
    // An agent without a lock gets an empty guard, so callers can follow the same steps for all
    // agents, but such runs may overlap.
    if (!lock)
        co_return AsyncLockGuard();
    co_return co_await lock->acquire();
}

}  // namespace quillet
