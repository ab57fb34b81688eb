// What integration providers exchange with the front end: the catalog entry that describes a
// provider and its configuration form, and the workspace of project groups that a provider loads.
// Every key is always written (empty texts and arrays as such, never null), keys in the order of
// the field tables below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_codec.h"

namespace quillet {

// One input of a provider's configuration form; the configuration holds one entry per `key`.
struct IntegrationField {
    std::string key;
    std::string label;
    std::string kind;  // "file": a path to one file, chosen with the file picker
    std::string default_value;
    std::string help;
    std::vector<std::string> extensions;  // for kind "file": offered by the picker, no dots

    bool operator==(const IntegrationField&) const = default;
};

inline constexpr std::string_view INTEGRATION_FIELD_KIND_FILE = "file";

struct IntegrationProviderDescriptor {
    std::string id;
    std::string name;
    std::string description;
    uint32_t config_version = 0;
    std::vector<std::string> capabilities;
    std::vector<std::string> permissions;
    std::vector<IntegrationField> fields;

    bool operator==(const IntegrationProviderDescriptor&) const = default;
};

// How a project's folder looked when the workspace was built. Only Available lets it be opened.
enum class ProjectPathStatus { Available, Missing, NotDirectory, Unavailable, Invalid };

struct IntegrationProject {
    std::string id;
    std::string name;
    std::string path;   // as the source names it, not resolved
    std::string color;  // "#" and 3, 4, 6 or 8 hexadecimal digits
    ProjectPathStatus path_status = ProjectPathStatus::Invalid;
    std::string path_message;

    bool operator==(const IntegrationProject&) const = default;
};

struct IntegrationGroup {
    std::string id;
    std::string name;
    std::vector<IntegrationProject> projects;

    bool operator==(const IntegrationGroup&) const = default;
};

struct IntegrationWorkspace {
    std::vector<IntegrationGroup> groups;
    std::vector<std::string> warnings;
    int64_t checked_at = 0;  // milliseconds since the Unix epoch

    bool operator==(const IntegrationWorkspace&) const = default;
};

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::IntegrationField> {
    using T = quillet::IntegrationField;
    static constexpr std::string_view NAME = "IntegrationField";
    static constexpr auto FIELDS =
        std::make_tuple(required("key", &T::key), required("label", &T::label),
                        required("kind", &T::kind), required("defaultValue", &T::default_value),
                        required("help", &T::help), required("extensions", &T::extensions));
};

template <>
struct quillet::json::RecordTraits<quillet::IntegrationProviderDescriptor> {
    using T = quillet::IntegrationProviderDescriptor;
    static constexpr std::string_view NAME = "IntegrationProviderDescriptor";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &T::id), required("name", &T::name),
        required("description", &T::description), required("configVersion", &T::config_version),
        required("capabilities", &T::capabilities), required("permissions", &T::permissions),
        required("fields", &T::fields));
};

template <>
struct quillet::json::EnumTraits<quillet::ProjectPathStatus> {
    using E = quillet::ProjectPathStatus;
    static constexpr std::string_view NAME = "ProjectPathStatus";
    static constexpr std::array NAMES{
        std::pair{E::Available, std::string_view("available")},
        std::pair{E::Missing, std::string_view("missing")},
        std::pair{E::NotDirectory, std::string_view("not-directory")},
        std::pair{E::Unavailable, std::string_view("unavailable")},
        std::pair{E::Invalid, std::string_view("invalid")},
    };
};

template <>
struct quillet::json::RecordTraits<quillet::IntegrationProject> {
    using T = quillet::IntegrationProject;
    static constexpr std::string_view NAME = "IntegrationProject";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &T::id), required("name", &T::name), required("path", &T::path),
        required("color", &T::color), required("pathStatus", &T::path_status),
        required("pathMessage", &T::path_message));
};

template <>
struct quillet::json::RecordTraits<quillet::IntegrationGroup> {
    using T = quillet::IntegrationGroup;
    static constexpr std::string_view NAME = "IntegrationGroup";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &T::id), required("name", &T::name), required("projects", &T::projects));
};

template <>
struct quillet::json::RecordTraits<quillet::IntegrationWorkspace> {
    using T = quillet::IntegrationWorkspace;
    static constexpr std::string_view NAME = "IntegrationWorkspace";
    static constexpr auto FIELDS =
        std::make_tuple(required("groups", &T::groups), required("warnings", &T::warnings),
                        required("checkedAt", &T::checked_at));
};
