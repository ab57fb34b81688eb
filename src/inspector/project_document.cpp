// Reading project documents under the inspector's rules. The walk keeps the folder of the last
// component open, and the file is opened through it, so the file read is the one that was tested.
#include "inspector/project_document.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "inspector/inspection_paths.h"
#include "inspector/inspector_privacy.h"
#include "inspector/read_text_file.h"

namespace quillet {

namespace {

// Reads one project document as text under the inspection rules. read_root_document admits only
// the exact names listed here and then uses read_project_document, which resolves the path, walks
// down to it from the project root and reads through the folder the walk left open. There are
// three outcomes: a document, nothing when a rule holds it back, and a failure when the root
// lookup, the walk or the read goes wrong.
constexpr std::array<std::string_view, 6> ROOT_DOCUMENT_NAMES = {
    "README", "README.md", "readme.md", "PROJECT.md", "README.txt", "README.markdown"};

}  // namespace

Result<std::optional<ProjectDocument>> read_project_document(WorkspaceState& workspace,
                                                             std::string_view project_id,
                                                             std::string_view relative_path,
                                                             size_t limit) {
    // Comes before the limit test, so a project without a usable folder fails even when `limit` is
    // 0.
    std::string root = TRY(project_root_folder(workspace, project_id));
    if (limit == 0)
        return std::nullopt;
    auto location = resolve_inspection_path(workspace, project_id, root, relative_path);
    // The reason is dropped here: a path that cannot be resolved counts as no document, not as a
    // failure.
    if (!location)
        return std::nullopt;
    std::string_view below = path_below_root(*location, root);
    // The project folder itself is not a document.
    if (below.empty())
        return std::nullopt;

    // Private names are held to the strict rule, while sensitive names are let through and no
    // exclusion patterns are passed to the walk.
    InspectionWalkRules rules{.last_kind = EntryKind::File,
                              .private_names = PrivateNames::Strict,
                              .sensitive_names = SensitiveNames::Allowed,
                              .exclusions = nullptr};
    // A walk that breaks off with an error leaves through TRY; one that finishes but meets a
    // refused name gives a verdict, which becomes nothing.
    InspectionWalk walk = TRY(walk_inspection_path(root, below, rules));
    if (walk.verdict != WalkVerdict::Passed)
        return std::nullopt;

    // A caller can only lower the cap: a limit above PROJECT_DOCUMENT_MAX_BYTES is reduced to it.
    auto read = read_text_file_limited_at(walk.folder.get(), walk.name,
                                          std::min(limit, PROJECT_DOCUMENT_MAX_BYTES));
    if (!read)
        return fail("Could not read " + std::string(relative_path) + ": " + read.error().text);
    // An empty file and one holding a private key look the same to the caller, so the answer does
    // not reveal which it was.
    if (read->text.empty() || contains_private_key(read->text))
        return std::nullopt;
    return ProjectDocument{std::move(read->text), read->truncated};
}

Result<std::optional<ProjectDocument>> read_root_document(WorkspaceState& workspace,
                                                          std::string_view project_id,
                                                          std::string_view name, size_t limit) {
    // Letter case counts: "README.md" and "readme.md" are both listed, but "Readme.md" is refused.
    if (std::find(ROOT_DOCUMENT_NAMES.begin(), ROOT_DOCUMENT_NAMES.end(), name) ==
        ROOT_DOCUMENT_NAMES.end())
        return fail("Select a supported root documentation file.");
    return read_project_document(workspace, project_id, name, limit);
}

}  // namespace quillet
