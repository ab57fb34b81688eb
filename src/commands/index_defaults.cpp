// The inline index_defaults command.
#include "commands/index_defaults.h"

namespace quillet::commands {

Result<IndexSettings> index_defaults() {
    return builtin_exclusion_presets();
}

}  // namespace quillet::commands
