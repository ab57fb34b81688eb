// One project file read into the evidence sent to a model: resolved inside the project, read as
// at most 64 KiB of text, refused when it may hold a credential, then excerpted (or summarised,
// for a JSON manifest). It never fails: a file that cannot be used is withheld and counted, so a
// scan always carries on with the next candidate.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "inspector/evidence_excerpt.h"
#include "records/inspector.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t EVIDENCE_READ_MAX_BYTES = 65536;

// The excerpt of `relative_path` in project `project_id` (whose folder is `root`), within
// `limit` bytes, reduced to its signature lines when `mode` is On. The path is walked to with
// open_inspection_entry and read through the folder the walk ended in with
// read_text_file_limited_at (64 KiB); the text must pass sanitize_for_ai (e-mail addresses
// replaced); a truncated read is cut before its last "\n"; a JSON manifest is summarised (and
// passes sanitize_for_ai again, since its values were decoded) and marked truncated; any other
// text is compacted, truncated when the read was, when it was longer than `limit` or in source
// mode. Nothing, with `withheld_documents` counted, when any step fails or the excerpt is blank;
// `redacted_documents` counts an excerpt whose source had an address replaced. The path is
// returned as given. Blocking; takes the database lock briefly.
std::optional<EvidenceDocument> build_overview_evidence(
    WorkspaceState& workspace, std::string_view project_id, const std::string& root,
    std::string_view relative_path, size_t limit, SourceMode mode, InspectorCoverage& coverage);

// The compact JSON of `evidence` that the user message carries: keys focus (null when none),
// tree, documents, coverage. Any thread.
std::string evidence_json(const ProjectEvidence& evidence);

}  // namespace quillet
