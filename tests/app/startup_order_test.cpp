// run() and the hooks in process, with a scripted shell: the order of start-up, its failure
// statuses and messages, the context thread's stack, and the window hooks.
#include <gtest/gtest.h>

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/startup.h"
#include "app/temp_dir.h"

namespace quillet::app {
namespace {

using testing::TempDir;

// Implements the shell without a window system: each step notes its name and returns a preset
// outcome. The outcomes default to success, so a test sets only the step that should fail. The
// call list has no lock although the context is built on a thread of its own, so the steps must
// not overlap.
class ScriptedShell : public Shell {
public:
    bool runtime_present = true;
    Result<void> context_outcome;
    Result<void> run_outcome;
    std::vector<std::string> calls;
    // Stays 0 when the thread's attributes cannot be read, so the stack check then fails instead
    // of passing unnoticed.
    size_t context_stack_bytes = 0;
    bool hooks_complete = false;

    bool ensure_runtime() override {
        calls.push_back("ensure_runtime");
        return runtime_present;
    }
    Result<void> build_context() override {
        calls.push_back("build_context");
        pthread_attr_t attributes;
        // Reads the attributes of the thread that is running this method, so the size is that of
        // the stack the context is really built on. The call fills in the attribute object, which
        // is why it is destroyed only after success.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &context_stack_bytes);
            pthread_attr_destroy(&attributes);
        }
        return context_outcome;
    }
    Result<void> run(const ShellHooks& hooks) override {
        calls.push_back("run");
        // Only notes that the four hooks are set; none of them is called here.
        hooks_complete = hooks.setup && hooks.dispatch && hooks.page_load && hooks.second_instance;
        return run_outcome;
    }
};

TEST(Run, StartsInOrderAndBuildsTheContextOnAn8MiBStack) {
    ScriptedShell shell;
    EXPECT_EQ(run(shell), 0);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"ensure_runtime", "build_context", "run"}));
    EXPECT_EQ(shell.context_stack_bytes, 8u * 1024 * 1024);
    EXPECT_TRUE(shell.hooks_complete);
}

TEST(Run, FailuresStopWithTheirMessageAndStatus) {
    ScriptedShell missing_runtime;
    missing_runtime.runtime_present = false;
    // A missing runtime is not an error status: run() returns 0, and neither the context nor the
    // shell is started.
    EXPECT_EQ(run(missing_runtime), 0);
    EXPECT_EQ(missing_runtime.calls, std::vector<std::string>{"ensure_runtime"});

    struct Case {
        Result<void> context;
        Result<void> shell;
        int status;
        const char* message;
    };
    // The two failures differ in status and in the start of the message: 101 for the context, 1
    // for the shell. An empty outcome is success, so the second row gets past the context step.
    const Case cases[] = {
        {fail("no window configuration"),
         {},
         101,
         "Could not build the application context: no window configuration\n"},
        {{},
         fail("QUILLET_DATA_DIR must be an absolute directory path."),
         1,
         "Quillet could not start: QUILLET_DATA_DIR must be an absolute directory path.\n"},
    };
    for (const Case& c : cases) {
        ScriptedShell shell;
        shell.context_outcome = c.context;
        shell.run_outcome = c.shell;
        ::testing::internal::CaptureStderr();
        int status = run(shell);
        // Also ends the capture. GoogleTest allows one capture of standard error at a time, so
        // this must come before the next round starts another.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err, c.message);
    }
}

