// The inspector's bounded snapshot of one project: a breadth-first walk that lists what the
// privacy, exclusion and ignore rules let through, a few document excerpts chosen so that no one
// subtree crowds out its siblings, and counters of what was left out. Every loop has a fixed
// bound, so a huge tree costs about as much as a moderate one; nothing is followed through a link.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/inspector.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t SCAN_MAX_VISITED = 8000;
inline constexpr size_t SCAN_MAX_PER_FOLDER = 2000;
inline constexpr size_t SCAN_MAX_PATH_BYTES = 512;
inline constexpr size_t SCAN_MAX_READ_ATTEMPTS = 80;
inline constexpr size_t APPROVED_EXCERPT_BYTES = 4096;
inline constexpr uint64_t SCAN_MIN_INPUT_KIB = 4;
inline constexpr uint64_t SCAN_MAX_INPUT_KIB = 96;

inline constexpr std::string_view SCAN_OPTIONS_REFUSED =
    "Use a 4–96 KiB input budget and project-relative paths up to 512 bytes.";

// What one scan level reads.
struct ScanLevelLimits {
    size_t folder_depth;   // entries at this depth are listed but not opened
    size_t tree_paths;     // paths kept in the tree
    size_t documents;      // excerpts, the approved extra file not counted
    size_t excerpt_bytes;  // per document
};

// outline 2/100/0/0, standard 5/240/16/2048, deep 8/400/30/4096. Any thread.
ScanLevelLimits scan_level_limits(ScanLevel level);

// The options' own limits: "Use a 4–96 KiB input budget and project-relative paths up to 512
// bytes." unless inputKib is 4 to 96 and focus and additionalFile are at most 512 bytes each.
Result<void> check_scan_options(const ScanOptions& options);

// A finished scan: the evidence, and what the later save of PROJECT.md must know.
struct InspectorSnapshot {
    ProjectEvidence evidence;
    // True when evidence.documents[0] is the approved extra file; no other document is approved.
    bool approved_first = false;
    // The revision of the PROJECT.md read; none when there is none or saving is blocked.
    std::optional<std::string> overview_revision;
    // Why the inspector may not replace PROJECT.md; none when it may.
    std::optional<std::string> write_blocked;
};

// Scans project `project_id` with `options`, the saved exclusion patterns `saved_patterns` and
// the approved extra file `approved_file` (a normalised path that validate_additional_file
// returned and the user approved, or none). Fails with check_scan_options' sentence, the
// sentences of the exclusion rules, project_root_folder and the focus check, the starting
// folder's open, ignore-file or listing failure (the system's text), the approved file's path
// check, or "The approved file contained possible credentials, was unreadable, or had no usable
// text.". Everything deeper that cannot be read sets traversalLimited instead; a PROJECT.md
// that may not be replaced only sets write_blocked. Blocking; takes the database lock briefly.
Result<InspectorSnapshot> prepare_inspector_scan(WorkspaceState& workspace,
                                                 std::string_view project_id,
                                                 const ScanOptions& options,
                                                 const std::vector<std::string>& saved_patterns,
                                                 const std::optional<std::string>& approved_file);

}  // namespace quillet
