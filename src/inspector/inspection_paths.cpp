// Resolving inspection paths and walking them. The walk opens the project folder through its
// handle and each folder relative to the one before with O_PATH|O_NOFOLLOW|O_DIRECTORY, so a
// folder swapped for a link after it was tested cannot lead a later read outside the project.
#include "inspector/inspection_paths.h"

#include <sys/stat.h>

#include "base/text.h"
#include "inspector/inspector_privacy.h"
#include "inspector/name_rules.h"
#include "workspace/project_file_access.h"
#include "workspace/project_folder.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

bool has_expected_type(const struct stat& metadata, EntryKind kind) {
    return kind == EntryKind::Folder ? S_ISDIR(metadata.st_mode) : S_ISREG(metadata.st_mode);
}

}  // namespace

bool inspection_entry_passes(std::string_view name, const struct stat& metadata, EntryKind kind,
                             std::string_view relative_so_far, std::string_view location,
                             const IgnoreChain& chain, const InspectionWalkRules& rules) {
    // On Linux a link is the only reparse point, and the hidden and system attributes do not
    // exist; the leading "." covers dot files.
    if (!has_expected_type(metadata, kind) || name.starts_with('.'))
        return false;
    if (rules.sensitive_names == SensitiveNames::Refused && contains_sensitive_text(name))
        return false;
    bool is_private = rules.private_names == PrivateNames::Approved ? is_private_name(name, kind)
                                                                    : is_private_path(name, kind);
    if (is_private)
        return false;
    if (rules.exclusions != nullptr && !rules.exclusions->empty() &&
        rules.exclusions->match(relative_so_far, kind) == IgnoreMatch::Ignore)
        return false;
    return !chain.ignores(location, kind);
}

namespace {

// A location resolved now must still lie below the root the inspection started from: a project
// folder moved or relinked since is inspected again, not read from its new place.
Result<void> check_still_below_root(std::string_view location, const std::string& root) {
    if (!lies_within(location, root))
        return fail("The project path has changed. Inspect it again.");
    return {};
}

}  // namespace

Result<std::string> project_root_folder(WorkspaceState& workspace, std::string_view project_id) {
    std::string root = TRY(resolve_project_path(workspace, project_id, ""));
    if (!is_folder(root))
        return fail("The registered project folder is unavailable.");
    return root;
}

Result<std::string> resolve_inspection_path(WorkspaceState& workspace, std::string_view project_id,
                                            const std::string& root,
                                            std::string_view relative_path) {
    std::string location = TRY(resolve_project_path(workspace, project_id, relative_path));
    TRY(check_still_below_root(location, root));
    return location;
}

Result<ProjectEntry> open_inspection_entry(WorkspaceState& workspace, std::string_view project_id,
                                           const std::string& root,
                                           std::string_view relative_path) {
    ProjectEntry entry = TRY(open_project_entry(workspace, project_id, relative_path));
    TRY(check_still_below_root(entry.location, root));
    return entry;
}

std::string_view path_below_root(std::string_view location, std::string_view root) {
    if (location.size() <= root.size())
        return {};
    return location.substr(root == "/" ? 1 : root.size() + 1);
}

Result<InspectionWalk> walk_inspection_path(const std::string& root, std::string_view relative,
                                            const InspectionWalkRules& rules) {
    UniqueFd folder = TRY(ProjectFolderHandle::open(root, FolderAccess::Path)).release();
    IgnoreReadBudget budget;
    IgnoreChain chain;
    std::string location = root;
    std::string normalised = with_forward_slashes(relative);

    size_t start = 0;
    for (;;) {
        size_t slash = normalised.find('/', start);
        bool last = slash == std::string::npos;
        std::string name = normalised.substr(start, last ? std::string::npos : slash - start);
        std::string_view so_far =
            std::string_view(normalised).substr(0, last ? normalised.size() : slash);
        EntryKind kind = last ? rules.last_kind : EntryKind::Folder;

        chain = TRY(load_project_ignore_rules_at(folder.get(), location, chain, budget));
        location = join_location(location, name);
        struct stat metadata = TRY(stat_entry_at(folder.get(), name));
        if (!is_valid_utf8(name))
            return InspectionWalk{WalkVerdict::NotUtf8, {}, {}, {}, {}};
        if (!inspection_entry_passes(name, metadata, kind, so_far, location, chain, rules))
            return InspectionWalk{WalkVerdict::Refused, {}, {}, {}, {}};
        if (last)
            return InspectionWalk{WalkVerdict::Passed, std::move(normalised), std::move(chain),
                                  std::move(folder), std::move(name)};

        folder = TRY(open_folder_at(folder.get(), name, FolderAccess::Path));
        start = slash + 1;
    }
}

}  // namespace quillet
