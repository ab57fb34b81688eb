// Settings turned towards the loopback fake endpoint, for tests and benchmarks that drive the
// program through its commands: the JSON of the settings as the library snapshot gives them,
// with the `local` entry of the endpoint list enabled at the fake's address.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillet::testing {

// `settings` (the JSON of a Settings record with its endpoint list) with the `local` entry
// enabled at `base_url` with `model`; every other entry stays as it was.
inline nlohmann::json with_local_endpoint(nlohmann::json settings, const std::string& base_url,
                                          const std::string& model = "fake-model") {
    for (nlohmann::json& entry : settings["aiProviders"]) {
        if (entry["provider"] == "local") {
            entry["enabled"] = true;
            entry["baseUrl"] = base_url;
            entry["model"] = model;
        }
    }
    return settings;
}

}  // namespace quillet::testing
