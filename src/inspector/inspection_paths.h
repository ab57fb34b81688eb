// Where the inspector may look: the project's registered folder, a project-relative path turned
// into a location inside it, and the walk that tests every component of such a path against the
// inspector's type, name, exclusion and ignore rules. The walk holds each folder open (never
// following a link), so what it tested is what a caller then reads.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"
#include "indexing/ignore_rules.h"
#include "inspector/ignore_chain.h"
#include "workspace/project_paths.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The registered folder of project `project_id` as resolve_project_path gives it for the empty
// path (its failure unchanged); "The registered project folder is unavailable." when that is not
// an existing folder. Blocking; takes the database lock briefly.
Result<std::string> project_root_folder(WorkspaceState& workspace, std::string_view project_id);

// The location of `relative_path` through resolve_project_path (its failure unchanged); "The
// project path has changed. Inspect it again." when that does not lie inside `root` (compared
// name by name). Blocking; takes the database lock briefly.
Result<std::string> resolve_inspection_path(WorkspaceState& workspace, std::string_view project_id,
                                            const std::string& root,
                                            std::string_view relative_path);

// resolve_inspection_path as an entry of the project entry walk: the folder that holds
// `relative_path`, open, and its name there, for a read that no folder swapped for a link after
// the walk can redirect. The same sentences. Blocking; takes the database lock briefly.
Result<ProjectEntry> open_inspection_entry(WorkspaceState& workspace, std::string_view project_id,
                                           const std::string& root, std::string_view relative_path);

// The part of `location` below `root` (which it lies within): empty for the root itself.
std::string_view path_below_root(std::string_view location, std::string_view root);

// Which private-name rule the walk applies to each component.
enum class PrivateNames {
    Strict,    // is_private_path: every inspection but the approved extra file
    Approved,  // is_private_name only: the one-time extra file the user approved
};

// Whether names holding sensitive text (a secret, an e-mail address, control characters) refuse.
enum class SensitiveNames { Refused, Allowed };

struct InspectionWalkRules {
    EntryKind last_kind = EntryKind::File;
    PrivateNames private_names = PrivateNames::Strict;
    SensitiveNames sensitive_names = SensitiveNames::Refused;
    // The inspector exclusion set rooted at the project folder; none to skip that test.
    const IgnoreRules* exclusions = nullptr;
};

enum class WalkVerdict {
    Passed,
    NotUtf8,  // a component's name is not UTF-8
    Refused,  // a component is of the wrong type, hidden, sensitive, private, excluded or ignored
};

struct InspectionWalk {
    WalkVerdict verdict = WalkVerdict::Refused;
    // Set when the walk passed: the path below the root with "/" separators, the ignore chain of
    // the folder that holds the last component, that folder open with O_PATH, and the last name.
    std::string relative;
    IgnoreChain chain;
    UniqueFd folder;
    std::string name;
};

// The tests of one entry whose metadata was read without following a link and whose name is
// UTF-8, in order: type (`kind` must match: a folder, or a regular file, never a link); a leading
// "."; sensitive text; the private-name rule; the exclusion set, matched against `relative` (the
// path below the project folder); `chain`, matched against `location`. True when all pass;
// `rules.last_kind` is not read. Any thread.
bool inspection_entry_passes(std::string_view name, const struct stat& metadata, EntryKind kind,
                             std::string_view relative, std::string_view location,
                             const IgnoreChain& chain, const InspectionWalkRules& rules);

// Walks `relative` (a "/"-separated path below `root`, not empty) from `root`, with a fresh
// 512 KiB ignore-read budget. For each component it extends the ignore chain with the current
// folder's rules, reads the component's metadata without following a link, and tests in order:
// UTF-8 name; type (a folder while components follow or when `last_kind` is Folder, else a
// regular file; never a link); a leading "."; sensitive text; the private-name rule; the
// exclusion set; the ignore chain (a re-include stops it). The first test that fails decides the
// verdict. Fails with the ignore rules' sentence, or the system's text when a metadata read or a
// folder open fails. Blocking.
Result<InspectionWalk> walk_inspection_path(const std::string& root, std::string_view relative,
                                            const InspectionWalkRules& rules);

}  // namespace quillet
