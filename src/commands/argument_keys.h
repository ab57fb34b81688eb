// The catalog of argument keys: which kinds of parameter each key of a command row may bind.
// A row's keys are matched to its handler's parameters by position; the catalog makes the
// compiler check their meaning too, so that a row naming "path" where the handler expects a
// project id does not build. A key missing from the catalog may bind only plain kinds (text,
// flag, count, list, enumeration, record), never an id or a path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_codec.h"
#include "records/identifiers.h"

namespace quillet::commands {

enum class ArgumentKind {
    ProjectId,
    SourceId,
    TemplateId,
    ProjectPath,
    FolderPath,
    IntegrationId,
    IntegrationProjectId,
    WordSessionId,
    Text,
    Flag,
    Count,
    List,
    Enumeration,
    Record,
};

struct KeyBinding {
    std::string_view key;
    ArgumentKind kind;
};

// Every key of the program's command table with each kind it binds somewhere. An optional
// parameter binds the kind of its value. Keep sorted by key.
inline constexpr std::array KEY_CATALOG{
    KeyBinding{"client", ArgumentKind::Text},
    KeyBinding{"confirmationToken", ArgumentKind::Text},
    KeyBinding{"connected", ArgumentKind::Flag},
    KeyBinding{"content", ArgumentKind::Text},
    KeyBinding{"contextId", ArgumentKind::Text},
    KeyBinding{"directory", ArgumentKind::Flag},
    KeyBinding{"enabled", ArgumentKind::Flag},
    KeyBinding{"fieldKey", ArgumentKind::Text},
    KeyBinding{"force", ArgumentKind::Flag},
    KeyBinding{"id", ArgumentKind::ProjectId},
    KeyBinding{"id", ArgumentKind::SourceId},
    KeyBinding{"id", ArgumentKind::TemplateId},
    KeyBinding{"id", ArgumentKind::IntegrationId},
    KeyBinding{"id", ArgumentKind::WordSessionId},
    KeyBinding{"image", ArgumentKind::Text},
    KeyBinding{"instructions", ArgumentKind::Text},
    KeyBinding{"integration", ArgumentKind::Record},
    KeyBinding{"key", ArgumentKind::Text},
    KeyBinding{"mode", ArgumentKind::Enumeration},
    KeyBinding{"mode", ArgumentKind::Text},
    KeyBinding{"name", ArgumentKind::Text},
    KeyBinding{"options", ArgumentKind::Record},
    KeyBinding{"page", ArgumentKind::Count},
    KeyBinding{"pageText", ArgumentKind::Text},
    KeyBinding{"patch", ArgumentKind::Record},
    KeyBinding{"path", ArgumentKind::FolderPath},
    KeyBinding{"path", ArgumentKind::ProjectPath},
    KeyBinding{"projectId", ArgumentKind::ProjectId},
    KeyBinding{"projectId", ArgumentKind::IntegrationProjectId},
    KeyBinding{"profileId", ArgumentKind::Text},
    KeyBinding{"provider", ArgumentKind::Enumeration},
    KeyBinding{"providerId", ArgumentKind::Text},
    KeyBinding{"query", ArgumentKind::Text},
    KeyBinding{"request", ArgumentKind::Record},
    KeyBinding{"revision", ArgumentKind::Text},
    KeyBinding{"settings", ArgumentKind::Record},
    KeyBinding{"sourceId", ArgumentKind::SourceId},
    KeyBinding{"template", ArgumentKind::Record},
    KeyBinding{"templateId", ArgumentKind::TemplateId},
    KeyBinding{"toolId", ArgumentKind::Text},
    KeyBinding{"totalPages", ArgumentKind::Count},
    KeyBinding{"url", ArgumentKind::Text},
};

namespace detail {

template <typename T>
struct Unwrapped {
    using Type = T;
};
template <typename T>
struct Unwrapped<std::optional<T>> {
    using Type = T;
};

template <typename T>
constexpr bool IS_LIST = false;
template <typename T, typename A>
constexpr bool IS_LIST<std::vector<T, A>> = true;

}  // namespace detail

// The kind of a parameter type (an optional's value kind).
template <typename P>
consteval ArgumentKind argument_kind() {
    using T = typename detail::Unwrapped<std::remove_cvref_t<P>>::Type;
    if constexpr (std::is_same_v<T, ProjectId>)
        return ArgumentKind::ProjectId;
    else if constexpr (std::is_same_v<T, SourceId>)
        return ArgumentKind::SourceId;
    else if constexpr (std::is_same_v<T, TemplateId>)
        return ArgumentKind::TemplateId;
    else if constexpr (std::is_same_v<T, ProjectPath>)
        return ArgumentKind::ProjectPath;
    else if constexpr (std::is_same_v<T, FolderPath>)
        return ArgumentKind::FolderPath;
    else if constexpr (std::is_same_v<T, IntegrationId>)
        return ArgumentKind::IntegrationId;
    else if constexpr (std::is_same_v<T, IntegrationProjectId>)
        return ArgumentKind::IntegrationProjectId;
    else if constexpr (std::is_same_v<T, WordSessionId>)
        return ArgumentKind::WordSessionId;
    else if constexpr (std::is_same_v<T, std::string>)
        return ArgumentKind::Text;
    else if constexpr (std::is_same_v<T, bool>)
        return ArgumentKind::Flag;
    else if constexpr (std::is_integral_v<T>)
        return ArgumentKind::Count;
    else if constexpr (detail::IS_LIST<T>)
        return ArgumentKind::List;
    else if constexpr (json::DescribedEnum<T>)
        return ArgumentKind::Enumeration;
    else
        return ArgumentKind::Record;
}

constexpr bool is_identity_kind(ArgumentKind kind) {
    return kind == ArgumentKind::ProjectId || kind == ArgumentKind::SourceId ||
           kind == ArgumentKind::TemplateId || kind == ArgumentKind::ProjectPath ||
           kind == ArgumentKind::FolderPath || kind == ArgumentKind::IntegrationId ||
           kind == ArgumentKind::IntegrationProjectId || kind == ArgumentKind::WordSessionId;
}

// True when the key may bind a parameter of that kind: a catalogued key binds exactly its
// listed kinds; any other key binds only plain kinds.
constexpr bool key_binds(std::string_view key, ArgumentKind kind) {
    bool catalogued = false;
    for (const KeyBinding& binding : KEY_CATALOG) {
        if (binding.key != key)
            continue;
        catalogued = true;
        if (binding.kind == kind)
            return true;
    }
    return !catalogued && !is_identity_kind(kind);
}

}  // namespace quillet::commands
