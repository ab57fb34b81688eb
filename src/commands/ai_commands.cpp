// The AI preference commands. See ai_commands.h.
#include "commands/ai_commands.h"

#include <algorithm>

#include "ai/preferences.h"

namespace quillet::commands {

namespace {

constexpr size_t MAX_PREFERRED_MODELS = 100;

}  // namespace

Result<AiPreferences> ai_preferences(runtime::AppState& state) {
    return load_ai_preferences(*state.ai_store);
}

Result<AiPreferences> set_ai_selection(runtime::AppState& state, AiMode mode,
                                       const ModelChoice& choice) {
    if (choice.provider == Provider::Claude || (choice.model && !is_valid_model_id(*choice.model)))
        return fail(std::string("Choose an available provider and a valid model."));
    return store_ai_selection(*state.ai_store, mode, choice);
}

Result<AiPreferences> save_preferred_local_models(runtime::AppState& state, Provider provider,
                                                  const std::vector<std::string>& models) {
    if (!to_endpoint_provider(provider) || models.size() > MAX_PREFERRED_MODELS ||
        !std::all_of(models.begin(), models.end(), is_valid_model_id)) {
        return fail(std::string("Save up to 100 preferred models with valid model IDs."));
    }
    return store_preferred_models(*state.ai_store, provider, models);
}

}  // namespace quillet::commands
