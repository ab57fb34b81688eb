// The provider registry: a list fixed at compile time. Providers cannot be added at run time.
#include "integrations/integration_provider.h"

#include <array>

#include "integrations/cursor_dashboard.h"

namespace quillet {

// Holds the provider list in a function-local static, built once on the first call even when
// threads race, so the returned span stays valid. Lookup by id and the catalog both walk this
// span, so an entry added to the array appears in both.
std::span<const IntegrationProvider* const> integration_providers() {
    static const std::array<const IntegrationProvider*, 1> PROVIDERS{&cursor_dashboard_provider()};
    return PROVIDERS;
}

Result<const IntegrationProvider*> find_integration_provider(std::string_view provider_id) {
    for (const IntegrationProvider* provider : integration_providers()) {
        // The descriptor is a temporary that lives until the comparison ends; nothing may keep a
        // view into it.
        if (provider->describe().id == provider_id)
            return provider;
    }
    return fail(std::string(PROVIDER_NOT_INSTALLED));
}

std::vector<IntegrationProviderDescriptor> integration_catalog_descriptors() {
    std::vector<IntegrationProviderDescriptor> descriptors;
    for (const IntegrationProvider* provider : integration_providers())
        descriptors.push_back(provider->describe());
    return descriptors;
}

}  // namespace quillet
