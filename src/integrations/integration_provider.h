// The interface every integration provider implements, and the fixed registry of providers
// compiled into the program. A provider holds no data: one shared immutable instance each, so any
// operation may run on several threads at once and nothing here takes a lock.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "records/integration_workspace.h"

namespace quillet {

class IntegrationProvider {
public:
    virtual ~IntegrationProvider() = default;

    // The catalog entry, built afresh on every call so that defaults taken from the environment
    // are current. Cannot fail.
    virtual IntegrationProviderDescriptor describe() const = 0;

    // Checks a configuration (any JSON value) without changing it; fails with the provider's
    // sentence when it is unusable.
    virtual Result<void> normalize_config(const json::JsonValue& config) const = 0;

    // Turns a configuration into a workspace, reading whatever outside source the provider
    // knows; fails with one sentence. Blocking: call from the blocking pool, never under a lock.
    virtual Result<IntegrationWorkspace> load_workspace(const json::JsonValue& config) const = 0;
};

inline constexpr std::string_view PROVIDER_NOT_INSTALLED =
    "This integration provider is not installed. You can remove its saved connection.";

// The registered providers, in registry order. The list lives for the whole process.
std::span<const IntegrationProvider* const> integration_providers();

// The first registered provider whose descriptor `id` equals `provider_id` byte for byte (case
// matters), or "This integration provider is not installed. You can remove its saved
// connection.". Any thread.
Result<const IntegrationProvider*> find_integration_provider(std::string_view provider_id);

// The descriptors of all registered providers, in registry order, each freshly built. Any thread;
// does no blocking work.
std::vector<IntegrationProviderDescriptor> integration_catalog_descriptors();

}  // namespace quillet
