// Fuzz target for the settings record: any text is refused or read, without a crash. What is
// read writes and reads back to the same record; the value route (a command argument) agrees
// with the text route, refusing with the same sentence less its position; and the checks run
// before saving never crash and answer the same twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "indexing/exclusion_rules.h"
#include "records/settings.h"
#include "settings/settings_checks.h"

namespace {

using namespace quillet;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The checks of saving, in the same order, without the store.
Result<Settings> checked(Settings settings) {
    normalize_ai_endpoint_list(settings);
    TRY(validate_inspector_settings(settings.inspector));
    TRY(validate_file_settings(settings.files));
    TRY(validate_index_settings(settings.indexing));
    TRY(validate_tools(settings.tools));
    settings.scan_interval_seconds = clamp_scan_interval(settings.scan_interval_seconds);
    TRY(validate_ai_endpoints(settings.ai_providers));
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<Settings> settings = parse_settings_json(text);

    Result<json::JsonValue> value = json::parse_json(text);
    if (value) {
        Result<Settings> from_value = settings_from_value(*value);
        require(from_value.has_value() == settings.has_value());
        if (settings)
            require(*from_value == *settings);
        else
            require(settings.error().starts_with(from_value.error() + " at line "));
    } else {
        require(!settings && settings.error() == value.error());
    }
    if (!settings)
        return 0;

    std::string written = serialize_settings(*settings);
    Result<Settings> again = parse_settings_json(written);
    require(again && *again == *settings && serialize_settings(*again) == written);

    Result<Settings> first = checked(*settings);
    Result<Settings> second = checked(*settings);
    require(first.has_value() == second.has_value());
    if (first) {
        require(*first == *second);
        // A record that passed the checks passes them again unchanged.
        Result<Settings> settled = checked(*first);
        require(settled && *settled == *first);
    } else {
        require(first.error() == second.error());
    }
    return 0;
}
