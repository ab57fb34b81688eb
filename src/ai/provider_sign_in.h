// Signing the user in to a command-line agent: the ChatGPT browser sign-in that the Codex app
// server drives, and the console sign-ins of the Cursor agent CLI and Claude Code. Each holds its
// agent's lock for its whole length, so a sign-in never overlaps a request of the same agent, and
// each runs under one time limit that includes the wait for that lock.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "ai/cli_process.h"
#include "ai/cli_target.h"
#include "ai/codex_app_server.h"
#include "ai/codex_sign_in.h"
#include "base/console.h"
#include "base/result.h"

namespace quillet {

// How long a sign-in may take, the wait for the agent's lock and the user included.
inline constexpr std::chrono::seconds SIGN_IN_LIMIT{300};

// The ChatGPT sign-in: takes the Codex lock, starts an app server in `work_dir`, runs the login
// exchange (the page opened with `open_link`) and stops the server gracefully. Fails with "ChatGPT
// sign-in did not complete. Try signing in again." when the server reports no success, and with
// the sentences of the exchange and of the app server otherwise (the server is then dropped).
// Cancelling the awaiting task kills the server and releases the lock.
asio::awaitable<Result<void>> codex_browser_sign_in(CliTarget target, std::string work_dir,
                                                    OpenLink open_link, BlockingRunner run);

enum class SignInEnd { Exited, TimedOut };

struct SignInOutcome {
    SignInEnd end = SignInEnd::Exited;
    int exit_code = 0;  // when Exited
};

// Takes the agent's lock (Cursor; Claude Code has none), then runs `command` in a console window
// through `launcher` and waits for it to end, all within `limit`: its exit code, or TimedOut (the
// console's processes killed). Fails with "Could not run the provider CLI: " + the system's text
// when the console cannot be started.
asio::awaitable<Result<SignInOutcome>> run_cli_sign_in(CliTarget target, ProcessCommand command,
                                                       ConsoleLauncher& launcher,
                                                       BlockingRunner run,
                                                       std::chrono::steady_clock::duration limit);

}  // namespace quillet
