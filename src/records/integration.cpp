// The Cursor dashboard provider's configuration reader.
#include "records/integration.h"

namespace quillet {

namespace cursor_dashboard {

Result<Config> config_from_value(const json::JsonValue& config) {
    if (!config.is_object())
        return json::read_json_value<Config>(json::JsonValue::object());
    return json::read_json_value<Config>(config);
}

}  // namespace cursor_dashboard

}  // namespace quillet
