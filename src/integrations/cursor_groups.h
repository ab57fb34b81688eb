// Turns the entries of Cursor's "dashboard.projectData" into groups of projects. Malformed
// entries are skipped and counted, not refused; only the project limit fails the whole build.
// The tables that give ids their occurrence numbers and paths their status live for one build.
#pragma once

#include <cstddef>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "records/integration_workspace.h"

namespace quillet::cursor_dashboard {

struct GroupsBuilt {
    std::vector<IntegrationGroup> groups;
    size_t skipped = 0;  // group entries and project entries together
};

// The groups of the dashboard's entries, in order. A group entry that is not an object with an
// array under "projects", and a project without a non-blank "path", are skipped. Each distinct
// path text is examined once (stat with links followed). Fails with "Dashboard exceeds the 20,000
// project limit." as soon as the "projects" arrays seen so far hold more than 20,000 entries.
// Blocking (it examines folders).
Result<GroupsBuilt> build_groups(const std::vector<json::JsonValue>& entries);

}  // namespace quillet::cursor_dashboard
