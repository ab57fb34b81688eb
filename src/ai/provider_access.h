// The providers as the AI settings reach them: each provider's readiness and models, the Cursor
// connection test, and the agents' sign-in. Their waits (the agent's lock, the browser, a console
// window) are task waits; blocking steps go through the task context.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "ai/ai_store.h"
#include "base/console.h"
#include "base/result.h"
#include "base/task_context.h"
#include "records/ai_preferences.h"
#include "records/enums.h"
#include "workspace/workspace_state.h"

namespace quillet {

// What the provider operations need from the program; the command layer fills it.
struct ProviderAccess {
    // The settings of the endpoint providers.
    std::shared_ptr<WorkspaceState> workspace;
    // The AI folder, which holds the agents' homes.
    std::shared_ptr<AiStore> ai_store;
    TaskContext tasks;
    // Whether Cursor's desktop program is installed, found as the supported-tool detection finds
    // it. Blocking.
    std::function<bool()> find_cursor_desktop;
    // Opens a sign-in page with the default browser. Blocking.
    std::function<Result<void>(const std::string& link)> open_link;
    // The shell's console windows, alive as long as the function is.
    std::function<ConsoleLauncher&()> consoles;
};

// The provider's readiness and models: an endpoint provider from its settings entry and its
// "models" operation (10 s), an agent from the agent itself within 20 s, lock wait included
// (display name + " did not respond in time." after that). Problems with the provider are part
// of the result; fails only when the settings of an endpoint provider cannot be loaded.
asio::awaitable<Result<ProviderCatalog>> provider_catalog(ProviderAccess access, Provider provider);

// Proves that the Cursor CLI answers end to end: one fixed diagnostic message through the same
// path as an assistant request, with the model `auto`, within 60 s; the reply is not examined.
// Returns "Cursor replied successfully using Auto. No project content was sent.". Fails with
// "Connection testing is available for Cursor." for any other provider (before looking for a
// CLI), "Install the Cursor CLI, then refresh AI connections." when it is not installed, and the
// request's own sentences otherwise.
asio::awaitable<Result<std::string>> test_provider_connection(ProviderAccess access,
                                                              Provider provider);

// Signs in to an agent (`sign_in` true) or opens Claude Code in a console (`sign_in` false).
// Codex: the ChatGPT browser sign-in within 300 s ("ChatGPT sign-in timed out."). Cursor and
// Claude Code: the agent's sign-in command in a console window started in the home's "launcher"
// folder within 300 s (display name + " sign-in timed out."; a non-zero exit gives display name
// + " sign-in did not complete. Try signing in again."). Fails first with "Install the " +
// display name + " CLI, then refresh AI connections." when the provider is no agent or is not
// installed, and with "This action is unavailable for the selected provider." for Codex or
// Cursor without `sign_in`.
asio::awaitable<Result<void>> open_provider(ProviderAccess access, Provider provider, bool sign_in);

}  // namespace quillet
