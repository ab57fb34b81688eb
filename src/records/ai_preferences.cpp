// The named readers and writers of the AI preference records. preferences.json is stricter than
// the common map rule (a repeated map key keeps the later value): a file that names the same
// provider or mode twice is refused, so a hand-edited file never silently loses a choice.
#include "records/ai_preferences.h"

#include <set>

namespace quillet {
namespace {

// Refuses an object that holds one key twice.
Result<void> refuse_repeated_keys(const json::JsonValue& map, std::string_view text) {
    if (!map.is_object())
        return {};
    std::set<std::string_view> seen;
    for (const auto& [key, value] : map.members()) {
        if (!seen.insert(key).second)
            return fail("duplicate map key `" + key + "` at " +
                        json::describe_position(text, value.end_offset()));
    }
    return {};
}

}  // namespace

Result<AiPreferences> parse_ai_preferences_json(std::string_view text) {
    json::JsonValue root = TRY(json::parse_json(text));
    // The two maps sit at positions 1 and 2 of the array form.
    if (root.is_object()) {
        for (std::string_view key : {"preferredModels", "selections"}) {
            for (const auto& [member_key, value] : root.members()) {
                if (member_key == key)
                    TRY(refuse_repeated_keys(value, text));
            }
        }
    } else if (root.is_array()) {
        for (size_t i = 1; i < root.items().size() && i < 3; ++i)
            TRY(refuse_repeated_keys(root.items()[i], text));
    }
    return json::read_json<AiPreferences>(text);
}

std::string write_ai_preferences_json(const AiPreferences& preferences) {
    return json::write_json_pretty(preferences);
}

}  // namespace quillet
