// The rows of sources and projects. Every other part of the program reaches sources and
// projects only through these operations. A project of a disconnected source stays in its table
// with its labels, invisible, and comes back when the source is connected again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "records/library.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr std::string_view PROJECT_NOT_FOUND = "Project not found. Refresh your library.";

// Every source, connected or not, ordered by path without regard to ASCII case; each record's
// `connected` is the row's column. Fails with the engine's message or the JSON reader's text
// (no partial list). Takes the database lock.
Result<std::vector<Source>> list_sources(WorkspaceState& workspace);

// The project with this id while its source is connected, or nothing when there is no such row
// or its source is disconnected. Fails with the engine's message, or the JSON reader's text for
// a stored record that does not decode; a failed read is never taken for a missing project.
// Takes the database lock.
Result<std::optional<Project>> find_project(WorkspaceState& workspace, std::string_view project_id);

// find_project, with a missing project failing as "Project not found. Refresh your library.".
// Takes the database lock.
Result<Project> load_project(WorkspaceState& workspace, std::string_view project_id);

// Every project of a connected source, ordered by path without regard to ASCII case. Fails with
// the engine's message or the JSON reader's text (no partial list). Takes the database lock.
Result<std::vector<Project>> list_connected_projects(WorkspaceState& workspace);

// Stores the whole record under its id; an existing row keeps its source_id and gets the new
// path and JSON. Another row with the same path in another letter case makes it fail with the
// engine's unique-constraint message. Takes the database lock.
Result<void> upsert_project(WorkspaceState& workspace, const Project& project);

// Every stored project's id by its lower-cased path (mrv_lower), each path answered by its first
// row in table order, as "SELECT id FROM projects WHERE mrv_lower(path)=mrv_lower(?1)" answers
// it; a scan of many folders reads it once instead of comparing every row per folder. The caller
// holds the database lock. Fails with the engine's message, or when a stored path is not valid
// UTF-8.
using ProjectIdsByPath = std::unordered_map<std::string, std::string>;
Result<ProjectIdsByPath> project_ids_by_path(DatabaseGuard& database);

}  // namespace quillet
