// Agent sign-ins. See provider_sign_in.h.
#include "ai/provider_sign_in.h"

#include <memory>
#include <optional>
#include <utility>

#include "ai/time_limit.h"

namespace quillet {

namespace {

// Fires the cancel when the procedure ends early (its task aborted or out of time), so that a
// console still waited on by a blocking step is killed instead of left running.
class CancelOnExit {
public:
    explicit CancelOnExit(std::shared_ptr<ProcessCancel> cancel) : m_cancel(std::move(cancel)) {}
    // A copy would fire the shared cancel when it was destroyed, while the original was still
    // waiting.
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;
    // Runs on every way out, the normal one included, where the launcher has already returned.
    ~CancelOnExit() { m_cancel->cancel(); }

private:
    std::shared_ptr<ProcessCancel> m_cancel;
};

}  // namespace

// The lock guard is declared before the server, so on each way out, cancellation included, the
// server is destroyed first and the lock is released after it.
asio::awaitable<Result<void>> codex_browser_sign_in(CliTarget target, std::string work_dir,
                                                    OpenLink open_link, BlockingRunner run) {
    auto locking = lock_provider_cli(target);
    Result<AsyncLockGuard> guard = co_await std::move(locking);
    if (!guard)
        co_return fail(std::move(guard).error());
    ProcessCommand command = configure_cli_environment(target, work_dir, CliWindow::Hidden);
    auto starting = start_codex_app_server(std::move(command), run);
    Result<CodexAppServer> server = co_await std::move(starting);
    if (!server)
        co_return fail(std::move(server).error());
    // The exchange works on the server's connection, so `server` must stay in place until it ends.
    auto exchanging = codex_login_exchange(server->connection, std::move(open_link));
    Result<bool> signed_in = co_await std::move(exchanging);
    if (!signed_in)
        co_return fail(std::move(signed_in).error());  // the server is dropped, not stopped
    // Stops the server before looking at the answer, so a refused sign-in ends as gracefully as a
    // successful one.
    auto stopping = stop_codex_app_server(std::move(*server), run);
    co_await std::move(stopping);
    if (!*signed_in)
        co_return fail(std::string("ChatGPT sign-in did not complete. Try signing in again."));
    co_return Result<void>();
}

asio::awaitable<Result<SignInOutcome>> run_cli_sign_in(CliTarget target, ProcessCommand command,
                                                       ConsoleLauncher& launcher,
                                                       BlockingRunner run,
                                                       std::chrono::steady_clock::duration limit) {
    // Fixed before the lock is requested, so both waits share one limit: with 300 s, a lock that
    // takes 40 s leaves 260 s for the console.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto locking = within_time_limit(limit, lock_provider_cli(target));
    std::optional<Result<AsyncLockGuard>> guard = co_await std::move(locking);
    // The outer optional is empty when the limit passed; the inner Result holds a failure of the
    // lock itself.
    if (!guard)
        co_return SignInOutcome{SignInEnd::TimedOut, 0};
    if (!*guard)
        co_return fail(std::move(*guard).error());
    Result<std::shared_ptr<ProcessCancel>> cancel = ProcessCancel::create();
    if (!cancel)
        co_return fail(cli_run_error(cancel.error()));
    CancelOnExit cancel_on_exit(*cancel);
    // Shared with the blocking step, so that a step still running after this coroutine was
    // destroyed has somewhere valid to write its result.
    auto outcome = std::make_shared<std::optional<std::expected<int, ConsoleFailure>>>();
    std::function<void()> step = [&launcher, command = std::move(command), deadline,
                                  cancel = *cancel, outcome] {
        outcome->emplace(launcher.run(command, deadline, cancel));
    };
    auto running = run(std::move(step));
    Result<void> ran = co_await std::move(running);
    if (!ran)
        co_return fail(std::move(ran).error());
    std::expected<int, ConsoleFailure>& ended = **outcome;
    if (ended)
        co_return SignInOutcome{SignInEnd::Exited, *ended};
    // Only a console that did not start is an error; every other kind of failure is reported as
    // TimedOut.
    if (ended.error().kind == ConsoleFailureKind::Start)
        co_return fail(cli_run_error(ended.error().detail));
    co_return SignInOutcome{SignInEnd::TimedOut, 0};
}

}  // namespace quillet
