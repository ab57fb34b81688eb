// One running Codex app server: the Codex CLI started with `app-server --listen stdio://` and a
// fixed set of configuration overrides, spoken to through the line protocol of codex_client.h.
// A server belongs to the one operation that started it and is never shared or reused; dropping
// it kills the whole process group at once, also while a read or write is still waiting.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/codex_client.h"
#include "base/process.h"
#include "base/result.h"
#include "base/task_context.h"

namespace quillet {

// How long a stopping server may take to end by itself before it is killed.
inline constexpr std::chrono::milliseconds CODEX_STOP_GRACE{1000};

// The arguments after the program (and its script) that start the app server: "app-server",
// "--listen", "stdio://" and nine "-c" overrides.
const std::vector<std::string>& codex_app_server_arguments();

struct CodexChild;

// A started and initialised app server.
struct CodexAppServer {
    CodexConnection connection;
    std::shared_ptr<CodexChild> child;

    CodexAppServer() = default;
    CodexAppServer(CodexAppServer&&) noexcept = default;
    CodexAppServer& operator=(CodexAppServer&&) noexcept = default;
    // Kills the process group unless the server was stopped.
    ~CodexAppServer();
};

// Starts `command` (the agent's prepared command, working folder and environment) with the app
// server arguments appended, its input and output as pipes and its standard error on the null
// device, then performs the handshake. Fails with "Could not run the provider CLI: " + the
// system's text when it cannot start, and with the protocol's sentences when the handshake
// fails (the child is killed then). Blocking steps run through `run`.
asio::awaitable<Result<CodexAppServer>> start_codex_app_server(ProcessCommand command,
                                                               BlockingRunner run);

// Closes the server's input, waits up to `grace` for it to exit, then kills its group. Never
// fails.
asio::awaitable<void> stop_codex_app_server(CodexAppServer server, BlockingRunner run,
                                            std::chrono::milliseconds grace = CODEX_STOP_GRACE);

}  // namespace quillet
