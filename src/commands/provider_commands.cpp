// The AI provider commands. See provider_commands.h.
#include "commands/provider_commands.h"

#include <utility>

#include "ai/cli_discovery.h"
#include "integrations/tool_detection.h"
#include "integrations/web_links.h"
#include "runtime/task_context.h"

namespace quillet::commands {

// Each command here gathers the program's state and a few callbacks into a ProviderAccess, awaits
// one provider operation with it and returns that result unchanged. The catalog and the connection
// test pass a default-constructed AppHandle; only opening a provider carries the caller's own
// handle.
ProviderAccess provider_access_of(const runtime::AppState& state, runtime::AppHandle app) {
    // The lambdas hold their own copy of app, so they can run after this call returns. The console
    // lambda spells out its reference return type because a deduced one would be a value.
    return ProviderAccess{
        state.workspace,
        state.ai_store,
        runtime::task_context(app),
        [] { return find_cursor_desktop(ProcessEnvironment::of_this_process()).has_value(); },
        [app](const std::string& link) { return open_web_link(link, app.opener()); },
        [app]() -> ConsoleLauncher& { return app.consoles(); }};
}

asio::awaitable<Result<ProviderCatalog>> list_provider_models(runtime::AppState& state,
                                                              Provider provider) {
    // The body starts only once the returned awaitable is awaited or spawned, so state must live
    // until then.
    auto reading = provider_catalog(provider_access_of(state, runtime::AppHandle()), provider);
    Result<ProviderCatalog> catalog = co_await std::move(reading);
    co_return catalog;
}

asio::awaitable<Result<std::string>> test_ai_provider(runtime::AppState& state, Provider provider) {
    auto testing =
        test_provider_connection(provider_access_of(state, runtime::AppHandle()), provider);
    Result<std::string> reply = co_await std::move(testing);
    co_return reply;
}

asio::awaitable<Result<void>> open_ai_provider(runtime::AppState& state, runtime::AppHandle app,
                                               Provider provider, bool sign_in) {
    auto opening = open_provider(provider_access_of(state, std::move(app)), provider, sign_in);
    Result<void> opened = co_await std::move(opening);
    co_return opened;
}

}  // namespace quillet::commands
