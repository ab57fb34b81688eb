// The id-like and path-like texts that cross the command boundary, each its own type so that a
// command row binding "path" to a project id (or the other way round) does not compile. Each is
// a plain JSON string on the wire and converts to std::string_view for the code below.
#pragma once

#include <string>
#include <string_view>

#include "base/json_codec.h"

namespace quillet {

// A text with a meaning: `value` is the JSON string as read, unchanged.
template <typename Tag>
struct TaggedText {
    std::string value;

    operator std::string_view() const { return value; }
    bool operator==(const TaggedText&) const = default;
};

struct ProjectIdTag;
struct SourceIdTag;
struct TemplateIdTag;
struct ProjectPathTag;
struct FolderPathTag;
struct IntegrationIdTag;
struct IntegrationProjectIdTag;
struct WordSessionIdTag;

using ProjectId = TaggedText<ProjectIdTag>;
using SourceId = TaggedText<SourceIdTag>;
using TemplateId = TaggedText<TemplateIdTag>;
// A "/"-separated path inside a project ("" is the project's root).
using ProjectPath = TaggedText<ProjectPathTag>;
// An absolute folder on this machine (a source folder).
using FolderPath = TaggedText<FolderPathTag>;
// A saved integration's id (a UUID text, kept as given).
using IntegrationId = TaggedText<IntegrationIdTag>;
// A project of an integration's workspace, as its provider names it.
using IntegrationProjectId = TaggedText<IntegrationProjectIdTag>;
// A visual Word parsing session's id (a UUID text, kept as given).
using WordSessionId = TaggedText<WordSessionIdTag>;

}  // namespace quillet

// Read and written exactly as std::string, with the same error texts.
template <typename Tag>
struct quillet::json::ValueTraits<quillet::TaggedText<Tag>> {
    static quillet::Result<quillet::TaggedText<Tag>> read(const JsonValue& value) {
        if (!value.is_string())
            return quillet::fail(detail::invalid_type<std::string>(value));
        return quillet::TaggedText<Tag>{value.as_string()};
    }
    static void write(JsonWriter& writer, const quillet::TaggedText<Tag>& text) {
        writer.string(text.value);
    }
};
