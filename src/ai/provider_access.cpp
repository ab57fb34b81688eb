// The providers as the AI settings reach them. See provider_access.h. Written under the coroutine
// rules of runtime/runtime.h: no TRY in a coroutine, every step and every awaited argument a named
// variable.
#include "ai/provider_access.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "ai/agent_catalog.h"
#include "ai/chat_completion.h"
#include "ai/cli_chat.h"
#include "ai/cli_discovery.h"
#include "ai/cli_process.h"
#include "ai/model_catalog.h"
#include "ai/provider_sign_in.h"
#include "ai/time_limit.h"
#include "base/os_error.h"
#include "workspace/settings_store.h"

namespace quillet {

namespace {

// Answers what the AI settings ask of a provider: its models, a connection test, a sign-in or a
// console. Agents go through locate_agent, whose result keeps a failed lookup (an error) apart
// from a CLI that was not found (an empty optional), and the CliTarget it finds is handed to the
// step that talks to the agent. Blocking work is wrapped in lambdas that own their captures and is
// awaited through run_blocking. The limits wrap the agent's own work, not the lookup before it.
std::string display_name(Provider provider) {
    return std::string(provider_display_name(provider));
}

// Takes `access` by reference, so the caller's copy must live until the await ends; the callers
// here pass their own by-value parameter, which their coroutine frame holds.
asio::awaitable<Result<std::optional<CliTarget>>> locate_agent(
    const ProviderAccess& access, Provider provider,
    std::optional<std::string> model = std::nullopt) {
    // The folder and the model are stored in the step itself, so the blocking call reads nothing
    // through `access`.
    auto step = [provider, folder = access.ai_store->dir,
                 model = std::move(model)]() -> Result<std::optional<CliTarget>> {
        return locate_provider_cli(provider, folder, model, ProcessEnvironment::of_this_process());
    };
    Result<std::optional<CliTarget>> target =
        co_await run_blocking(access.tasks.run_blocking, step);
    co_return target;
}

// Takes its parameters by value so that the coroutine frame owns the runner, the function and the
// link for as long as the page is being opened.
asio::awaitable<Result<void>> open_link_blocking(
    BlockingRunner run, std::function<Result<void>(const std::string&)> open, std::string link) {
    auto step = [open = std::move(open), link = std::move(link)]() -> Result<void> {
        return open(link);
    };
    Result<void> opened = co_await run_blocking(run, step);
    co_return opened;
}

// The limit covers the sign-in proper, not the creation of the work folder. `work_dir` stays in
// this frame until the end because the sign-in gets only its path.
asio::awaitable<Result<void>> codex_sign_in(ProviderAccess access, CliTarget target) {
    const BlockingRunner& run = access.tasks.run_blocking;
    // Copies the target, which is still needed for the sign-in and is moved away only there.
    auto make = [target]() -> Result<CliWorkDir> { return create_cli_work_dir(target); };
    Result<CliWorkDir> work_dir = co_await run_blocking(run, make);
    if (!work_dir)
        co_return fail(std::move(work_dir).error());
    // A plain lambda that returns the coroutine of open_link_blocking. Were it a coroutine itself,
    // its body would reach the captures through the lambda object, which would then have to
    // outlive every suspension. `run` is copied here, although the local is a reference.
    OpenLink open_link = [run, open = access.open_link](std::string link) {
        return open_link_blocking(run, open, std::move(link));
    };
    auto signing_in = within_time_limit(
        SIGN_IN_LIMIT,
        codex_browser_sign_in(std::move(target), work_dir->path(), std::move(open_link), run));
    std::optional<Result<void>> signed_in = co_await std::move(signing_in);
    // An empty optional means that the limit passed. A sign-in that failed by itself is an error
    // inside the optional and is passed on below with its own text.
    if (!signed_in)
        co_return fail(std::string("ChatGPT sign-in timed out."));
    co_return std::move(*signed_in);
}

// Both uses share the folder and the environment; `sign_in` decides whether a login command is
// added and the console waited for, or the console is just opened.
asio::awaitable<Result<void>> console_sign_in(ProviderAccess access, CliTarget target,
                                              bool sign_in) {
    const BlockingRunner& run = access.tasks.run_blocking;
    const std::string launcher = (std::filesystem::path(target.home) / "launcher").string();
    auto make = [launcher]() -> Result<void> {
        std::error_code error;
        // A folder left by an earlier run is no error, so repeated sign-ins pass. The error_code
        // overload turns a failure into a Result instead of an exception in the blocking step.
        std::filesystem::create_directories(launcher, error);
        if (error)
            return fail(cli_run_error(os_error_text(error.value())));
        return {};
    };
    Result<void> made = co_await run_blocking(run, make);
    if (!made)
        co_return fail(std::move(made).error());
    ProcessCommand command = configure_cli_environment(target, launcher, CliWindow::Console);
    if (!sign_in) {
        // "Open Claude Code": the console is the user's; nothing waits for it or ends it.
        auto open = [consoles = access.consoles, command = std::move(command)]() -> Result<void> {
            Result<void> opened = consoles().open(command);
            if (!opened)
                return fail(cli_run_error(opened.error()));
            return {};
        };
        Result<void> opened = co_await run_blocking(run, open);
        co_return opened;
    }
    // The login words go after whatever arguments the configured command already holds, so those
    // keep their place in front.
    if (target.provider == Provider::Cursor)
        command.arguments.push_back("login");
    else
        command.arguments.insert(command.arguments.end(), {"auth", "login", "--claudeai"});
    // Read before the next statement moves `target` away; the messages below still need the name.
    const std::string name = display_name(target.provider);
    auto running = run_cli_sign_in(std::move(target), std::move(command), access.consoles(), run,
                                   SIGN_IN_LIMIT);
    Result<SignInOutcome> outcome = co_await std::move(running);
    if (!outcome)
        co_return fail(std::move(outcome).error());
    // Must come before the exit code check: a time-out carries exit code 0, so testing the code
    // alone would report a timed-out sign-in as a success.
    if (outcome->end == SignInEnd::TimedOut)
        co_return fail(name + " sign-in timed out.");
    if (outcome->exit_code != 0)
        co_return fail(name + " sign-in did not complete. Try signing in again.");
    co_return Result<void>();
}

// Only a failure to load the settings becomes an error here; whatever the endpoint answers comes
// back as a catalog.
asio::awaitable<Result<ProviderCatalog>> endpoint_catalog(ProviderAccess access,
                                                          EndpointProvider provider) {
    auto load = [workspace = access.workspace]() -> Result<Settings> {
        return load_settings(*workspace);
    };
    Result<Settings> settings = co_await run_blocking(access.tasks.run_blocking, load);
    if (!settings)
        co_return fail(std::move(settings).error());
    CompletionServices services = keyring_completion_services(access.tasks.run_blocking);
    auto reading = endpoint_model_catalog(std::move(*settings), provider, std::move(services),
                                          std::chrono::seconds(10));
    ProviderCatalog catalog = co_await std::move(reading);
    co_return catalog;
}

}  // namespace

asio::awaitable<Result<ProviderCatalog>> provider_catalog(ProviderAccess access,
                                                          Provider provider) {
    const BlockingRunner& run = access.tasks.run_blocking;
    // Only endpoint providers give a value here. Everything past this block treats the provider as
    // an agent.
    if (std::optional<EndpointProvider> endpoint = to_endpoint_provider(provider)) {
        auto reading = endpoint_catalog(access, *endpoint);
        Result<ProviderCatalog> catalog = co_await std::move(reading);
        co_return catalog;
    }
    auto locating = locate_agent(access, provider);
    Result<std::optional<CliTarget>> target = co_await std::move(locating);
    if (!target)
        co_return fail(std::move(target).error());
    if (!*target) {
        // The lookup of the supported-tool detection, so that the model catalog and the tools
        // list agree.
        auto find_desktop = [find = access.find_cursor_desktop]() -> Result<bool> {
            return find();
        };
        if (provider == Provider::Cursor) {
            Result<bool> desktop = co_await run_blocking(run, find_desktop);
            // The first test asks whether the lookup worked, the second what it found. A failed
            // lookup thus ends as Missing, the same as a plain "not installed", and does not fail
            // the catalog.
            if (desktop && *desktop)
                co_return ProviderCatalog{ProviderReadiness::Setup,
                                          {},
                                          "Cursor Editor was detected. Install the Cursor CLI to "
                                          "use your subscription here."};
        }
        co_return ProviderCatalog{ProviderReadiness::Missing, {}, std::nullopt};
    }
    // Claude is the fallback branch, so a further agent needs its own case here. The chosen
    // coroutine does not start until it is awaited, which happens under the limit below.
    auto agent = provider == Provider::Codex    ? codex_agent_catalog(**target, run)
                 : provider == Provider::Cursor ? cursor_agent_catalog(**target, run)
                                                : claude_agent_catalog(**target, run);
    auto limited = within_time_limit(AGENT_CATALOG_LIMIT, std::move(agent));
    std::optional<ProviderCatalog> catalog = co_await std::move(limited);
    if (!catalog)
        co_return agent_timed_out(provider);
    co_return std::move(*catalog);
}

// The provider is checked before the lookup, so other providers are turned away without any
// blocking work.
asio::awaitable<Result<std::string>> test_provider_connection(ProviderAccess access,
                                                              Provider provider) {
    if (provider != Provider::Cursor)
        co_return fail(std::string("Connection testing is available for Cursor."));
    auto locating = locate_agent(access, provider, std::string("auto"));
    Result<std::optional<CliTarget>> target = co_await std::move(locating);
    if (!target)
        co_return fail(std::move(target).error());
    if (!*target)
        co_return fail(std::string("Install the Cursor CLI, then refresh AI connections."));
    // The message is fixed text with nothing from the workspace in it. The success sentence at the
    // end tells the user so, and the two must change together.
    std::vector<json::JsonValue> messages = {json::JsonValue::object(
        {{"content", json::JsonValue::string("Connection diagnostic. Reply with the single word "
                                             "OK. Do not use tools.")},
         {"role", json::JsonValue::string("user")}})};
    auto asking = run_cli_prompt(std::move(**target), std::move(messages), std::chrono::seconds(60),
                                 access.tasks.run_blocking);
    Result<std::string> reply = co_await std::move(asking);
    // Only failure is checked; any reply text counts as success.
    if (!reply)
        co_return fail(std::move(reply).error());
    co_return std::string("Cursor replied successfully using Auto. No project content was sent.");
}

// The lookup comes before the choice of action, so a missing CLI gives the install sentence even
// for a combination that would be refused below. Then Codex with `sign_in` goes to the browser,
// Cursor with `sign_in` and Claude with either value go to the console.
asio::awaitable<Result<void>> open_provider(ProviderAccess access, Provider provider,
                                            bool sign_in) {
    auto locating = locate_agent(access, provider);
    Result<std::optional<CliTarget>> target = co_await std::move(locating);
    if (!target)
        co_return fail(std::move(target).error());
    if (!*target)
        co_return fail("Install the " + display_name(provider) +
                       " CLI, then refresh AI connections.");
    if (provider == Provider::Codex && sign_in) {
        auto signing_in = codex_sign_in(access, std::move(**target));
        Result<void> done = co_await std::move(signing_in);
        co_return done;
    }
    if ((provider == Provider::Cursor && sign_in) || provider == Provider::Claude) {
        auto signing_in = console_sign_in(access, std::move(**target), sign_in);
        Result<void> done = co_await std::move(signing_in);
        co_return done;
    }
    // Reached by Codex or Cursor when `sign_in` is false.
    co_return fail(std::string("This action is unavailable for the selected provider."));
}

}  // namespace quillet
