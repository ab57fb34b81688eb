// The default endpoint list: local servers at their usual ports, hosted services at their public
// OpenAI-compatible API bases.
#include "records/ai_endpoints.h"

#include <array>
#include <utility>

namespace quillet {

// Builds the default entries by walking a fixed table of provider and address pairs, so the order
// of the table is the order of the result. Each call returns a new list that the caller may change
// freely.
std::vector<AiEndpointSettings> default_ai_providers() {
    // The size is written out: an eleventh pair would not compile, but a removed one would leave a
    // zero-valued provider with an empty address at the end.
    static constexpr std::array<std::pair<EndpointProvider, std::string_view>, 10> BASES = {{
        {EndpointProvider::Local, DEFAULT_LOCAL_BASE_URL},
        {EndpointProvider::Unsloth, "http://127.0.0.1:8888/v1"},
        {EndpointProvider::Ollama, "http://127.0.0.1:11434/v1"},
        {EndpointProvider::OpenAi, "https://api.openai.com/v1"},
        {EndpointProvider::Gemini, "https://generativelanguage.googleapis.com/v1beta/openai"},
        {EndpointProvider::OpenRouter, "https://openrouter.ai/api/v1"},
        {EndpointProvider::DeepSeek, "https://api.deepseek.com"},
        {EndpointProvider::Groq, "https://api.groq.com/openai/v1"},
        {EndpointProvider::Mistral, "https://api.mistral.ai/v1"},
        {EndpointProvider::Custom, ""},
    }};
    std::vector<AiEndpointSettings> entries;
    entries.reserve(BASES.size());
    for (const auto& [provider, base_url] : BASES) {
        entries.push_back(AiEndpointSettings{
            .provider = provider,
            .enabled = provider == EndpointProvider::Local,
            .base_url = std::string(base_url),
            .model = {},
            .has_key = false,
        });
    }
    return entries;
}

}  // namespace quillet
