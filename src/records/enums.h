// The closed enumerations shared by the stored and exchanged records, with their JSON names.
// Each is read and written by the codec as its camelCase name; the order of NAMES is the
// declaration order, which is also the order in which maps keyed by the enumeration are written.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json_codec.h"

namespace quillet {

// The thirteen AI providers: ten OpenAI-compatible endpoints, then three command-line agents.
enum class Provider {
    Local,
    Unsloth,
    Ollama,
    OpenAi,
    Gemini,
    OpenRouter,
    DeepSeek,
    Groq,
    Mistral,
    Custom,
    Codex,
    Cursor,
    Claude,
};

// The endpoint providers: exactly the first ten `Provider` values, same names, same order.
enum class EndpointProvider {
    Local,
    Unsloth,
    Ollama,
    OpenAi,
    Gemini,
    OpenRouter,
    DeepSeek,
    Groq,
    Mistral,
    Custom,
};

// The four AI features, each with its own provider and model choice.
enum class AiMode {
    Inspector,
    Assistant,
    GlobalAssistant,
    WordParser,
};

// The per-project access mode of the assistant.
enum class AccessMode {
    ReadOnly,
    Write,
    Full,
};

// The state of a provider connection as the model catalog reports it.
enum class ProviderReadiness {
    Ready,
    SignIn,
    Missing,
    Setup,
    Unavailable,
};

// How much of a project the inspector's scan gathers; deeper levels walk further.
enum class ScanLevel {
    Outline,
    Standard,
    Deep,
};

// What a file operation does to its items.
enum class FileOperationKind {
    Copy,
    Move,
    Delete,
};

// What a file search matches: file and folder names (and paths), folders only, or indexed text.
enum class SearchMode {
    Filename,
    Folder,
    Content,
};

// How a search hit matched: its whole name equals the query, the query occurs in its name or
// path, or the query's words occur in its indexed text.
enum class MatchKind {
    Exact,
    Substring,
    Content,
};

// The name by which messages and labels show a provider ("LM Studio", "Claude Code"). It is
// never part of a JSON form.
constexpr std::string_view provider_display_name(Provider provider) {
    constexpr std::array<std::string_view, 13> NAMES = {
        "LM Studio",     "Unsloth",  "Ollama",      "OpenAI",  "Google Gemini",
        "OpenRouter",    "DeepSeek", "Groq",        "Mistral", "Custom",
        "ChatGPT Codex", "Cursor",   "Claude Code",
    };
    return NAMES[static_cast<size_t>(provider)];
}

// The `Provider` value of an endpoint provider (same name, same position).
constexpr Provider to_provider(EndpointProvider provider) {
    return static_cast<Provider>(static_cast<int>(provider));
}

// The endpoint provider of a `Provider`, or nullopt for the three command-line agents.
constexpr std::optional<EndpointProvider> to_endpoint_provider(Provider provider) {
    if (static_cast<int>(provider) > static_cast<int>(Provider::Custom))
        return std::nullopt;
    return static_cast<EndpointProvider>(static_cast<int>(provider));
}

// Display name of an endpoint provider; the same text as for its `Provider`.
constexpr std::string_view provider_display_name(EndpointProvider provider) {
    return provider_display_name(to_provider(provider));
}

}  // namespace quillet

