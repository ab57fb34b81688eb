// The commands of the command-line agents' sign-in. Their waits (the agent's lock, the browser,
// a console window) run as tasks, never on a worker; blocking steps go to the blocking pool.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>

#include "base/result.h"
#include "records/ai_preferences.h"
#include "records/enums.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// Runs one blocking step of an agent operation on the blocking pool.
asio::awaitable<Result<void>> run_agent_step(std::function<void()> step);

// The provider's readiness and models (the command ai_provider_catalog): an endpoint provider
// from its settings entry and its "models" operation (10 s), an agent from the agent itself
// within 20 s, lock wait included (display name + " did not respond in time." after that).
// Problems with the provider are part of the result; fails only when the settings of an
// endpoint provider cannot be loaded.
asio::awaitable<Result<ProviderCatalog>> list_provider_models(runtime::AppState& state,
                                                              Provider provider);

// Proves that the Cursor CLI answers end to end: one fixed diagnostic message through the same
// path as an assistant request, with the model `auto`, within 60 s; the reply is not examined.
// Returns "Cursor replied successfully using Auto. No project content was sent.". Fails with
// "Connection testing is available for Cursor." for any other provider (before looking for a
// CLI), "Install the Cursor CLI, then refresh AI connections." when it is not installed, and the
// request's own sentences otherwise.
asio::awaitable<Result<std::string>> test_ai_provider(runtime::AppState& state, Provider provider);

// Signs in to an agent (`signIn` true) or opens Claude Code in a console (`signIn` false);
// answers null. Codex: the ChatGPT browser sign-in within 300 s ("ChatGPT sign-in timed out.").
// Cursor and Claude Code: the agent's sign-in command in a console window started in the home's
// "launcher" folder within 300 s (display name + " sign-in timed out."; a non-zero exit gives
// display name + " sign-in did not complete. Try signing in again."). Fails first with "Install
// the " + display name + " CLI, then refresh AI connections." when the provider is no agent or
// is not installed, and with "This action is unavailable for the selected provider." for Codex
// or Cursor without `signIn`.
asio::awaitable<Result<void>> open_ai_provider(runtime::AppState& state, runtime::AppHandle app,
                                               Provider provider, bool sign_in);

}  // namespace quillet::commands
