// The library's stored documents: a source folder, a project folder with the user's labels for
// it, and the partial label change that `update_project` receives. The readers check shape only;
// the library operations decide what a value may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "base/result.h"

namespace quillet {

// A parent folder whose immediate child folders are projects. A document without `connected`
// reads as connected: sources stored before disconnecting existed were all connected.
struct Source {
    std::string id;
    std::string path;
    std::string name;
    bool available = false;
    bool connected = true;

    bool operator==(const Source&) const = default;
};

// One project folder. Times are milliseconds since the Unix epoch; 0 means never or unknown.
struct Project {
    std::string id;
    std::string source_id;
    std::string path;
    std::string name;
    std::string alias;
    std::string client;
    std::vector<std::string> tags;
    std::string color;
    bool pinned = false;
    bool hidden = false;
    int64_t last_opened = 0;
    int64_t modified_at = 0;
    bool available = false;

    bool operator==(const Project&) const = default;
};

// A partial change of a project's labels. A field without a value (key missing or null) leaves
// the stored label unchanged. Only ever read. Its array form must hold all six positions.
struct ProjectPatch {
    std::optional<std::string> alias;
    std::optional<std::string> client;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> color;
    std::optional<bool> pinned;
    std::optional<bool> hidden;

    bool operator==(const ProjectPatch&) const = default;
};

// A source document without `connected` reads as connected.
constexpr bool source_connected_default() {
    return true;
}

// Reads a source document (the `json` column of `sources`); fails with the reader's text.
inline Result<Source> parse_source_json(std::string_view text) {
    return json::read_json<Source>(text);
}

// The compact document of a source, `connected` always included.
inline std::string serialize_source(const Source& source) {
    return json::write_json(source);
}

// Reads a project document (the `json` column of `projects`); fails with the reader's text.
inline Result<Project> parse_project_json(std::string_view text) {
    return json::read_json<Project>(text);
}

// The compact document of a project, thirteen keys from `id` to `available`.
inline std::string serialize_project(const Project& project) {
    return json::write_json(project);
}

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::Source> {
    using T = quillet::Source;
    static constexpr std::string_view NAME = "Source";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("path", &T::path),
                        required("name", &T::name), required("available", &T::available),
                        defaulted("connected", &T::connected, quillet::source_connected_default));
};

template <>
struct quillet::json::RecordTraits<quillet::Project> {
    using T = quillet::Project;
    static constexpr std::string_view NAME = "Project";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &T::id), required("sourceId", &T::source_id), required("path", &T::path),
        required("name", &T::name), required("alias", &T::alias), required("client", &T::client),
        required("tags", &T::tags), required("color", &T::color), required("pinned", &T::pinned),
        required("hidden", &T::hidden), required("lastOpened", &T::last_opened),
        required("modifiedAt", &T::modified_at), required("available", &T::available));
};

template <>
struct quillet::json::RecordTraits<quillet::ProjectPatch> {
    using T = quillet::ProjectPatch;
    static constexpr std::string_view NAME = "ProjectPatch";
    static constexpr auto FIELDS =
        std::make_tuple(optional("alias", &T::alias), optional("client", &T::client),
                        optional("tags", &T::tags), optional("color", &T::color),
                        optional("pinned", &T::pinned), optional("hidden", &T::hidden));
    // Every position must be given, null for "unchanged", so a short array is refused.
    static constexpr size_t MIN_ARRAY_LENGTH = 6;
};
