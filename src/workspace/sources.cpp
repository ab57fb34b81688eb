// Adding, connecting and removing sources, and the library scan. Paths compare by keys under full
// Unicode lower-casing, the same folding as the projects' folder lookup, so a folder renamed only
// in letter case stays the same project.
#include "workspace/sources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>

#include "base/clock.h"
#include "base/fs.h"
#include "base/json_codec.h"
#include "base/os_error.h"
#include "base/text.h"
#include "records/library.h"
#include "workspace/library.h"
#include "workspace/project_paths.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

constexpr std::string_view SOURCE_NOT_FOUND = "Saved source not found.";

constexpr std::string_view SOURCE_CONNECTED = "SELECT connected FROM sources WHERE id=?1";
constexpr std::string_view RECONNECT_SOURCE = "UPDATE sources SET connected=1,json=?2 WHERE id=?1";
constexpr std::string_view INSERT_SOURCE = "INSERT INTO sources(id,path,json) VALUES(?1,?2,?3)";
constexpr std::string_view SAVE_SOURCE_AVAILABILITY = "UPDATE sources SET json=?2 WHERE id=?1";
constexpr std::string_view SOURCE_PRESENT = "SELECT EXISTS(SELECT 1 FROM sources WHERE id=?1)";
constexpr std::string_view PROJECT_JSON_BY_ID = "SELECT json FROM projects WHERE id=?1";
constexpr std::string_view READ_SOURCE = "SELECT json FROM sources WHERE id=?1";
constexpr std::string_view WRITE_SOURCE_CONNECTION =
    "UPDATE sources SET connected=?2,json=?3 WHERE id=?1";
constexpr std::string_view DELETE_SOURCE_CONTENTS =
    "DELETE FROM file_contents WHERE project_id IN (SELECT id FROM projects WHERE source_id=?1)";
constexpr std::string_view DELETE_SOURCE = "DELETE FROM sources WHERE id=?1";
constexpr std::string_view SOURCE_PROJECT_IDS = "SELECT id FROM projects WHERE source_id=?1";

// The source key: the display path without trailing slashes, lower-cased.
std::string source_key(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return unicode_lower(path);
}

bool lies_inside(const std::string& inner, const std::string& outer) {
    return inner.starts_with(outer + '/');
}

// The final component of a canonical path, or the whole path for the root.
std::string final_component(const std::string& canonical) {
    size_t slash = canonical.find_last_of('/');
    std::string last = slash == std::string::npos ? canonical : canonical.substr(slash + 1);
    return display_path(last.empty() ? canonical : last);
}

// A child folder of a source that may be a project.
struct ProjectFolder {
    std::string path;
    std::string name;
    int64_t modified_at = 0;
};

