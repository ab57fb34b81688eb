// Sources and the library scan. A source is a folder the user adds; each eligible child folder
// of a connected source is a project. The scan keeps the projects table in step with the disk:
// it creates, refreshes and marks projects unavailable, and never deletes one. Nothing here
// creates, renames or deletes a folder; removing a source removes rows only.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/library_snapshot.h"
#include "workspace/index_changes.h"
#include "workspace/workspace_state.h"

namespace quillet {

// Colour of a project the library has just found or created.
inline constexpr std::string_view DEFAULT_PROJECT_COLOR = "#a7b4d5";

// Adds the folder as a source (or re-connects the disconnected source of the same folder) and
// scans the library. Fails with "Choose an existing absolute source directory.", "Cannot open
// source directory: " + system text (a path holding U+0000 gives the text of EINVAL, since no
// system call can take it), "Project source must be a directory.", "This source is
// already connected.", "This source overlaps an existing source. Choose separate root folders.",
// a lock's, SQLite's or the JSON codec's text, or the scan's failure (the source row stays).
// Blocking.
Result<LibrarySnapshot> add_library_source(WorkspaceState& workspace, std::string_view path);

// The scan: refreshes every connected source's availability and its projects, then returns the
// library. A folder renamed only in letter case stays the same project, whose path takes the
// new spelling. Ends early with a lock's, SQLite's or the JSON codec's text (a failed project
// lookup included); what it wrote stays. Blocking.
Result<LibrarySnapshot> reconcile_library(WorkspaceState& workspace);

// The scan alone, for a caller that has no use for the library afterwards (the background
// worker): the same work and failures as reconcile_library, without reading the library back.
// Blocking.
Result<void> scan_connected_sources(WorkspaceState& workspace);

// Connects (and scans) or disconnects a source. Fails with "Saved source not found." for an id
// without a row, SQLite's text when reading the row fails, or a lock's, SQLite's or the JSON
// codec's text. Blocking.
Result<LibrarySnapshot> set_library_source_connected(WorkspaceState& workspace, std::string_view id,
                                                     bool connected);

// Deletes the source row and, through the schema's cascades, its projects and everything that
// hangs off them. When `changes` is given, it receives the record of that commit for the search's
// tables (every row of each of the source's projects gone), for the caller to record once it
// holds no lock. Fails with "Saved source not found." (nothing deleted) or SQLite's text.
// Blocking.
Result<LibrarySnapshot> remove_library_source(WorkspaceState& workspace, std::string_view id,
                                              std::vector<IndexChange>* changes = nullptr);

// Milliseconds since the epoch of a modification time; 0 before 1970.
int64_t millis_since_epoch(int64_t seconds, int64_t nanoseconds);

}  // namespace quillet