template <>
struct quillet::json::EnumTraits<quillet::Provider> {
    static constexpr std::array NAMES = {
        std::pair{quillet::Provider::Local, std::string_view("local")},
        std::pair{quillet::Provider::Unsloth, std::string_view("unsloth")},
        std::pair{quillet::Provider::Ollama, std::string_view("ollama")},
        std::pair{quillet::Provider::OpenAi, std::string_view("openai")},
        std::pair{quillet::Provider::Gemini, std::string_view("gemini")},
        std::pair{quillet::Provider::OpenRouter, std::string_view("openrouter")},
        std::pair{quillet::Provider::DeepSeek, std::string_view("deepseek")},
        std::pair{quillet::Provider::Groq, std::string_view("groq")},
        std::pair{quillet::Provider::Mistral, std::string_view("mistral")},
        std::pair{quillet::Provider::Custom, std::string_view("custom")},
        std::pair{quillet::Provider::Codex, std::string_view("codex")},
        std::pair{quillet::Provider::Cursor, std::string_view("cursor")},
        std::pair{quillet::Provider::Claude, std::string_view("claude")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::EndpointProvider> {
    static constexpr std::array NAMES = {
        std::pair{quillet::EndpointProvider::Local, std::string_view("local")},
        std::pair{quillet::EndpointProvider::Unsloth, std::string_view("unsloth")},
        std::pair{quillet::EndpointProvider::Ollama, std::string_view("ollama")},
        std::pair{quillet::EndpointProvider::OpenAi, std::string_view("openai")},
        std::pair{quillet::EndpointProvider::Gemini, std::string_view("gemini")},
        std::pair{quillet::EndpointProvider::OpenRouter, std::string_view("openrouter")},
        std::pair{quillet::EndpointProvider::DeepSeek, std::string_view("deepseek")},
        std::pair{quillet::EndpointProvider::Groq, std::string_view("groq")},
        std::pair{quillet::EndpointProvider::Mistral, std::string_view("mistral")},
        std::pair{quillet::EndpointProvider::Custom, std::string_view("custom")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::AiMode> {
    static constexpr std::array NAMES = {
        std::pair{quillet::AiMode::Inspector, std::string_view("inspector")},
        std::pair{quillet::AiMode::Assistant, std::string_view("assistant")},
        std::pair{quillet::AiMode::GlobalAssistant, std::string_view("globalAssistant")},
        std::pair{quillet::AiMode::WordParser, std::string_view("wordParser")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::AccessMode> {
    static constexpr std::array NAMES = {
        std::pair{quillet::AccessMode::ReadOnly, std::string_view("readOnly")},
        std::pair{quillet::AccessMode::Write, std::string_view("write")},
        std::pair{quillet::AccessMode::Full, std::string_view("full")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::ProviderReadiness> {
    static constexpr std::array NAMES = {
        std::pair{quillet::ProviderReadiness::Ready, std::string_view("ready")},
        std::pair{quillet::ProviderReadiness::SignIn, std::string_view("signIn")},
        std::pair{quillet::ProviderReadiness::Missing, std::string_view("missing")},
        std::pair{quillet::ProviderReadiness::Setup, std::string_view("setup")},
        std::pair{quillet::ProviderReadiness::Unavailable, std::string_view("unavailable")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::ScanLevel> {
    static constexpr std::array NAMES = {
        std::pair{quillet::ScanLevel::Outline, std::string_view("outline")},
        std::pair{quillet::ScanLevel::Standard, std::string_view("standard")},
        std::pair{quillet::ScanLevel::Deep, std::string_view("deep")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::FileOperationKind> {
    static constexpr std::array NAMES = {
        std::pair{quillet::FileOperationKind::Copy, std::string_view("copy")},
        std::pair{quillet::FileOperationKind::Move, std::string_view("move")},
        std::pair{quillet::FileOperationKind::Delete, std::string_view("delete")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::SearchMode> {
    static constexpr std::array NAMES = {
        std::pair{quillet::SearchMode::Filename, std::string_view("filename")},
        std::pair{quillet::SearchMode::Folder, std::string_view("folder")},
        std::pair{quillet::SearchMode::Content, std::string_view("content")},
    };
};

template <>
struct quillet::json::EnumTraits<quillet::MatchKind> {
    static constexpr std::array NAMES = {
        std::pair{quillet::MatchKind::Exact, std::string_view("exact")},
        std::pair{quillet::MatchKind::Substring, std::string_view("substring")},
        std::pair{quillet::MatchKind::Content, std::string_view("content")},
    };
};
