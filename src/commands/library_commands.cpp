// The library, label and API key commands. Every step that touches the database or
// the keyring runs on the blocking pool; each step owns what it needs (shared handles, copies),
// because an aborted command's step still runs to its end.
#include "commands/library_commands.h"

#include "ai/api_keys.h"
#include "ai/key_flags.h"
#include "ai/keyring.h"
#include "runtime/runtime.h"
#include "workspace/library.h"
#include "workspace/project_labels.h"

namespace quillet::commands {

asio::awaitable<Result<LibrarySnapshot>> bootstrap(runtime::AppState& state) {
    auto workspace = state.workspace;
    auto keyring = app_keyring();
    auto bootstrap_blocking = [workspace, keyring]() -> Result<LibrarySnapshot> {
        auto snapshot = TRY(load_library(*workspace));
        return refresh_snapshot_key_flags(std::move(snapshot), *keyring);
    };
    Result<LibrarySnapshot> result = co_await runtime::run_blocking(bootstrap_blocking);
    co_return result;
}

asio::awaitable<Result<Project>> update_project(runtime::AppState& state, std::string id,
                                                ProjectPatch patch) {
    auto workspace = state.workspace;
    auto update_project_blocking = [workspace, id = std::move(id), patch = std::move(patch)]() {
        return update_project_body(*workspace, id, patch);
    };
    Result<Project> result = co_await runtime::run_blocking(update_project_blocking);
    co_return result;
}

asio::awaitable<Result<Project>> touch_project(runtime::AppState& state, std::string id) {
    auto workspace = state.workspace;
    auto touch_project_blocking = [workspace, id = std::move(id)]() {
        return touch_project_body(*workspace, id);
    };
    Result<Project> result = co_await runtime::run_blocking(touch_project_blocking);
    co_return result;
}

asio::awaitable<Result<void>> save_ai_key(EndpointProvider provider, std::string key) {
    auto keyring = app_keyring();
    auto save_ai_key_blocking = [keyring, provider, key = std::move(key)]() {
        return store_ai_key(*keyring, provider, key);
    };
    Result<void> result = co_await runtime::run_blocking(save_ai_key_blocking);
    co_return result;
}

}  // namespace quillet::commands
