// Target resolution for the AI features. See ai_target.h.
#include "ai/ai_target.h"

#include <utility>

#include "ai/endpoint_url.h"
#include "ai/preferences.h"

namespace quillet {

namespace {

constexpr std::string_view LABEL_SEPARATOR = " \u00B7 ";

// A provider counts as an agent exactly when it has no endpoint counterpart. resolve_ai_target
// relies on this when it dereferences the same conversion after the agent branch, so the two must
// keep using one test.
bool is_cli_provider(Provider provider) {
    return !to_endpoint_provider(provider).has_value();
}

}  // namespace

Result<CliTarget> resolve_cli_target(Provider provider, const std::string& ai_folder,
                                     std::optional<std::string> model,
                                     const ProcessEnvironment& environment) {
    // Narrower than is_cli_provider: an agent other than these two passes that test and is turned
    // away here, before the machine is searched.
    if (provider != Provider::Codex && provider != Provider::Cursor)
        return fail(std::string("Choose an in-app AI provider in the model picker."));
    auto target = locate_provider_cli(provider, ai_folder, std::move(model), environment);
    if (!target) {
        return fail("Install the " + std::string(provider_display_name(provider)) +
                    " CLI, then refresh AI connections.");
    }
    return std::move(*target);
}

// The settings are a private copy that is edited step by step and then moved into the result, so a
// failure halfway leaves the caller's settings untouched.
Result<AiTarget> resolve_ai_target(AiStore& store, Settings settings, AiMode mode,
                                   const ProcessEnvironment& environment) {
    AiPreferences preferences = TRY(load_ai_preferences(store));
    // Stays at its default when nothing is stored for the mode; a missing selection is not an
    // error.
    ModelChoice choice;
    if (auto found = preferences.selections.find(mode); found != preferences.selections.end())
        choice = found->second;
    if (is_cli_provider(choice.provider)) {
        // The agent branch returns before the endpoint list is normalised, so its target carries
        // the settings just as they were passed in.
        CliTarget cli =
            TRY(resolve_cli_target(choice.provider, store.dir, choice.model, environment));
        return AiTarget{std::move(settings), std::move(cli)};
    }
    EndpointProvider provider = *to_endpoint_provider(choice.provider);
    // Normalising also mirrors the local entry into the top-level fields; the caller's key flag
    // is carried unchanged, the other two are replaced below.
    const bool has_key = settings.ai_has_key;
    normalize_ai_endpoint_list(settings);
    settings.ai_has_key = has_key;
    // Points into the provider list of the settings, so that list must not change until the
    // address and model have been copied out below. The first entry for the provider wins.
    const AiEndpointSettings* entry = nullptr;
    for (const auto& candidate : settings.ai_providers) {
        if (candidate.provider == provider) {
            entry = &candidate;
            break;
        }
    }
    std::string name(provider_display_name(provider));
    if (entry == nullptr)
        return fail("Configure " + name + " in Settings first.");
    if (!entry->enabled)
        return fail("Enable " + name + " in Settings first.");
    std::string base_url = entry->base_url;
    // A model in the selection takes precedence over the entry's own: a choice of "a" over an
    // entry with "b" gives "a", and a choice without a model gives "b".
    std::string model = choice.model ? *choice.model : entry->model;
    settings.ai_provider = provider;
    settings.ai_base_url = std::move(base_url);
    settings.ai_model = std::move(model);
    // The URL is built only to check it and is then dropped. The check reads the settings, so it
    // has to follow the three assignments above; otherwise it would judge the previously active
    // endpoint.
    if (Result<Url> url = chat_completions_url(settings); !url)
        return fail(std::move(url).error());
    return AiTarget{std::move(settings), std::nullopt};
}

Result<Settings> resolve_word_parser_endpoint(AiStore& store, Settings settings,
                                              const ProcessEnvironment& environment) {
    AiTarget target =
        TRY(resolve_ai_target(store, std::move(settings), AiMode::WordParser, environment));
    // An agent is refused only after it has been resolved, so one that is not installed reports
    // that failure instead of this sentence.
    if (target.cli) {
        return fail(std::string(
            "Visual Word parsing requires a vision model at an OpenAI-compatible endpoint. Choose "
            "a local or API provider in the Word parser."));
    }
    return std::move(target.settings);
}

std::string ai_target_label(const AiTarget& target) {
    if (target.cli) {
        // An agent without a chosen model is labelled "provider default", while an endpoint shows
        // whatever model its settings hold.
        return std::string(provider_display_name(target.cli->provider)) +
               std::string(LABEL_SEPARATOR) + target.cli->model.value_or("provider default");
    }
    return target.settings.ai_base_url + std::string(LABEL_SEPARATOR) + target.settings.ai_model;
}

}  // namespace quillet