// The eligible child folders of a listed source: folders reached without following a link whose
// names do not begin with ".". Entries whose metadata cannot be read are skipped.
std::vector<ProjectFolder> project_folders(int source_fd, const std::vector<std::string>& names,
                                           const std::string& source_path) {
    std::vector<ProjectFolder> folders;
    for (const auto& raw_name : names) {
        struct stat metadata{};
        if (fstatat(source_fd, raw_name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(metadata.st_mode))
            continue;
        std::string name = display_path(raw_name);
        if (name.starts_with("."))
            continue;
        std::string joined = source_path;
        if (!joined.ends_with('/'))
            joined += '/';
        folders.push_back({display_path(joined + raw_name), name,
                           millis_since_epoch(metadata.st_mtim.tv_sec, metadata.st_mtim.tv_nsec)});
    }
    return folders;
}

Project new_project(const Source& source, const ProjectFolder& folder) {
    Project project;
    project.id = new_record_id();
    project.source_id = source.id;
    project.path = folder.path;
    project.name = folder.name;
    project.color = std::string(DEFAULT_PROJECT_COLOR);
    project.last_opened = 0;
    project.modified_at = folder.modified_at;
    project.available = true;
    return project;
}

// Refreshes or creates the project of one folder. Returns nothing when the source row is gone.
Result<void> record_project_folder(WorkspaceState& workspace, const Source& source,
                                   const ProjectFolder& folder, ProjectIdsByPath& ids_by_path) {
    auto meta = TRY(workspace.project_meta_lock.lock());
    std::optional<Project> existing;
    std::optional<std::string> stored;
    {
        auto database = TRY(lock_database(workspace));
        if (TRY(database->query_int64(SOURCE_PRESENT, source.id)) == 0)
            return {};
        if (auto id = ids_by_path.find(unicode_lower(folder.path)); id != ids_by_path.end()) {
            stored = TRY(database->query_text(PROJECT_JSON_BY_ID, id->second));
            if (stored)
                existing = TRY(parse_project_json(*stored));
        }
    }
    Project project = existing ? *existing : new_project(source, folder);
    // Names differing only in letter case are one folder here, so a folder renamed that way is
    // the same project; its path takes the spelling on disk, or every file command would look
    // for a name that no longer exists on a case-sensitive file system.
    project.path = folder.path;
    project.available = true;
    project.modified_at = folder.modified_at;
    project.name = folder.name;
    // A folder as it was leaves its row alone: rewriting the same record would cost a write and
    // a sync per project on every scan.
    if (stored && json::write_json(project) == *stored)
        return {};
    TRY(upsert_project(workspace, project));
    ids_by_path.emplace(unicode_lower(project.path), project.id);
    return {};
}

Result<void> mark_unavailable(WorkspaceState& workspace, const std::string& project_id) {
    auto meta = TRY(workspace.project_meta_lock.lock());
    auto project = TRY(find_project(workspace, project_id));
    if (!project)
        return {};
    project->available = false;
    return upsert_project(workspace, *project);
}

Result<void> scan_source(WorkspaceState& workspace, Source source,
                         const std::vector<Project>& known_projects) {
    UniqueFd source_fd(::open(source.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Result<std::vector<std::string>> names =
        source_fd.valid() ? list_folder_names(source_fd.get())
                          : Result<std::vector<std::string>>(fail("not listed"));
    // Only a change of availability is written; the listed record is the stored one.
    if (source.available != names.has_value()) {
        source.available = names.has_value();
        auto database = TRY(lock_database(workspace));
        TRY(database->run(SAVE_SOURCE_AVAILABILITY, source.id, serialize_source(source)));
    }
    std::set<std::string> seen_keys;
    if (names) {
        // A failed read fails the scan: taking it for no match would add a second row for the
        // same folder.
        ProjectIdsByPath ids_by_path;
        {
            auto database = TRY(lock_database(workspace));
            ids_by_path = TRY(project_ids_by_path(database));
        }
        for (const auto& folder : project_folders(source_fd.get(), *names, source.path)) {
            seen_keys.insert(unicode_lower(folder.path));
            TRY(record_project_folder(workspace, source, folder, ids_by_path));
        }
    }
    for (const auto& project : known_projects) {
        if (project.source_id != source.id)
            continue;
        if (seen_keys.contains(unicode_lower(project.path)))
            continue;
        TRY(mark_unavailable(workspace, project.id));
    }
    return {};
}

}  // namespace

int64_t millis_since_epoch(int64_t seconds, int64_t nanoseconds) {
    if (seconds < 0)
        return 0;
    return seconds * 1000 + nanoseconds / 1'000'000;
}

Result<LibrarySnapshot> add_library_source(WorkspaceState& workspace, std::string_view path) {
    {
        auto library = TRY(workspace.library_lock.lock());
        std::string requested(trim_unicode_whitespace(path));
        if (!requested.starts_with('/'))
            return fail("Choose an existing absolute source directory.");

        // A C string ends at U+0000, so realpath would resolve only the part before it; no
        // system call accepts such a name, and EINVAL is what it would answer.
        if (requested.find('\0') != std::string::npos)
            return fail("Cannot open source directory: " + os_error_text(EINVAL));
        char resolved[PATH_MAX];
        if (!realpath(requested.c_str(), resolved)) {
            return fail("Cannot open source directory: " + last_os_error_text());
        }
        std::string canonical = resolved;
        struct stat metadata{};
        if (stat(canonical.c_str(), &metadata) != 0) {
            return fail("Cannot open source directory: " + last_os_error_text());
        }
        if (!S_ISDIR(metadata.st_mode))
            return fail("Project source must be a directory.");

        std::string shown = display_path(canonical);
        std::string key = source_key(shown);
        bool reconnected = false;
        for (const auto& source : TRY(list_sources(workspace))) {
            std::string existing_key = source_key(source.path);
            if (existing_key == key) {
                auto database = TRY(lock_database(workspace));
                if (TRY(database->query_int64(SOURCE_CONNECTED, source.id)) != 0) {
                    return fail("This source is already connected.");
                }
                Source again = source;
                again.available = true;
                again.connected = true;
                TRY(database->run(RECONNECT_SOURCE, again.id, serialize_source(again)));
                reconnected = true;
                break;
            }
            if (lies_inside(key, existing_key) || lies_inside(existing_key, key)) {
                return fail(
                    "This source overlaps an existing source. Choose separate root folders.");
            }
        }
        if (!reconnected) {
            Source source{new_record_id(), shown, final_component(canonical), true, true};
            auto database = TRY(lock_database(workspace));
            TRY(database->run(INSERT_SOURCE, source.id, source.path, serialize_source(source)));
        }
    }
    return reconcile_library(workspace);
}

Result<void> scan_connected_sources(WorkspaceState& workspace) {
    auto library = TRY(workspace.library_lock.lock());
    std::vector<Source> sources = TRY(list_sources(workspace));
    std::vector<Project> known_projects = TRY(list_connected_projects(workspace));
    for (const auto& source : sources) {
        if (!source.connected)
            continue;
        TRY(scan_source(workspace, source, known_projects));
    }
    return {};
}

Result<LibrarySnapshot> reconcile_library(WorkspaceState& workspace) {
    TRY(scan_connected_sources(workspace));
    return load_library(workspace);
}

Result<LibrarySnapshot> set_library_source_connected(WorkspaceState& workspace, std::string_view id,
                                                     bool connected) {
    {
        auto library = TRY(workspace.library_lock.lock());
        auto meta = TRY(workspace.project_meta_lock.lock());
        std::optional<std::string> stored;
        {
            auto database = TRY(lock_database(workspace));
            stored = TRY(database->query_text(READ_SOURCE, id));
            if (!stored)
                return fail(std::string(SOURCE_NOT_FOUND));
        }
        Source source = TRY(parse_source_json(*stored));
        source.connected = connected;
        if (!connected)
            source.available = false;
        auto database = TRY(lock_database(workspace));
        TRY(database->run(WRITE_SOURCE_CONNECTION, id, int64_t{connected ? 1 : 0},
                          serialize_source(source)));
    }
    if (connected)
        return reconcile_library(workspace);
    return load_library(workspace);
}

Result<LibrarySnapshot> remove_library_source(WorkspaceState& workspace, std::string_view id,
                                              std::vector<IndexChange>* changes) {
    auto library = TRY(workspace.library_lock.lock());
    auto meta = TRY(workspace.project_meta_lock.lock());
    {
        auto database = TRY(lock_database(workspace));
        // The write lock is taken at once, so the fingerprint read first is the state the
        // deletions start from.
        auto transaction =
            TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
        IndexCommitStart start = TRY(begin_index_commit(database.db()));
        std::vector<std::string> projects;
        {
            auto listed = TRY(database->prepare(SOURCE_PROJECT_IDS));
            TRY(listed.bind_all(id));
            while (TRY(listed.step()))
                projects.push_back(listed.column_text(0));
        }
        TRY(database->run(DELETE_SOURCE_CONTENTS, id));
        TRY(database->run(DELETE_SOURCE, id));
        if (database->changes() == 0)
            return fail(std::string(SOURCE_NOT_FOUND));
        TRY(transaction.commit());
        if (changes != nullptr) {
            // One commit, one change per project: the first leads from the state before it, the
            // others from the state after it to the same state.
            std::optional<IndexFingerprint> after = index_after_commit(database.db(), start);
            IndexFingerprint before = std::move(start.before);
            for (auto& project : projects) {
                IndexChange change;
                change.before = before;
                change.after = after;
                change.scope = IndexChangeScope::WholeProject;
                change.project_id = std::move(project);
                if (after)
                    before = *after;
                changes->push_back(std::move(change));
            }
        }
    }
    return load_library(workspace);
}

}  // namespace quillet
