// Project templates: the folders and starter files created in a new project folder. The readers
// check shape only; a template's limits are enforced when it is saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "base/result.h"

namespace quillet {

// One starter file; {{name}} and {{client}} in `content` become the project's name and client.
struct TemplateFile {
    std::string path;
    std::string content;

    bool operator==(const TemplateFile&) const = default;
};

// A template; "default" is the built-in one. Paths are project-relative with "/" separators.
struct Template {
    std::string id;
    std::string name;
    std::vector<std::string> directories;
    std::vector<TemplateFile> files;

    bool operator==(const Template&) const = default;
};

// Reads a template document (the `json` column of `templates`); fails with the reader's text.
inline Result<Template> parse_template_json(std::string_view text) {
    return json::read_json<Template>(text);
}

// The compact document of a template; both lists always written, empty ones as [].
inline std::string serialize_template(const Template& value) {
    return json::write_json(value);
}

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::TemplateFile> {
    using T = quillet::TemplateFile;
    static constexpr std::string_view NAME = "TemplateFile";
    static constexpr auto FIELDS =
        std::make_tuple(required("path", &T::path), required("content", &T::content));
};

template <>
struct quillet::json::RecordTraits<quillet::Template> {
    using T = quillet::Template;
    static constexpr std::string_view NAME = "Template";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("name", &T::name),
                        required("directories", &T::directories), required("files", &T::files));
};
