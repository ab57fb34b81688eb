// The agent sign-in command. See provider_commands.h.
#include "commands/provider_commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "ai/cli_discovery.h"
#include "ai/cli_process.h"
#include "ai/provider_sign_in.h"
#include "ai/time_limit.h"
#include "base/os_error.h"
#include "integrations/web_links.h"
#include "runtime/runtime.h"

namespace quillet::commands {

namespace {

std::string display_name(Provider provider) {
    return std::string(provider_display_name(provider));
}

asio::awaitable<Result<std::optional<CliTarget>>> locate_agent(runtime::AppState& state,
                                                               Provider provider) {
    auto step = [provider, folder = state.ai_store->dir]() -> Result<std::optional<CliTarget>> {
        return locate_provider_cli(provider, folder, std::nullopt, process_environment());
    };
    Result<std::optional<CliTarget>> target = co_await runtime::run_blocking(step);
    co_return target;
}

asio::awaitable<Result<void>> codex_sign_in(runtime::AppHandle app, CliTarget target) {
    auto make = [target]() -> Result<CliWorkDir> { return create_cli_work_dir(target); };
    Result<CliWorkDir> work_dir = co_await runtime::run_blocking(make);
    if (!work_dir)
        co_return fail(std::move(work_dir).error());
    OpenLink open_link = [app](std::string link) -> asio::awaitable<Result<void>> {
        auto open = [app, link = std::move(link)]() -> Result<void> {
            return open_web_link(link, app.opener());
        };
        Result<void> opened = co_await runtime::run_blocking(open);
        co_return opened;
    };
    auto signing_in = within_time_limit(
        SIGN_IN_LIMIT, codex_browser_sign_in(std::move(target), work_dir->path(),
                                             std::move(open_link), &run_agent_step));
    std::optional<Result<void>> signed_in = co_await std::move(signing_in);
    if (!signed_in)
        co_return fail(std::string("ChatGPT sign-in timed out."));
    co_return std::move(*signed_in);
}

asio::awaitable<Result<void>> console_sign_in(runtime::AppHandle app, CliTarget target,
                                              bool sign_in) {
    const std::string launcher = (std::filesystem::path(target.home) / "launcher").string();
    auto make = [launcher]() -> Result<void> {
        std::error_code error;
        std::filesystem::create_directories(launcher, error);
        if (error)
            return fail(cli_run_error(os_error_text(error.value())));
        return {};
    };
    Result<void> made = co_await runtime::run_blocking(make);
    if (!made)
        co_return fail(std::move(made).error());
    ProcessCommand command = configure_cli_environment(target, launcher, CliWindow::Console);
    if (!sign_in) {
        // "Open Claude Code": the console is the user's; nothing waits for it or ends it.
        auto open = [app, command = std::move(command)]() -> Result<void> {
            Result<void> opened = app.consoles().open(command);
            if (!opened)
                return fail(cli_run_error(opened.error()));
            return {};
        };
        Result<void> opened = co_await runtime::run_blocking(open);
        co_return opened;
    }
    if (target.provider == Provider::Cursor)
        command.arguments.push_back("login");
    else
        command.arguments.insert(command.arguments.end(), {"auth", "login", "--claudeai"});
    const std::string name = display_name(target.provider);
    auto running = run_cli_sign_in(std::move(target), std::move(command), app.consoles(),
                                   &run_agent_step, SIGN_IN_LIMIT);
    Result<SignInOutcome> outcome = co_await std::move(running);
    if (!outcome)
        co_return fail(std::move(outcome).error());
    if (outcome->end == SignInEnd::TimedOut)
        co_return fail(name + " sign-in timed out.");
    if (outcome->exit_code != 0)
        co_return fail(name + " sign-in did not complete. Try signing in again.");
    co_return Result<void>();
}

}  // namespace

asio::awaitable<Result<void>> run_agent_step(std::function<void()> step) {
    auto blocking = [step = std::move(step)]() -> Result<void> {
        step();
        return {};
    };
    Result<void> ran = co_await runtime::run_blocking(blocking);
    co_return ran;
}

asio::awaitable<Result<void>> open_ai_provider(runtime::AppState& state, runtime::AppHandle app,
                                               Provider provider, bool sign_in) {
    auto locating = locate_agent(state, provider);
    Result<std::optional<CliTarget>> target = co_await std::move(locating);
    if (!target)
        co_return fail(std::move(target).error());
    if (!*target)
        co_return fail("Install the " + display_name(provider) +
                       " CLI, then refresh AI connections.");
    if (provider == Provider::Codex && sign_in) {
        auto signing_in = codex_sign_in(app, std::move(**target));
        Result<void> done = co_await std::move(signing_in);
        co_return done;
    }
    if ((provider == Provider::Cursor && sign_in) || provider == Provider::Claude) {
        auto signing_in = console_sign_in(app, std::move(**target), sign_in);
        Result<void> done = co_await std::move(signing_in);
        co_return done;
    }
    co_return fail(std::string("This action is unavailable for the selected provider."));
}

}  // namespace quillet::commands
