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

    Result<Settings> first = check_settings_for_save(*settings);
    Result<Settings> second = check_settings_for_save(*settings);
    require(first.has_value() == second.has_value());
    if (first) {
        require(*first == *second);
        // A record that passed the checks passes them again unchanged.
        Result<Settings> settled = check_settings_for_save(*first);
        require(settled && *settled == *first);
    } else {
        require(first.error() == second.error());
    }
    return 0;
}
