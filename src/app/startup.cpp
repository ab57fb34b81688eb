// Start-up order and the setup hook.
#include "app/startup.h"

#include <pthread.h>
#include <cstdio>

#include "ai/cli_process.h"
#include "app/reconciliation_worker.h"
#include "base/console.h"
#include "base/fs.h"
#include "base/process_memory.h"
#include "base/work_folder.h"
#include "commands/dispatch.h"

namespace quillet::app {

namespace {

void write_error_line(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

struct ContextJob {
    Shell* shell;
    Result<void> outcome;
};

void* build_context_on_thread(void* argument) {
    auto* job = static_cast<ContextJob*>(argument);
    job->outcome = job->shell->build_context();
    return nullptr;
}

// Runs build_context on a thread of its own with an 8 MiB stack and waits for it. Returns
// nullopt when the thread could not be created.
std::optional<Result<void>> build_context_on_large_stack(Shell& shell) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return std::nullopt;
    ContextJob job{&shell, {}};
    pthread_t thread;
    bool created = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_BYTES) == 0 &&
                   pthread_create(&thread, &attributes, build_context_on_thread, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created)
        return std::nullopt;
    pthread_join(thread, nullptr);
    return std::move(job.outcome);
}

}  // namespace

int run(Shell& shell) {
    limit_malloc_arenas();
    if (!shell.ensure_runtime())
        return 0;

    // Declared before the hooks that refer to it, so it outlives them.
    ReconciliationThread reconciliation;
    // Watched, not owned: the shell keeps the state alive for as long as it serves commands.
    std::weak_ptr<WorkspaceState> workspace;
    ShellHooks hooks;
    hooks.second_instance = on_second_instance;
    hooks.page_load = on_page_load;
    hooks.setup = [&reconciliation, &workspace](const runtime::AppHandle& app) {
        auto state = setup_app(app, DataDirEnvironment::from_process(), reconciliation);
        if (state)
            workspace = (*state)->workspace;
        return state;
    };
    hooks.dispatch = [](const commands::CommandEnvironment& environment,
                        commands::Invocation&& invocation) {
        return commands::invoke_handler(environment, std::move(invocation));
    };

    std::optional<Result<void>> context = build_context_on_large_stack(shell);
    if (!context) {
        write_error_line("unable to create thread with 8MiB stack");
        return FATAL_EXIT_STATUS;
    }
    if (!*context) {
        write_error_line("Could not build the application context: " + context->error());
        return CONTEXT_FAILED_EXIT_STATUS;
    }

    Result<void> ran = shell.run(hooks);
    reconciliation.stop();
    // A clean exit leaves no write-ahead log behind. Best effort: the next start reads the log
    // it finds, so a failure here loses nothing.
    if (auto open = workspace.lock())
        (void)truncate_write_ahead_log(*open);
    if (!ran) {
        write_error_line("Quillet could not start: " + ran.error());
        return FATAL_EXIT_STATUS;
    }
    return 0;
}

Result<std::shared_ptr<runtime::AppState>> setup_app(const runtime::AppHandle& app,
                                                     const DataDirEnvironment& environment,
                                                     ReconciliationThread& reconciliation) {
    DataDirs dirs = TRY(resolve_data_dirs(environment));
    // The workspace opens before the state exists; its failure text ends start-up unchanged.
    auto workspace = TRY(open_workspace(dirs.database_dir));
    // Working folders that a process which ended without cleaning up (a crash, SIGKILL) left.
    std::string word_work = join_path(dirs.database_dir, WORD_WORK_FOLDER);
    remove_abandoned_work_folders(word_work);
    remove_abandoned_cli_work_dirs(dirs.ai_dir);
    remove_abandoned_console_folders(console_folder_root());
    auto state = std::make_shared<runtime::AppState>(
        std::move(workspace), std::make_shared<runtime::AiStore>(dirs.ai_dir),
        std::move(word_work));
    // The worker observes the workspace only through a weak handle, so it never keeps it alive.
    if (!reconciliation.start(state->workspace, runtime::reconcile_flags(*state), app))
        return fail(std::string(RECONCILIATION_THREAD_FAILED));
    return state;
}

void on_page_load(runtime::ShellWindow& window, PageLoadEvent event) {
    if (event != PageLoadEvent::Finished)
        return;
    window.show();
    window.set_focus();
}

void on_second_instance(const runtime::AppHandle& app,
                        const std::vector<std::string>& /*arguments*/,
                        const std::string& /*working_directory*/) {
    runtime::WindowHandle window = app.window(runtime::MAIN_WINDOW_LABEL);
    if (!window)
        return;
    window->show();
    window->unminimize();
    window->set_focus();
}

}  // namespace quillet::app
