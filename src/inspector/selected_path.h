// The checks of a path the user selects for an inspection: a scan focus, or the one extra file
// the user lets a scan read. Every component from the project folder down must pass the
// inspector's type, name, exclusion and ignore rules, so a harmless name inside an excluded,
// private or ignored folder is refused as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "indexing/ignore_rules.h"
#include "inspector/ignore_chain.h"
#include "inspector/inspection_paths.h"
#include "records/inspector.h"
#include "workspace/workspace_state.h"

namespace quillet {

struct CheckedPath {
    std::string relative;  // below the project folder, "/" separators
    IgnoreChain chain;     // the ignore rules of the folder that holds the last component
};

// Checks `path` of project `project_id`, whose folder is `root` (from project_root_folder). The
// last component must be of `kind`; `private_names` picks the private-name rule; `exclusions` is
// the inspector exclusion set (an empty set tests nothing). Fails with resolve_inspection_path's
// sentence, "Choose a file or folder inside the project." for the project folder itself, the
// ignore rules' sentence, the system's text when a metadata read fails, "Expected a UTF-8
// project path.", or "The selected path is excluded by the inspector's privacy or ignore rules."
// when any component is of the wrong type, begins with ".", holds sensitive text, is private,
// excluded or ignored. Blocking; takes the database lock briefly.
Result<CheckedPath> check_additional_path(WorkspaceState& workspace, std::string_view project_id,
                                          const std::string& root, std::string_view path,
                                          EntryKind kind, PrivateNames private_names,
                                          const IgnoreRules& exclusions);

// The extra file of `options` checked as an approved file against the exclusions of
// `saved_patterns`, the options' own patterns and .inspectorignore: its normalised path, or the
// sentences of project_root_folder, load_inspector_ignore_rules and check_additional_path, or
// "Choose a supported text document, manifest, or source file." when its name is not a
// document, manifest, source or ".txt" file. Blocking; takes the database lock briefly.
Result<std::string> validate_additional_file(WorkspaceState& workspace, std::string_view project_id,
                                             const ScanOptions& options,
                                             const std::vector<std::string>& saved_patterns);

}  // namespace quillet
