// The program's start-up: run() checks the shell's runtime, configures the shell's hooks, builds
// the application context on its own 8 MiB thread and hands control to the shell, which calls
// setup_app once before it serves any command. setup_app resolves the data folders and builds
// the one AppState. Start-up failures end the process with a sentence on standard error. When
// the shell returns, run() stops and joins the reconciliation thread and cuts the database's
// write-ahead log back to nothing; main then stops the runtime's pools (Runtime::shutdown), so
// no work runs while the process tears down.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data_dirs.h"
#include "app/reconciliation_worker.h"
#include "base/result.h"
#include "commands/invocation.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::app {

// Exit status of a fatal stop (a start-up failure after the runtime check).
inline constexpr int FATAL_EXIT_STATUS = 1;
// Exit status when building the application context failed on its thread.
inline constexpr int CONTEXT_FAILED_EXIT_STATUS = 101;
// The setup hook's failure when the "project-reconciliation" thread cannot be created.
inline constexpr std::string_view RECONCILIATION_THREAD_FAILED =
    "Could not start project reconciliation worker";
// Stack size of the thread that builds the application context.
inline constexpr size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;

enum class PageLoadEvent { Started, Finished };

// What run() registers with the shell.
struct ShellHooks {
    // Called once on the shell's dispatching thread before any command is served; the shell
    // registers the returned state and injects it into every command. An error ends start-up.
    std::function<Result<std::shared_ptr<runtime::AppState>>(const runtime::AppHandle&)> setup;
    // The command dispatcher; false means "not a command" and the shell answers with
    // commands::command_not_found_error.
    std::function<bool(const commands::CommandEnvironment&, commands::Invocation&&)> dispatch;
    std::function<void(runtime::ShellWindow&, PageLoadEvent)> page_load;
    std::function<void(const runtime::AppHandle&, const std::vector<std::string>& arguments,
                       const std::string& working_directory)>
        second_instance;
};

// The program's shell: the desktop window or the loopback test host.
class Shell {
public:
    virtual ~Shell() = default;
    // The check that the shell's runtime is present; false ends the program quietly (status 0)
    // before anything else runs.
    virtual bool ensure_runtime() = 0;
    // Builds what the shell needs before it starts (window configuration, security policy, the
    // embedded front end). Runs on the context thread; fails with a sentence.
    virtual Result<void> build_context() = 0;
    // Builds the shell, calls hooks.setup once, serves commands and runs until the program ends.
    // Returns success when it ended normally, or the error that stopped it (a setup error's
    // text unchanged).
    virtual Result<void> run(const ShellHooks& hooks) = 0;
};

// The whole start-up and the shell's life; returns the process exit status. Fatal stops write
// their message to standard error: "unable to create thread with 8MiB stack", "Could not build
// the application context: <error>" (status 101), "Quillet could not start: <error>". Before it
// returns, the reconciliation thread is stopped and joined (a cycle in progress runs to its end).
// The caller, main, then ends the runtime with runtime::Runtime::shared().shutdown().
int run(Shell& shell);

// The setup hook: resolves the data folders from the given environment, opens the workspace in
// the database folder, removes the working folders that ended processes left (Word preparations
// under WORD_WORK_FOLDER, agent runs in the agents' homes, consoles' private folders in the
// temporary folder), builds a fresh AppState around it (every map empty, every flag false) and
// starts the "project-reconciliation" thread in `reconciliation` ("Could not start project
// reconciliation worker" when it cannot be created).
// Fails with the folder resolution's sentence ("QUILLET_DATA_DIR must be an absolute directory
// path.") or the workspace opener's ("This workspace database was created by a newer version of
// Quillet. Update the app before opening it."), unchanged. Blocking (a migration copies files,
// the opener may repair the database); runs once on the shell's thread before any command.
Result<std::shared_ptr<runtime::AppState>> setup_app(const runtime::AppHandle& app,
                                                     const DataDirEnvironment& environment,
                                                     ReconciliationThread& reconciliation);

// The page-load hook: a finished load shows the window and gives it the focus.
void on_page_load(runtime::ShellWindow& window, PageLoadEvent event);

// The single-instance callback: shows, un-minimises and focuses the window "main" when there is
// one. The second launch's arguments and working directory are not used.
void on_second_instance(const runtime::AppHandle& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);

}  // namespace quillet::app
