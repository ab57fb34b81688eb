// The Git view of a project: whether Git runs, whether the project folder is a repository's
// root, its branch, the first 500 status lines and the last 20 commits. Only reading Git
// commands are used, one after another; a folder that is no repository is an answer, not an
// error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "integrations/git_runner.h"
#include "records/identifiers.h"
#include "records/results.h"

namespace quillet {

class WorkspaceState;

inline constexpr size_t GIT_STATUS_LINES_KEPT = 500;
inline constexpr size_t GIT_COMMITS_ASKED = 20;

// One log record "hash␟author␟date␟subject" (U+001F between fields, line feeds and carriage
// returns around it ignored) as a commit; the subject keeps any further U+001F. Fewer than four
// fields give nothing. Pure.
std::optional<GitCommit> parse_git_log_line(std::string_view record);

// The commits of the first 20 records of log output separated by U+001E, in order. Pure.
std::vector<GitCommit> parse_git_log_lines(std::string_view text);

// The Git view of `folder` (absolute). Failures of the first Git command are answers with
// `available` false and the runner's sentence as message. A bare repository that Git found by
// discovery is not used: the answer is the one for a folder without a repository. Fails with the
// runner's sentence when a later Git command cannot run, and with "Could not read Git status: " +
// Git's error text when the status command exits non-zero. Blocking.
Result<GitInfo> git_info_for_folder(const std::string& folder, const GitRunOptions& options = {});

// git_info: the Git view of the project's folder; fails first with resolve_project_path's
// sentence. Blocking.
Result<GitInfo> git_info(WorkspaceState& workspace, const ProjectId& project_id);

}  // namespace quillet
