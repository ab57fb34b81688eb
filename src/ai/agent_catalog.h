// The agent path of a provider's catalog for the Codex CLI and Claude Code: the agent's lock,
// a private work folder, then the agent's own steps. The caller bounds the whole of it, lock
// wait included, with one time limit; cancelling it kills the children, removes the folder and
// releases the lock as it unwinds.
#pragma once

#include <asio/awaitable.hpp>

#include "ai/cli_target.h"
#include "ai/codex_app_server.h"
#include "records/ai_preferences.h"

namespace quillet {

// How long the agent path of a catalog may take, the wait for the agent's lock included.
inline constexpr std::chrono::seconds AGENT_CATALOG_LIMIT{20};

// Codex: `unavailable` with the sentence when the work folder cannot be made, the server cannot
// start or the account cannot be read; otherwise the Codex steps of codex_model_catalog. The
// server is stopped before this returns.
asio::awaitable<ProviderCatalog> codex_agent_catalog(CliTarget target, BlockingRunner run);

// Claude Code: runs "auth status --json" hidden in a work folder. `unavailable` with the run's
// sentence when it cannot run, or with "Could not read Claude Code status. Update the Claude Code
// CLI." when its output is not JSON; `ready` when "loggedIn" is true and "authMethod" is exactly
// "claude.ai"; `signIn` otherwise. The exit code is not examined; no models are ever listed.
asio::awaitable<ProviderCatalog> claude_agent_catalog(CliTarget target, BlockingRunner run);

// Cursor: `unavailable` with the sentence when the work folder cannot be made or the sign-in
// status cannot be read; `signIn` when not signed in; otherwise `ready` with the models of
// "--list-models" run hidden in the work folder, or without models and "Could not list Cursor
// models. Check the CLI version and your account." when that run fails or exits non-zero.
asio::awaitable<ProviderCatalog> cursor_agent_catalog(CliTarget target, BlockingRunner run);

}  // namespace quillet
