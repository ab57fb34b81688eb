// Template rules and storage. Paths are compared by a key with "\" turned into "/" and full
// Unicode lower-casing, so two entries that differ only in separator or letter case (and would be
// one entry on a case-insensitive disk) are refused as duplicates.
#include "workspace/templates.h"

#include <set>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

constexpr std::string_view SAVE_TEMPLATE =
    "INSERT INTO templates(id,json) VALUES(?1,?2) ON CONFLICT(id) DO UPDATE SET "
    "json=excluded.json";
constexpr std::string_view DELETE_TEMPLATE = "DELETE FROM templates WHERE id=?1";
constexpr std::string_view FIND_TEMPLATE = "SELECT json FROM templates WHERE id=?1";

std::string path_key(std::string_view path) {
    return unicode_lower(with_forward_slashes(path));
}

// Checks the path and records its key; fails on a rule, a temporary name or a repeated key.
Result<std::string> check_entry_path(std::string_view path, std::set<std::string>& all_keys) {
    TRY(normalize_project_relative_path(path, EmptyPath::Refused));
    TRY(refuse_temporary_name(path));
    std::string key = path_key(path);
    if (!all_keys.insert(key).second)
        return fail("Template has duplicate paths.");
    return key;
}

}  // namespace

Result<void> validate_template(const Template& value) {
    // U+0000 cannot be part of a name: it would cut the name short at the first C API.
    if (trim_unicode_whitespace(value.name).empty() ||
        value.name.size() > TEMPLATE_NAME_MAX_BYTES || value.name.find('\0') != std::string::npos ||
        value.directories.size() + value.files.size() > TEMPLATE_MAX_ENTRIES) {
        return fail("Template needs a name and at most 1,000 entries.");
    }
    size_t total = 0;
    for (const auto& file : value.files)
        total += file.content.size();
    if (total > TEMPLATE_TOTAL_MAX_BYTES) {
        return fail("Template contents must total no more than 8 MiB.");
    }

    std::set<std::string> all_keys;
    std::set<std::string> file_keys;
    for (const auto& directory : value.directories) {
        TRY(check_entry_path(directory, all_keys));
    }
    for (const auto& file : value.files) {
        std::string key = TRY(check_entry_path(file.path, all_keys));
        file_keys.insert(key);
        if (file.content.size() > TEMPLATE_FILE_MAX_BYTES) {
            return fail("Template file exceeds 2 MiB.");
        }
    }
    for (const auto& key : all_keys) {
        for (size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            if (file_keys.contains(key.substr(0, slash))) {
                return fail("A template file cannot also be a parent directory.");
            }
        }
    }
    return {};
}

Result<Template> save_template(WorkspaceState& workspace, Template value) {
    TRY(validate_template(value));
    if (value.id.empty())
        value.id = new_record_id();
    auto database = TRY(lock_database(workspace));
    TRY(database->run(SAVE_TEMPLATE, value.id, serialize_template(value)));
    return value;
}

Result<void> delete_template(WorkspaceState& workspace, const TemplateId& id) {
    if (id.value == "default") {
        return fail("Keep the standard template; you can edit it or create another.");
    }
    auto database = TRY(lock_database(workspace));
    return database->run(DELETE_TEMPLATE, id.value);
}

Result<Template> find_template(DatabaseGuard& database, std::string_view id) {
    auto stored = TRY(database->query_text(FIND_TEMPLATE, id));
    if (!stored)
        return fail("Template not found.");
    return parse_template_json(*stored);
}

}  // namespace quillet
