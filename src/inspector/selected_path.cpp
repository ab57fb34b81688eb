// The selected-path checks over the shared inspection walk.
#include "inspector/selected_path.h"

#include "base/text.h"
#include "inspector/inspector_ignore.h"
#include "inspector/name_rules.h"
#include "workspace/project_paths.h"

namespace quillet {

// Holds a path the user selects to the inspector's rules and hands back its form relative to the
// project folder. check_additional_path resolves the path, walks its components under one set of
// rules and turns the walk's verdict into a result or a sentence. validate_additional_file builds
// the exclusions first, runs that check for a file with approved private names, then adds a test
// of the file's name.
Result<CheckedPath> check_additional_path(WorkspaceState& workspace, std::string_view project_id,
                                          const std::string& root, std::string_view path,
                                          EntryKind kind, PrivateNames private_names,
                                          const IgnoreRules& exclusions) {
    std::string location = TRY(resolve_inspection_path(workspace, project_id, root, path));
    std::string_view below = path_below_root(location, root);
    // Nothing is left below the root when the path names the project folder itself, so there would
    // be no last component to check.
    if (below.empty())
        return fail("Choose a file or folder inside the project.");

    InspectionWalkRules rules{.last_kind = kind,
                              .private_names = private_names,
                              .sensitive_names = SensitiveNames::Refused,
                              .exclusions = &exclusions};
    InspectionWalk walk = TRY(walk_inspection_path(root, below, rules));
    switch (walk.verdict) {
        case WalkVerdict::Passed:
            return CheckedPath{std::move(walk.relative), std::move(walk.chain)};
        case WalkVerdict::NotUtf8:
            return fail("Expected a UTF-8 project path.");
        case WalkVerdict::Refused:
            // Leaves the switch for the shared sentence below, which does not tell the user which
            // rule refused the path.
            break;
    }
    return fail("The selected path is excluded by the inspector's privacy or ignore rules.");
}

Result<std::string> validate_additional_file(WorkspaceState& workspace, std::string_view project_id,
                                             const ScanOptions& options,
                                             const std::vector<std::string>& saved_patterns) {
    std::string root = TRY(project_root_folder(workspace, project_id));
    IgnoreRules exclusions =
        TRY(load_inspector_ignore_rules(root, saved_patterns, options.exclude_patterns));
    CheckedPath checked =
        TRY(check_additional_path(workspace, project_id, root, options.additional_file,
                                  EntryKind::File, PrivateNames::Approved, exclusions));
    // The lowered name serves the type test alone: "NOTES.TXT" passes as ".txt", yet the path is
    // returned with its own capitals.
    std::string name = unicode_lower(relative_last_name(checked.relative));
    if (!classify_root_document(name) && !is_source_file(name) && !name.ends_with(".txt"))
        return fail("Choose a supported text document, manifest, or source file.");
    return std::move(checked.relative);
}

}  // namespace quillet
