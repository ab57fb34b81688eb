// The commands of the AI providers: each fills the providers' access from the program's state and
// hands over to ai/provider_access.h, which holds the catalog, the connection test and the
// sign-in.
#pragma once

#include <asio/awaitable.hpp>

#include "ai/provider_access.h"
#include "base/result.h"
#include "records/ai_preferences.h"
#include "records/enums.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// The providers' access from the program's state: the workspace, the AI folder, the runtime's
// task context, the supported-tool detection's Cursor lookup, and the shell's browser and
// console windows.
ProviderAccess provider_access_of(const runtime::AppState& state, runtime::AppHandle app);

// The command ai_provider_catalog: provider_catalog.
asio::awaitable<Result<ProviderCatalog>> list_provider_models(runtime::AppState& state,
                                                              Provider provider);

// The command test_ai_provider: test_provider_connection.
asio::awaitable<Result<std::string>> test_ai_provider(runtime::AppState& state, Provider provider);

// The command open_ai_provider: open_provider; answers null.
asio::awaitable<Result<void>> open_ai_provider(runtime::AppState& state, runtime::AppHandle app,
                                               Provider provider, bool sign_in);

}  // namespace quillet::commands
