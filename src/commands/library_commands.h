// Command handlers of the library snapshot, labels and API keys. Each runs its
// work on the blocking pool and returns the record as stored; the adapters of the command table
// read the arguments and write the results.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "base/result.h"
#include "records/enums.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// The whole library for the front end, with hasKey flags read from the keyring. Writes nothing.
asio::awaitable<Result<LibrarySnapshot>> bootstrap(runtime::AppState& state);

// Applies a label patch to a project and returns the updated project.
asio::awaitable<Result<Project>> update_project(runtime::AppState& state, std::string id,
                                                ProjectPatch patch);

// Records that the user opened the project and returns the updated project.
asio::awaitable<Result<Project>> touch_project(runtime::AppState& state, std::string id);

// Stores, replaces or (with a blank key) deletes the provider's API key in the keyring.
asio::awaitable<Result<void>> save_ai_key(EndpointProvider provider, std::string key);

}  // namespace quillet::commands
