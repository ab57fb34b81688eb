// The Codex and Claude Code catalog paths. See agent_catalog.h.
#include "ai/agent_catalog.h"

#include <memory>
#include <optional>
#include <utility>

#include "ai/cli_process.h"
#include "ai/cursor_cli.h"
#include "ai/model_catalog.h"
#include "base/text.h"

namespace quillet {

namespace {

// Failures of the lock, the work folder and the server start all leave through here, so the caller
// receives them as a catalog with no models and a sentence rather than as an error result.
ProviderCatalog unavailable(std::string detail) {
    return {ProviderReadiness::Unavailable, {}, std::move(detail)};
}

// The work folder, made on the blocking side.
asio::awaitable<Result<CliWorkDir>> make_work_dir(const CliTarget& target, BlockingRunner& run) {
    // The slot is shared because std::function needs a copyable callable, and because the step
    // then keeps its own share along with its own copy of the target. It can therefore still write
    // its result if this coroutine has already been destroyed.
    auto made = std::make_shared<std::optional<Result<CliWorkDir>>>();
    std::function<void()> step = [target, made] { made->emplace(create_cli_work_dir(target)); };
    auto running = run(std::move(step));
    Result<void> ran = co_await std::move(running);
    // Two results are in play: this one says whether the step ran at all, the one in the slot
    // whether the folder was made. The slot may still be empty when the run failed, so this test
    // has to come before it is dereferenced.
    if (!ran)
        co_return fail(cli_run_error(ran.error()));
    // The first star goes through the shared pointer, the second through the optional. A failed
    // folder result is moved out as it is, for the caller to test.
    co_return std::move(**made);
}

}  // namespace

// The guard, the folder and the server are locals of the coroutine and are destroyed in reverse
// order. The folder is thus gone before the lock is released, on early returns as well as at the
// end, and the next holder of the lock does not overlap with it.
asio::awaitable<ProviderCatalog> codex_agent_catalog(CliTarget target, BlockingRunner run) {
    auto locking = lock_provider_cli(target);
    Result<AsyncLockGuard> guard = co_await std::move(locking);
    if (!guard)
        co_return unavailable(std::move(guard).error());
    auto making = make_work_dir(target, run);
    Result<CliWorkDir> work_dir = co_await std::move(making);
    if (!work_dir)
        co_return unavailable(std::move(work_dir).error());
    ProcessCommand command = configure_cli_environment(target, work_dir->path(), CliWindow::Hidden);
    auto starting = start_codex_app_server(std::move(command), run);
    Result<CodexAppServer> server = co_await std::move(starting);
    if (!server)
        co_return unavailable(std::move(server).error());
    // The listing works on the connection inside the server object, so it has to finish before the
    // server is moved into the stop below.
    auto listing = codex_model_catalog(server->connection);
    ProviderCatalog catalog = co_await std::move(listing);
    // A listing that went wrong also comes back as a catalog, not as an early return, so the stop
    // runs in both cases. The work folder is still in place while the server shuts down.
    auto stopping = stop_codex_app_server(std::move(*server), run);
    co_await std::move(stopping);
    co_return catalog;
}

asio::awaitable<ProviderCatalog> claude_agent_catalog(CliTarget target, BlockingRunner run) {
    auto locking = lock_provider_cli(target);
    Result<AsyncLockGuard> guard = co_await std::move(locking);
    if (!guard)
        co_return unavailable(std::move(guard).error());
    auto making = make_work_dir(target, run);
    Result<CliWorkDir> work_dir = co_await std::move(making);
    if (!work_dir)
        co_return unavailable(std::move(work_dir).error());
    ProcessCommand command = configure_cli_environment(target, work_dir->path(), CliWindow::Hidden);
    // Appended at the end, so that arguments already placed by the environment set-up stay in
    // front of the subcommand.
    command.arguments.insert(command.arguments.end(), {"auth", "status", "--json"});
    auto capturing = capture_cli_output(std::move(command));
    Result<CliCapture> status = co_await std::move(capturing);
    if (!status)
        co_return unavailable(std::move(status).error());
    Result<json::JsonValue> parsed = json::parse_json(status->stdout_bytes);
    if (!parsed)
        co_return unavailable("Could not read Claude Code status. Update the Claude Code CLI.");
    const json::JsonValue* logged_in = json::member(&*parsed, "loggedIn");
    const std::string* method = json::string_member(&*parsed, "authMethod");
    // The order of the tests matters: the pointer is null when the member is missing, and the type
    // is checked before the value is read. A loggedIn of true with another authMethod gives
    // SignIn, and so does the string "true" in place of the boolean.
    const bool ready = logged_in != nullptr && logged_in->is_boolean() && logged_in->as_boolean() &&
                       method != nullptr && *method == "claude.ai";
    co_return ProviderCatalog{
        ready ? ProviderReadiness::Ready : ProviderReadiness::SignIn, {}, std::nullopt};
}

asio::awaitable<ProviderCatalog> cursor_agent_catalog(CliTarget target, BlockingRunner run) {
    auto locking = lock_provider_cli(target);
    Result<AsyncLockGuard> guard = co_await std::move(locking);
    if (!guard)
        co_return unavailable(std::move(guard).error());
    auto making = make_work_dir(target, run);
    Result<CliWorkDir> work_dir = co_await std::move(making);
    if (!work_dir)
        co_return unavailable(std::move(work_dir).error());
    auto asking = cursor_status(target, work_dir->path());
    Result<bool> signed_in = co_await std::move(asking);
    if (!signed_in)
        co_return unavailable(std::move(signed_in).error());
    // This stops before the second command, so models are requested only for a signed-in account.
    if (!*signed_in)
        co_return ProviderCatalog{ProviderReadiness::SignIn, {}, std::nullopt};
    ProcessCommand command = configure_cli_environment(target, work_dir->path(), CliWindow::Hidden);
    command.arguments.push_back("--list-models");
    auto capturing = capture_cli_output(std::move(command));
    Result<CliCapture> listed = co_await std::move(capturing);
    // A capture can succeed although the program itself reported failure, hence both tests, the
    // result first. The provider stays Ready because the sign-in was confirmed above; only the
    // list is lacking, and the sentence says so.
    if (!listed || !listed->success)
        co_return ProviderCatalog{
            ProviderReadiness::Ready,
            {},
            "Could not list Cursor models. Check the CLI version and your account."};
    co_return ProviderCatalog{ProviderReadiness::Ready,
                              parse_cursor_model_list(utf8_lossy(listed->stdout_bytes)),
                              std::nullopt};
}

}  // namespace quillet