TEST(SetupApp, BuildsAFreshStateOnTheResolvedFolders) {
    TempDir root;
    DataDirEnvironment environment{.quillet_data_dir = root / "data"};
    // Declared after root, so it is destroyed before the folder that its worker uses is removed.
    ReconciliationThread reconciliation;
    std::shared_ptr<runtime::AppState> state =
        setup_app(runtime::AppHandle(), environment, reconciliation).value();
    EXPECT_EQ(state->ai_store->dir, root / "data/ai");
    EXPECT_FALSE(state->reconcile_running->load());
    EXPECT_FALSE(state->reconcile_requested->load());
    EXPECT_FALSE(state->reconcile_full->load());
    EXPECT_TRUE(state->running_chats->lock().value()->empty());
    EXPECT_TRUE(std::filesystem::exists(root / "data/workspace.sqlite3"));
    // Set-up works out the path of the AI folder but does not create it, unlike the database.
    EXPECT_FALSE(std::filesystem::exists(root / "data/ai"));
    EXPECT_EQ(state->workspace->data_folder(), root / "data");
    // Three distinct flags, not one shared.
    EXPECT_NE(state->reconcile_running, state->reconcile_requested);
    // Compares the pointers, not the flags' values, which are both false here.
    EXPECT_NE(state->reconcile_requested, state->reconcile_full);

    // A relative folder comes back as an error in the result, so the caller decides on the message
    // prefix and the exit status.
    Result<std::shared_ptr<runtime::AppState>> refused = setup_app(
        runtime::AppHandle(), DataDirEnvironment{.quillet_data_dir = "data"}, reconciliation);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "QUILLET_DATA_DIR must be an absolute directory path.");
}

// Keeps event names for a test that polls while the worker emits from another thread, hence the
// lock in both methods. Payloads are dropped. Asking for dialogs aborts the program, as there is
// no object to return a reference to.
class EventRecorder : public runtime::ShellApp {
public:
    std::mutex mutex;
    std::vector<std::string> events;  // guarded by mutex
    void emit(std::string_view event, std::string) override {
        std::lock_guard lock(mutex);
        events.emplace_back(event);
    }
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    runtime::Dialogs& dialogs() override { std::abort(); }
    bool saw(const std::string& event) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

TEST(SetupApp, StartsTheReconciliationWorker) {
    TempDir root;
    auto recorder = std::make_shared<EventRecorder>();
    ReconciliationThread reconciliation;
    std::shared_ptr<runtime::AppState> state =
        setup_app(runtime::AppHandle(recorder),
                  DataDirEnvironment{.quillet_data_dir = root / "data"}, reconciliation)
            .value();
    // The worker's first cycle runs at once and ends with "library-changed".
    bool seen = false;
    // Polls for at most 4800 x 25 ms = 120 s and stops at the first sighting, so a slow machine
    // has time and a fast one does not wait.
    for (int i = 0; i < 4800 && !seen; ++i) {
        seen = recorder->saw("library-changed");
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(seen);
}

class RecordingWindow : public runtime::ShellWindow {
public:
    std::vector<std::string> requests;
    std::string label() const override { return "main"; }
    void show() override { requests.push_back("show"); }
    void unminimize() override { requests.push_back("unminimize"); }
    void set_focus() override { requests.push_back("set_focus"); }
};

// Knows one window, "main", and returns null for other labels. The window is shared, so the test
// can read its requests after the handle is gone.
class OneWindowApp : public runtime::ShellApp {
public:
    std::shared_ptr<RecordingWindow> main_window = std::make_shared<RecordingWindow>();
    void emit(std::string_view, std::string) override {}
    runtime::WindowHandle window(std::string_view label) override {
        return label == "main" ? main_window : nullptr;
    }
    runtime::Dialogs& dialogs() override { std::abort(); }
};

TEST(WindowHooks, ShowTheMainWindowWhenLoadedOrLaunchedAgain) {
    RecordingWindow window;
    // The start of a page load must leave the window alone; only the finished load shows it and
    // then gives it the focus.
    on_page_load(window, PageLoadEvent::Started);
    EXPECT_TRUE(window.requests.empty());
    on_page_load(window, PageLoadEvent::Finished);
    EXPECT_EQ(window.requests, (std::vector<std::string>{"show", "set_focus"}));

    auto app = std::make_shared<OneWindowApp>();
    on_second_instance(runtime::AppHandle(app), {"--ignored"}, "/somewhere");
    // A second launch also unminimizes, between showing and focusing, since the user may have
    // minimized the window by then. The arguments and folder passed along cause no further
    // request.
    EXPECT_EQ(app->main_window->requests,
              (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    // Without a window "main" nothing happens.
    on_second_instance(runtime::AppHandle(), {}, "");
}

}  // namespace
}  // namespace quillet::app
