// The save_settings command in four blocking steps: refresh the received flags, read the stored
// index settings, check and store, refresh the stored record's flags. Each step owns copies of
// what it uses, because an aborted command's step still runs to its end.
#include "commands/settings_commands.h"

#include "ai/key_flags.h"
#include "ai/keyring.h"
#include "runtime/reconciliation.h"
#include "runtime/runtime.h"
#include "settings/settings_save.h"
#include "workspace/settings_store.h"

namespace quillet::commands {

asio::awaitable<Result<Settings>> save_settings(runtime::AppState& state, runtime::AppHandle app,
                                                Settings settings) {
    auto workspace = state.workspace;
    auto keyring = app_keyring();
    auto refresh_blocking = [keyring,
                             settings = std::move(settings)]() mutable -> Result<Settings> {
        refresh_provider_key_flags(settings, *keyring);
        return settings;
    };
    Result<Settings> received = co_await runtime::run_blocking(refresh_blocking);
    if (!received)
        co_return fail(received.error());

    auto save_settings_read_blocking = [workspace]() -> Result<IndexSettings> {
        auto stored = TRY(load_settings(*workspace));
        return stored.indexing;
    };
    Result<IndexSettings> before = co_await runtime::run_blocking(save_settings_read_blocking);
    if (!before)
        co_return fail(before.error());

    auto save_settings_blocking = [workspace,
                                   settings = std::move(*received)]() mutable -> Result<Settings> {
        return save_settings_body(*workspace, std::move(settings));
    };
    Result<Settings> stored = co_await runtime::run_blocking(save_settings_blocking);
    if (!stored)
        co_return stored;

    if (index_settings_changed(*before, stored->indexing))
        runtime::request_reconciliation(state, app);

    auto refresh_stored_blocking = [keyring,
                                    settings = std::move(*stored)]() mutable -> Result<Settings> {
        refresh_provider_key_flags(settings, *keyring);
        return settings;
    };
    Result<Settings> result = co_await runtime::run_blocking(refresh_stored_blocking);
    co_return result;
}

}  // namespace quillet::commands
