// Building the dashboard's groups; see cursor_groups.h.
#include "integrations/cursor_groups.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text.h"
#include "integrations/cursor_dashboard.h"

namespace quillet::cursor_dashboard {
namespace {

// Converts parsed dashboard entries into groups with stable ids, display names, colours and folder
// statuses. build_groups makes a new GroupBuilder for each call; it walks the entries in order,
// and its maps number repeated ids and remember examined paths. Folder checks go through
// examine_path, which uses stat unless a ScopedPathExaminer has put a replacement in the one
// process-wide slot.
constexpr std::string_view TOO_MANY_PROJECTS = "Dashboard exceeds the 20,000 project limit.";
constexpr std::string_view UNGROUPED = "Ungrouped projects";

// An empty function means that stat is used. The slot has no lock, so changing it while a load
// runs would be a data race.
ScopedPathExaminer::Examine& path_examiner() {
    static ScopedPathExaminer::Examine examine;
    return examine;
}

struct PathStatus {
    ProjectPathStatus status;
    // A view is enough because path_status fills it with string literals only, which outlive every
    // build.
    std::string_view message;
};

int examine_path(const std::string& path, struct stat& metadata) {
    if (path_examiner())
        return path_examiner()(path, metadata);
    return ::stat(path.c_str(), &metadata) == 0 ? 0 : errno;
}

PathStatus path_status(const std::string& path) {
    // Tested first, since the system would resolve a relative path against the process's current
    // folder.
    if (!path.starts_with('/'))
        return {ProjectPathStatus::Invalid, "Project path must be absolute"};
    // No folder name holds a NUL; the system would examine a shorter path instead.
    if (path.find('\0') != std::string::npos)
        return {ProjectPathStatus::Missing, "Folder not found"};
    struct stat metadata{};
    int error = examine_path(path, metadata);
    // ENOTDIR means that a parent in the path is not a folder, as with "/a/file.txt/sub", so the
    // project folder cannot exist there.
    if (error == ENOENT || error == ENOTDIR)
        return {ProjectPathStatus::Missing, "Folder not found"};
    // Other errors, such as denied access, do not prove the folder absent, so they are kept apart
    // from Missing.
    if (error != 0)
        return {ProjectPathStatus::Unavailable, "Folder could not be accessed"};
    if (S_ISDIR(metadata.st_mode))
        return {ProjectPathStatus::Available, "Folder exists"};
    return {ProjectPathStatus::NotDirectory, "Path is not a folder"};
}

// The trimmed text of a non-blank string member, or nothing.
std::optional<std::string_view> non_blank(const json::JsonValue& object, std::string_view key) {
    const std::string* text = json::string_member(&object, key);
    if (text == nullptr)
        return std::nullopt;
    std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    // The view points into the JSON value, so it must not outlive the entry.
    return trimmed;
}

// The last non-empty piece of the path split at "/" and "\", or the whole path when it is only
// separators.
std::string_view name_from_path(std::string_view path) {
    // For "/work/app//", end is 8 (the last "p") and the separator before it is at 5, so start
    // becomes 6 and the result is "app".
    size_t end = path.find_last_not_of("/\\");
    if (end == std::string_view::npos)
        return path;
    size_t start = path.find_last_of("/\\", end);
    start = start == std::string_view::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// The decimal occurrence number of `base` so far, counting this one.
std::string next_occurrence(std::unordered_map<std::string, uint64_t>& seen,
                            std::string_view base) {
    // A new key starts at zero and the old count is returned, so the first use gives "0" and the
    // second "1".
    uint64_t& count = seen[std::string(base)];
    return std::to_string(count++);
}

class GroupBuilder {
public:
    // Meant for one call per builder: the result is moved out and neither the totals nor the maps
    // are reset.
    Result<GroupsBuilt> build(const std::vector<json::JsonValue>& entries) {
        for (const json::JsonValue& entry : entries) {
            const json::JsonValue* projects = json::member(&entry, "projects");
            if (projects == nullptr || !projects->is_array()) {
                ++m_built.skipped;
                continue;
            }
            // Counts raw entries, including those skipped later, and before the group is built, so
            // the group that crosses the limit has no folder examined. Exactly 20,000 passes;
            // 19,999 followed by 2 fails and drops the groups already built.
            m_project_total += projects->items().size();
            if (m_project_total > MAX_PROJECT_ENTRIES)
                return fail(std::string(TOO_MANY_PROJECTS));
            m_built.groups.push_back(build_group(entry, projects->items()));
        }
        return std::move(m_built);
    }

private:
    IntegrationGroup build_group(const json::JsonValue& entry,
                                 const std::vector<json::JsonValue>& projects) {
        IntegrationGroup group;
        group.name = std::string(non_blank(entry, "groupName").value_or(UNGROUPED));
        // Without an id, the name identifies the group, so renaming it changes its id. Two groups
        // with neither share the base "Ungrouped projects" and differ by occurrence 0 and 1.
        std::string base = std::string(non_blank(entry, "id").value_or(group.name));
        group.id = cursor_entry_id({base, next_occurrence(m_group_occurrences, base)});
        // Starts afresh for each group; the group id in the hash already separates equal projects
        // of different groups.
        std::unordered_map<std::string, uint64_t> project_occurrences;
        for (const json::JsonValue& project : projects) {
            std::optional<std::string_view> path =
                project.is_object() ? non_blank(project, "path") : std::nullopt;
            if (!path) {
                ++m_built.skipped;
                continue;
            }
            // Without an id, the path stands in, so listing one path twice in a group still gives
            // two distinct ids.
            std::string_view project_base = non_blank(project, "id").value_or(*path);
            IntegrationProject built;
            built.id = cursor_entry_id(
                {group.id, project_base, next_occurrence(project_occurrences, project_base)});
            built.name = std::string(non_blank(project, "name").value_or(name_from_path(*path)));
            built.path = std::string(*path);
            built.color = project_color(project.find("color"));
            const PathStatus& status = status_of(built.path);
            built.path_status = status.status;
            built.path_message = std::string(status.message);
            group.projects.push_back(std::move(built));
        }
        return group;
    }

    // Examined once per distinct path text per build.
    const PathStatus& status_of(const std::string& path) {
        // The key is the exact text, so "/a" and "/a/" are examined separately.
        auto found = m_path_statuses.find(path);
        if (found == m_path_statuses.end())
            found = m_path_statuses.emplace(path, path_status(path)).first;
        return found->second;
    }

    GroupsBuilt m_built;
    size_t m_project_total = 0;
    std::unordered_map<std::string, uint64_t> m_group_occurrences;
    std::unordered_map<std::string, PathStatus> m_path_statuses;
};

}  // namespace

Result<GroupsBuilt> build_groups(const std::vector<json::JsonValue>& entries) {
    GroupBuilder builder;
    return builder.build(entries);
}

ScopedPathExaminer::ScopedPathExaminer(Examine examine) {
    path_examiner() = std::move(examine);
}

ScopedPathExaminer::~ScopedPathExaminer() {
    // Returns to stat, not to an earlier examiner, so these objects do not nest.
    path_examiner() = nullptr;
}

}  // namespace quillet::cursor_dashboard
