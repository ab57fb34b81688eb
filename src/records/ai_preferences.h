// The AI choices of the user (the content of preferences.json) and the answer of a provider's
// model catalog. Maps are keyed by enumerations, so std::map's ordering by the enumeration's
// value is the declaration order in which the file and the command results list them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "base/result.h"
#include "records/enums.h"

namespace quillet {

// The provider and, optionally, the model chosen for one AI feature. No model means the
// endpoint entry's configured model, or the agent's own default.
struct ModelChoice {
    Provider provider = Provider::Local;
    std::optional<std::string> model;

    bool operator==(const ModelChoice&) const = default;
};

// The content of preferences.json. `preferred_local_models` mirrors preferred_models[Local]
// whenever that list is saved; a mode without a selection uses `local` with no model.
struct AiPreferences {
    std::vector<std::string> preferred_local_models;
    std::map<Provider, std::vector<std::string>> preferred_models;
    std::map<AiMode, ModelChoice> selections;

    bool operator==(const AiPreferences&) const = default;
};

// One selectable model; `label` equals `id` when the provider gives no separate name.
struct ModelOption {
    std::string id;
    std::string label;

    bool operator==(const ModelOption&) const = default;
};

// A provider's readiness and its selectable models, in the provider's order.
struct ProviderCatalog {
    ProviderReadiness connection = ProviderReadiness::Ready;
    std::vector<ModelOption> models;
    std::optional<std::string> detail;

    bool operator==(const ProviderCatalog&) const = default;
};

// Reads the whole text of preferences.json. Fails with the JSON reader's message (which names
// the line and column); callers put their own prefix in front of it.
Result<AiPreferences> parse_ai_preferences_json(std::string_view text);

// The indented form of preferences.json: two spaces per level, no final line break.
std::string write_ai_preferences_json(const AiPreferences& preferences);

}  // namespace quillet

namespace quillet::json {

// Object form, or an array of exactly two elements (the model element may be null).
template <>
struct RecordTraits<ModelChoice> {
    static constexpr std::string_view NAME = "ModelChoice";
    static constexpr size_t MIN_ARRAY_LENGTH = 2;
    static constexpr auto FIELDS = std::make_tuple(required("provider", &ModelChoice::provider),
                                                   optional("model", &ModelChoice::model));
};

template <>
struct RecordTraits<AiPreferences> {
    static constexpr std::string_view NAME = "AiPreferences";
    static constexpr auto FIELDS =
        std::make_tuple(defaulted("preferredLocalModels", &AiPreferences::preferred_local_models),
                        defaulted("preferredModels", &AiPreferences::preferred_models),
                        defaulted("selections", &AiPreferences::selections));
};

template <>
struct RecordTraits<ModelOption> {
    static constexpr std::string_view NAME = "ModelOption";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &ModelOption::id), required("label", &ModelOption::label));
};

template <>
struct RecordTraits<ProviderCatalog> {
    static constexpr std::string_view NAME = "ProviderCatalog";
    static constexpr auto FIELDS = std::make_tuple(
        required("connection", &ProviderCatalog::connection),
        required("models", &ProviderCatalog::models), optional("detail", &ProviderCatalog::detail));
};

}  // namespace quillet::json
