// The Git view's steps: the repository root check, branch (or detached commit), status lines
// and recent commits. Git output is read as UTF-8 with invalid bytes replaced.
#include "integrations/git_info.h"

#include "base/fs.h"
#include "base/text.h"
#include "workspace/project_file_access.h"

namespace quillet {

namespace {

// Builds the Git view by running short Git commands one after another, each step relying on the
// answers before it. In git_info_for_folder, problems met before the folder is known to be a
// repository root become messages in the returned GitInfo; after that, a command that cannot run
// ends the whole call through TRY. Log output is cut into records and then fields at the two
// separator bytes below, which must match %x1e and %x1f in the log format.
constexpr std::string_view UNIT_SEPARATOR = "\x1f";
constexpr std::string_view RECORD_SEPARATOR = "\x1e";
constexpr size_t ERROR_EXCERPT_CHARACTERS = 400;

std::string trimmed(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    return std::string(trim_unicode_whitespace(text));
}

// The first GIT_STATUS_LINES_KEPT status lines as Git printed them.
std::vector<std::string> status_lines(const std::string& text) {
    // Lines stay untrimmed because porcelain v1 starts each with two status columns and the first
    // may be a space: " M a.txt" would lose its meaning as "M a.txt".
    std::vector<std::string_view> lines = split_lines(text, LineTrim::None);
    if (lines.size() > GIT_STATUS_LINES_KEPT)
        lines.resize(GIT_STATUS_LINES_KEPT);
    return {lines.begin(), lines.end()};
}

}  // namespace

std::optional<GitCommit> parse_git_log_line(std::string_view record) {
    // Git ends each formatted record with a line feed, which lands after U+001E and so at the
    // front of the next record; left there, it would become part of the hash.
    while (!record.empty() && (record.front() == '\r' || record.front() == '\n'))
        record.remove_prefix(1);
    while (!record.empty() && (record.back() == '\r' || record.back() == '\n'))
        record.remove_suffix(1);
    std::string_view fields[4];
    // Only the first three separators cut, and the rest is the subject: "h␟n␟d␟s␟t" gives "h",
    // "n", "d" and "s␟t". Empty fields are accepted.
    for (size_t index = 0; index < 3; ++index) {
        size_t separator = record.find(UNIT_SEPARATOR);
        if (separator == std::string_view::npos)
            return std::nullopt;
        fields[index] = record.substr(0, separator);
        record.remove_prefix(separator + 1);
    }
    fields[3] = record;
    return GitCommit{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                     std::string(fields[3])};
}

std::vector<GitCommit> parse_git_log_lines(std::string_view text) {
    std::vector<GitCommit> commits;
    // The bound counts pieces, not commits, so a malformed record uses up a turn. The line feed
    // left after the last separator is a piece without fields and is dropped.
    for (size_t piece = 0; piece < GIT_COMMITS_ASKED; ++piece) {
        size_t separator = text.find(RECORD_SEPARATOR);
        if (auto commit = parse_git_log_line(text.substr(0, separator)))
            commits.push_back(std::move(*commit));
        if (separator == std::string_view::npos)
            break;
        text.remove_prefix(separator + 1);
    }
    return commits;
}

Result<GitInfo> git_info_for_folder(const std::string& folder, const GitRunOptions& options) {
    GitInfo info;
    info.available = true;

    auto top_level = run_git(folder, {"rev-parse", "--show-toplevel"}, options);
    if (!top_level) {
        info.available = false;
        info.message = top_level.error();
        return info;
    }
    if (top_level->exit_code != 0) {
        std::string error = trimmed(top_level->stderr_bytes);
        // A bare repository that discovery found (for example one whose files were written
        // into the project folder) is refused by the runner; the folder holds no repository.
        if (error.find("not a git repository") != std::string::npos ||
            error.find("cannot use bare repository") != std::string::npos)
            info.message = "This project is not a Git repository.";
        else
            info.message = "Git could not inspect this project: " +
                           std::string(utf8_first_scalars(error, ERROR_EXCERPT_CHARACTERS));
        return info;
    }
    // "" (never a canonical path) stands for one that cannot be resolved; two such compare equal.
    if (canonical_path(trimmed(top_level->stdout_bytes)).value_or("") !=
        canonical_path(folder).value_or("")) {
        // Git searches upward from the folder, so for /w/app/src it reports /w/app. Both sides
        // were resolved first, so a symbolic link to the root still counts as the root.
        info.message =
            "This folder belongs to a parent Git repository; open the repository root "
            "as a project to view it.";
        return info;
    }

    info.is_repo = true;
    // HEAD names a branch even before the first commit, so this succeeds in a new repository; a
    // detached HEAD gives a non-zero exit code and the short hash is shown instead.
    GitOutput branch =
        TRY(run_git(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"}, options));
    if (branch.exit_code == 0) {
        info.branch = trimmed(branch.stdout_bytes);
    } else {
        GitOutput commit = TRY(run_git(folder, {"rev-parse", "--short", "HEAD"}, options));
        info.branch = "detached \u00b7 " + trimmed(commit.stdout_bytes);
    }

    GitOutput status =
        TRY(run_git(folder, {"status", "--porcelain=v1", "--untracked-files=normal"}, options));
    if (status.exit_code != 0)
        return fail("Could not read Git status: " + trimmed(status.stderr_bytes));
    info.changes = status_lines(utf8_lossy(status.stdout_bytes));

    GitOutput log =
        TRY(run_git(folder, {"log", "-20", "--format=%h%x1f%an%x1f%aI%x1f%s%x1e"}, options));
    // The log command exits non-zero on a branch without commits. Status is read earlier so that
    // this answer already carries the changes its message refers to.
    if (log.exit_code != 0) {
        info.message = "No commits yet. Your working tree is shown below.";
        return info;
    }
    info.commits = parse_git_log_lines(utf8_lossy(log.stdout_bytes));
    if (info.changes.empty()) {
        info.message = "Working tree clean";
    } else {
        // The count is taken after the list was cut: 812 status lines give "500 changed paths
        // (display limited)".
        info.message = std::to_string(info.changes.size()) + " changed paths";
        if (info.changes.size() == GIT_STATUS_LINES_KEPT)
            info.message += " (display limited)";
    }
    return info;
}

Result<GitInfo> git_info(WorkspaceState& workspace, const ProjectId& project_id) {
    std::string folder = TRY(resolve_project_path(workspace, project_id, ""));
    // The default time limit applies to each command separately, not to the view as a whole.
    return git_info_for_folder(folder);
}

}  // namespace quillet
