// Splitting a JSON object text into its members. See json_members.h.
#include "base/json_members.h"

#include "base/json_value.h"

namespace quillet::json {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skip_space(std::string_view text, size_t at) {
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

// The position just after the string that starts at `at` (a quote), or npos when it never ends.
size_t skip_string(std::string_view text, size_t at) {
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

// The position just after the value that starts at `at`: at the ',' or '}' that follows it at
// the object's own level. npos when brackets do not balance or a string never ends.
size_t skip_value(std::string_view text, size_t at) {
    int depth = 0;
    size_t i = at;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = skip_string(text, i);
            if (i == std::string_view::npos)
                return i;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return c == '}' ? i : std::string_view::npos;
            --depth;
        } else if (c == ',' && depth == 0) {
            return i;
        }
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::vector<ObjectMember>> split_object_members(std::string_view text) {
    size_t at = skip_space(text, 0);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    std::vector<ObjectMember> members;
    at = skip_space(text, at + 1);
    if (at < text.size() && text[at] == '}')
        return skip_space(text, at + 1) == text.size() ? std::optional(members) : std::nullopt;
    for (;;) {
        if (at >= text.size() || text[at] != '"')
            return std::nullopt;
        size_t name_end = skip_string(text, at);
        if (name_end == std::string_view::npos)
            return std::nullopt;
        auto name = parse_json(text.substr(at, name_end - at));
        if (!name || !name->is_string())
            return std::nullopt;
        at = skip_space(text, name_end);
        if (at >= text.size() || text[at] != ':')
            return std::nullopt;
        size_t value_start = skip_space(text, at + 1);
        size_t value_end = skip_value(text, value_start);
        if (value_end == std::string_view::npos)
            return std::nullopt;
        size_t trimmed = value_end;
        while (trimmed > value_start && is_space(text[trimmed - 1]))
            --trimmed;
        if (trimmed == value_start)
            return std::nullopt;
        members.push_back(
            ObjectMember{name->as_string(), text.substr(value_start, trimmed - value_start)});
        at = value_end;
        if (text[at] == '}')
            return skip_space(text, at + 1) == text.size() ? std::optional(members) : std::nullopt;
        at = skip_space(text, at + 1);
    }
}

}  // namespace quillet::json
