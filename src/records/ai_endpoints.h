// The configuration of one OpenAI-compatible endpoint provider, and the ten default entries that
// every settings value is completed with. `hasKey` mirrors the credential store; the key itself
// never appears in a record.
#pragma once

#include <string>
#include <vector>

#include "base/json_codec.h"
#include "records/enums.h"

namespace quillet {

struct AiEndpointSettings {
    EndpointProvider provider = EndpointProvider::Local;
    bool enabled = false;
    std::string base_url;
    std::string model;
    bool has_key = false;

    bool operator==(const AiEndpointSettings&) const = default;
};

// The address that LM Studio serves by default; also the default `aiBaseUrl` of the settings.
inline constexpr std::string_view DEFAULT_LOCAL_BASE_URL = "http://127.0.0.1:1234/v1";

// The ten default endpoint entries, one per `EndpointProvider` in declaration order: only `local`
// enabled, every model empty, every `hasKey` false, `custom` without an address.
std::vector<AiEndpointSettings> default_ai_providers();

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::AiEndpointSettings> {
    using T = quillet::AiEndpointSettings;
    static constexpr std::string_view NAME = "AiEndpointSettings";
    static constexpr auto FIELDS =
        std::make_tuple(required("provider", &T::provider), required("enabled", &T::enabled),
                        required("baseUrl", &T::base_url), required("model", &T::model),
                        defaulted("hasKey", &T::has_key));
};
