// Project creation. Names that differ only in letter case are one entry to the library, so a
// folder is refused when the source already holds an entry whose name folds to the same text,
// even though this file system would let both exist.
#include "workspace/project_creation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/clock.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/project_paths.h"
#include "workspace/project_rows.h"
#include "workspace/sources.h"
#include "workspace/templates.h"

namespace quillet {

namespace {

constexpr mode_t FOLDER_MODE = 0777;  // narrowed by the user's umask
constexpr mode_t FILE_MODE = 0666;

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    std::string out;
    size_t position = 0;
    while (true) {
        size_t found = text.find(placeholder, position);
        if (found == std::string::npos)
            break;
        out.append(text, position, found - position);
        out.append(value);
        position = found + placeholder.size();
    }
    out.append(text, position, std::string::npos);
    text = std::move(out);
}

// True when the folder already holds an entry whose name folds to the same text as `name`.
bool holds_name_in_any_case(const std::string& folder, std::string_view name) {
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid())
        return false;
    auto names = list_folder_names(folder_fd.get());
    if (!names)
        return false;
    std::string wanted = unicode_lower(name);
    for (const auto& entry : *names) {
        if (unicode_lower(entry) == wanted)
            return true;
    }
    return false;
}

Result<void> write_new_file(const std::string& location, std::string_view bytes) {
    UniqueFd file(
        ::open(location.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE));
    if (!file.valid())
        return fail(last_os_error_text());
    TRY(write_all(file.get(), bytes));
    if (::close(file.release()) != 0)
        return fail(last_os_error_text());
    return {};
}

// Removes a folder this creation made, with everything in it. A failure of the removal is
// ignored: the creation's own failure is the one the user needs to see.
void remove_project_folder(const std::string& source_folder, std::string_view name) {
    UniqueFd parent(::open(source_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid())
        (void)remove_tree_at(parent.get(), std::string(name));
}

}  // namespace

std::string fill_placeholders(std::string_view text, std::string_view name,
                              std::string_view client) {
    std::string filled(text);
    replace_all(filled, "{{name}}", name);
    replace_all(filled, "{{client}}", client);
    return filled;
}

Result<void> materialize_template(const std::string& project_folder, const Template& value,
                                  std::string_view name, std::string_view client) {
    for (const auto& directory : value.directories) {
        std::string relative = TRY(normalize_project_relative_path(directory, EmptyPath::Refused));
        TRY(create_directories(join_location(project_folder, relative), FOLDER_MODE));
    }
    for (const auto& file : value.files) {
        std::string relative = TRY(normalize_project_relative_path(file.path, EmptyPath::Refused));
        std::string parent(relative_parent(relative));
        if (!parent.empty()) {
            TRY(create_directories(join_location(project_folder, parent), FOLDER_MODE));
        }
        TRY(write_new_file(join_location(project_folder, relative),
                           fill_placeholders(file.content, name, client)));
    }
    return {};
}

Result<Project> create_project(WorkspaceState& workspace, const SourceId& source_id,
                               const std::string& name, const TemplateId& template_id,
                               const std::string& client) {
    auto library = TRY(workspace.library_lock.lock());
    TRY(validate_windows_name(name));
    // A project folder under a temporary name would be hidden from listings and taken for a
    // crashed write's leftover.
    TRY(refuse_temporary_name(name));
    // U+0000 cannot be a label: it would end the text at the first C API it reaches.
    if (client.size() > CLIENT_MAX_BYTES || client.find('\0') != std::string_view::npos)
        return fail("Client name is too long.");

    std::optional<Source> source;
    for (auto& candidate : TRY(list_sources(workspace))) {
        if (candidate.connected && candidate.id == source_id.value)
            source = std::move(candidate);
    }
    if (!source)
        return fail("Source not found.");

    Template chosen;
    {
        auto database = TRY(lock_database(workspace));
        chosen = TRY(find_template(database, template_id));
    }
    TRY(validate_template(chosen));

    char resolved[PATH_MAX];
    if (!realpath(source->path.c_str(), resolved)) {
        return fail("Source is unavailable: " + last_os_error_text());
    }
    std::string source_folder = resolved;
    std::string project_folder = join_location(source_folder, name);
    if (holds_name_in_any_case(source_folder, name)) {
        return fail("Cannot create project; the folder may already exist: " +
                    os_error_text(EEXIST));
    }
    if (::mkdir(project_folder.c_str(), FOLDER_MODE) != 0) {
        return fail("Cannot create project; the folder may already exist: " + last_os_error_text());
    }

    if (auto filled = materialize_template(project_folder, chosen, name, client); !filled) {
        remove_project_folder(source_folder, name);
        return fail("Project creation failed: " + filled.error());
    }

    Project project;
    project.id = new_record_id();
    project.source_id = source->id;
    project.path = display_path(project_folder);
    project.name = std::string(name);
    project.client = std::string(trim_unicode_whitespace(client));
    project.color = std::string(DEFAULT_PROJECT_COLOR);
    project.last_opened = now_millis();
    project.modified_at = now_millis();
    project.available = true;
    // A failed registration (the library may still hold a vanished folder of this path) takes
    // the new folder away again, so a failed creation leaves nothing behind.
    if (auto registered = upsert_project(workspace, project); !registered) {
        remove_project_folder(source_folder, name);
        return fail(registered.error());
    }
    return project;
}

}  // namespace quillet
