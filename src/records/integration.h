// A saved connection to an external source of project groups, interpreted by its provider, and
// the configuration record of the one provider ("cursor-dashboard"). `config` is free JSON whose
// objects behave as maps ordered by key: a repeated member keeps its last value and members are
// written in ascending byte order of their keys, whatever order they were read in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "base/json_sort.h"
#include "base/json_value.h"
#include "base/result.h"

namespace quillet {

// Free JSON whose objects are maps ordered by key. Any JSON value reads; reading puts every
// object in key order, so equal configurations compare and write alike.
struct KeySortedJson {
    json::JsonValue value;

    bool operator==(const KeySortedJson&) const = default;
};

struct Integration {
    std::string id;
    std::string provider_id;
    std::string name;
    bool enabled = false;
    uint32_t config_version = 0;
    KeySortedJson config;

    bool operator==(const Integration&) const = default;
};

// Reads an integration from the stored text of its kv row; fails with the reader's text.
inline Result<Integration> parse_integration_json(std::string_view text) {
    return json::read_json<Integration>(text);
}

// The compact object with its six keys; `config` objects with their keys in ascending order.
inline std::string serialize_integration(const Integration& integration) {
    return json::write_json(integration);
}

namespace cursor_dashboard {

inline constexpr std::string_view PROVIDER_ID = "cursor-dashboard";
inline constexpr uint32_t CONFIG_VERSION = 1;

// The Cursor dashboard provider's configuration. Strict: any key other than `settingsPath` is
// refused, so a typo never passes silently as a missing setting.
struct Config {
    std::string settings_path;

    bool operator==(const Config&) const = default;
};

// Reads the provider's configuration from an integration's `config`. A value that is not an
// object is read as an empty object, which then fails for the missing `settingsPath`.
Result<Config> config_from_value(const json::JsonValue& config);

}  // namespace cursor_dashboard

}  // namespace quillet

template <>
struct quillet::json::ValueTraits<quillet::KeySortedJson> {
    static quillet::Result<quillet::KeySortedJson> read(const JsonValue& value) {
        return quillet::KeySortedJson{quillet::sort_json_object_keys(value)};
    }
    // Sorted again on writing, so a value built in code is written in key order too.
    static void write(JsonWriter& writer, const quillet::KeySortedJson& config) {
        writer.value(quillet::sort_json_object_keys(config.value));
    }
};

template <>
struct quillet::json::RecordTraits<quillet::Integration> {
    using T = quillet::Integration;
    static constexpr std::string_view NAME = "Integration";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &T::id), required("providerId", &T::provider_id), required("name", &T::name),
        required("enabled", &T::enabled), required("configVersion", &T::config_version),
        required("config", &T::config));
};

template <>
struct quillet::json::RecordTraits<quillet::cursor_dashboard::Config> {
    using T = quillet::cursor_dashboard::Config;
    static constexpr std::string_view NAME = "Config";
    static constexpr auto FIELDS = std::make_tuple(required("settingsPath", &T::settings_path));
    static constexpr UnknownKeys UNKNOWN = UnknownKeys::Refuse;
};
