// index_defaults: the built-in index settings, which the settings view offers as "restore
// defaults". Needs neither input nor output, so it answers at once on the dispatching thread.
#pragma once

#include "base/result.h"
#include "records/index_settings.h"

namespace quillet::commands {

// The default IndexSettings: .gitignore rules on, the built-in exclusion presets, no user
// patterns. Never fails. Inline command.
Result<IndexSettings> index_defaults();

}  // namespace quillet::commands
