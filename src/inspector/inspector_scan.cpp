// The snapshot scan: the walk, the root documents after a limited walk, the PROJECT.md check,
// the document choice and the tree. The walk reaches each folder through the project folder
// handle, one O_NOFOLLOW step per component from the project folder's descriptor, so a folder
// swapped for a link after it was listed leads nowhere; only a bounded number of descriptors is
// open at any time.
#include "inspector/inspector_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/fs_dir.h"
#include "base/text.h"
#include "inspector/ignore_chain.h"
#include "inspector/inspection_paths.h"
#include "inspector/inspector_exclusions.h"
#include "inspector/inspector_ignore.h"
#include "inspector/inspector_privacy.h"
#include "inspector/name_rules.h"
#include "inspector/overview_evidence.h"
#include "inspector/overview_target.h"
#include "inspector/selected_path.h"
#include "workspace/project_file_access.h"
#include "workspace/project_folder.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// Turns a project folder into evidence: a walk gathers entries, some entries become document
// excerpts, and the rest of the listing becomes the tree. The shared state is the walk's entry
// list, which feeds both the document choice and the tree. The document choice holds pointers and
// string views into that list, so the tree, which erases from it and sorts it, has to be built
// last. Files whose excerpt could not be used are also taken out of the tree. Trouble below the
// starting folder is recorded in the coverage counters instead of ending the scan.
constexpr std::string_view APPROVED_FILE_UNUSABLE =
    "The approved file contained possible credentials, was unreadable, or had no usable text.";
constexpr std::string_view OVERVIEW_EXCLUDED =
    "The existing PROJECT.md is excluded. Inspector replacement is disabled.";
constexpr std::string_view OVERVIEW_HOLDS_SECRET =
    "The existing PROJECT.md contains a possible credential. Inspector replacement is disabled.";

// Looked for in the scanned folder when the walk did not read everything, in this order.
constexpr std::array<std::string_view, 11> FALLBACK_NAMES = {
    "PROJECT.md", "README.md",      "README", "README.txt", "README.markdown", "package.json",
    "Cargo.toml", "pyproject.toml", "go.mod", "pom.xml",    "Makefile"};

// One entry that passed the walk's tests. The candidate kind is set for files that may be offered
// as documents; folders and other files have none and appear in the tree alone.
struct ScanEntry {
    std::string path;  // project-relative, "/" separators
    size_t depth = 0;  // 1 directly inside the scanned folder
    std::optional<ProjectFileKind> candidate;
    bool is_folder = false;
};

// A folder waiting to be listed. Its chain is the one handed down by the parent; open_for_listing
// uses it to load the chain for the folder's own entries.
struct QueuedFolder {
    std::string path;  // project-relative; empty for the project folder
    size_t depth = 0;
    IgnoreChain chain;
};

// What the walk gathers.
struct Walk {
    std::vector<ScanEntry> entries;
    InspectorCoverage coverage;
};

std::string child_path(std::string_view folder, std::string_view name) {
    // An empty folder must not produce a leading slash: "" and "README.md" give "README.md", while
    // "docs" and "a.md" give "docs/a.md".
    if (folder.empty())
        return std::string(name);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

// A folder open for listing, with the ignore chain that applies to its entries.
struct OpenedFolder {
    DirectoryStream stream;
    IgnoreChain chain;
};

Result<OpenedFolder> open_for_listing(const ProjectFolderHandle& project,
                                      const QueuedFolder& folder, IgnoreReadBudget& budget) {
    DirectoryStream stream = TRY(project.list(folder.path));
    // The ignore rules are loaded through the descriptor of the stream being listed, so rules and
    // entries come from the same folder even if its path is changed meanwhile. The budget is
    // shared by the whole walk.
    IgnoreChain chain = TRY(load_project_ignore_rules_at(
        stream.fd(), join_location(project.location(), folder.path), folder.chain, budget));
    return OpenedFolder{std::move(stream), std::move(chain)};
}

// Whether the walk drops the entry (and counts it in `excluded`): a Windows-reserved name, or
// any test of a selected path's component failing with the entry's own kind, so a link, a FIFO,
// a socket or a device is dropped as neither a folder nor a regular file.
bool is_dropped(std::string_view name, const struct stat& metadata, std::string_view path,
                std::string_view location, const IgnoreRules& exclusions,
                const IgnoreChain& chain) {
    EntryKind kind = S_ISDIR(metadata.st_mode) ? EntryKind::Folder : EntryKind::File;
    InspectionWalkRules rules{.exclusions = &exclusions};
    return !validate_windows_name(name) ||
           !inspection_entry_passes(name, metadata, kind, path, location, chain, rules);
}

// Lists one folder into `walk`, queueing its subfolders. False when the whole walk must end.
bool list_folder(DirectoryStream& stream, const QueuedFolder& folder, const std::string& root,
                 const IgnoreChain& chain, const IgnoreRules& exclusions, ScanLevel level,
                 const ScanLevelLimits& limits, std::deque<QueuedFolder>& queue, Walk& walk) {
    InspectorCoverage& coverage = walk.coverage;
    size_t read_here = 0;
    for (;;) {
        Result<const char*> next = stream.next();
        if (!next) {
            // Entries read before the error stay in the walk, and the queue continues with the
            // next folder.
            coverage.traversal_limited = true;
            return true;
        }
        if (*next == nullptr)
            return true;
        // Both caps are tested after another entry has been read, so a folder of exactly 2000
        // entries ends normally and the 2001st marks the walk as limited. The total cap ends the
        // whole walk; the folder cap ends just this folder.
        if (coverage.visited >= SCAN_MAX_VISITED) {
            coverage.traversal_limited = true;
            return false;
        }
        if (read_here >= SCAN_MAX_PER_FOLDER) {
            coverage.traversal_limited = true;
            return true;
        }
        ++read_here;
        // Counted before the entry is tested, so excluded and unreadable entries use up the caps
        // as well. Otherwise a folder full of excluded names could be read without bound.
        ++coverage.visited;

        std::string name(*next);
        Result<struct stat> metadata = stat_entry_at(stream.fd(), name);
        // An entry that cannot be examined or named in UTF-8 counts as a gap in the walk, not as
        // an exclusion, because no rule rejected it.
        if (!metadata || !is_valid_utf8(name)) {
            coverage.traversal_limited = true;
            continue;
        }
        std::string path = child_path(folder.path, name);
        std::string location = join_location(root, path);
        // A dropped folder is not queued, so everything below it stays unseen and it adds one to
        // the excluded count however much it holds.
        if (is_dropped(name, *metadata, path, location, exclusions, chain)) {
            ++coverage.excluded;
            continue;
        }
        // A folder with too long a path is skipped before it can be queued, so its contents are
        // skipped with it.
        if (path.size() > SCAN_MAX_PATH_BYTES) {
            coverage.traversal_limited = true;
            continue;
        }
        size_t depth = folder.depth + 1;
        if (S_ISDIR(metadata->st_mode)) {
            // With a folder depth of 2, a folder at depth 1 is queued and opened, while one at
            // depth 2 is recorded but stays closed and marks the walk as limited. The path is
            // copied into the queue here because the entry below moves it away.
            if (depth < limits.folder_depth)
                queue.push_back(QueuedFolder{path, depth, chain});
            else
                coverage.traversal_limited = true;
            walk.entries.push_back(ScanEntry{std::move(path), depth, std::nullopt, true});
            continue;
        }
        std::string lower = unicode_lower(name);
        std::optional<ProjectFileKind> kind = classify_root_document(lower);
        // Source files become candidates at the deep level alone. At other levels they keep an
        // empty kind and still show up in the tree.
        if (!kind && level == ScanLevel::Deep && is_source_file(lower))
            kind = ProjectFileKind::Source;
        walk.entries.push_back(ScanEntry{std::move(path), depth, kind, false});
    }
}

// The breadth-first walk from `start` (project-relative, empty for the project folder). Fails
// only for the starting folder.
Result<Walk> walk_project(const std::string& root, const QueuedFolder& start,
                          const IgnoreRules& exclusions, ScanLevel level,
                          const ScanLevelLimits& limits) {
    ProjectFolderHandle project = TRY(ProjectFolderHandle::open(root, FolderAccess::List));
    Walk walk;
    IgnoreReadBudget budget;
    std::deque<QueuedFolder> queue{start};
    bool first = true;
    while (!queue.empty()) {
        // Taken out of the queue before listing, because list_folder appends subfolders to the
        // same queue.
        QueuedFolder folder = std::move(queue.front());
        queue.pop_front();
        bool starting = std::exchange(first, false);

        Result<OpenedFolder> opened = open_for_listing(project, folder, budget);
        if (!opened) {
            // Without the starting folder there is nothing to report, so its failure is the
            // caller's failure. A deeper folder that cannot be opened just leaves a gap.
            if (starting)
                return fail(std::move(opened).error());
            walk.coverage.traversal_limited = true;
            continue;
        }
        // False means the total cap was reached. The folders still queued are given up, and the
        // limited flag is already set.
        if (!list_folder(opened->stream, folder, root, opened->chain, exclusions, level, limits,
                         queue, walk))
            break;
    }
    return walk;
}

// Root documents that a limited walk may have missed, checked like a selected path.
void add_fallback_documents(WorkspaceState& workspace, std::string_view project_id,
                            const std::string& root, std::string_view scanned,
                            const IgnoreRules& exclusions, Walk& walk) {
    // Paths the walk already found are remembered so that a fallback name is not listed twice.
    std::set<std::string> recorded;
    for (const ScanEntry& entry : walk.entries)
        recorded.insert(entry.path);
    for (std::string_view name : FALLBACK_NAMES) {
        Result<CheckedPath> checked =
            check_additional_path(workspace, project_id, root, child_path(scanned, name),
                                  EntryKind::File, PrivateNames::Strict, exclusions);
        // A name that fails the check is passed over without touching a counter, since the file
        // may simply not exist.
        if (!checked || checked->relative.size() > SCAN_MAX_PATH_BYTES ||
            recorded.contains(checked->relative))
            continue;
        recorded.insert(checked->relative);
        // Depth 1 places the file beside the walk's own top-level entries, so order_candidates and
        // build_tree treat it the same way.
        walk.entries.push_back(
            ScanEntry{checked->relative, 1, classify_root_document(unicode_lower(name)), false});
    }
}

// The revision of the existing PROJECT.md, or why the inspector may not replace it.
void check_existing_overview(WorkspaceState& workspace, std::string_view project_id,
                             const std::string& root, const IgnoreRules& exclusions,
                             InspectorSnapshot& snapshot) {
    // The outcome is one of three: a reason in write_blocked, a revision, or neither when
    // PROJECT.md is absent and there is nothing to replace.
    Result<OverviewTarget> target = check_overview_target(root);
    if (!target) {
        snapshot.write_blocked = std::move(target).error();
        return;
    }
    if (*target == OverviewTarget::Absent)
        return;
    if (!check_additional_path(workspace, project_id, root, OVERVIEW_FILE_NAME, EntryKind::File,
                               PrivateNames::Strict, exclusions)) {
        snapshot.write_blocked = std::string(OVERVIEW_EXCLUDED);
        return;
    }
    // Checked again after the path rules, so a file that vanished or changed in the meantime is
    // handled by its present state.
    target = check_overview_target(root);
    if (!target) {
        snapshot.write_blocked = std::move(target).error();
        return;
    }
    if (*target == OverviewTarget::Absent)
        return;
    Result<std::string> location =
        resolve_inspection_path(workspace, project_id, root, OVERVIEW_FILE_NAME);
    if (!location) {
        snapshot.write_blocked = std::move(location).error();
        return;
    }
    Result<FileContent> overview = read_file(workspace, ProjectId{std::string(project_id)},
                                             ProjectPath{std::string(OVERVIEW_FILE_NAME)});
    if (!overview) {
        snapshot.write_blocked = std::move(overview).error();
        return;
    }
    // The secret test and the revision use the same read, so the stored revision belongs to the
    // text that was examined.
    if (contains_secret(overview->content)) {
        snapshot.write_blocked = std::string(OVERVIEW_HOLDS_SECRET);
        return;
    }
    snapshot.overview_revision = std::move(overview->revision);
}

// The first path component below the scanned folder.
std::string_view group_name(std::string_view path, std::string_view scanned) {
    // The path must lie below the scanned folder; the extra 1 skips the slash. With "app" scanned,
    // "app/src/main.cpp" gives "src", and "app/notes.md" gives "notes.md", so a file directly
    // inside forms its own group.
    std::string_view below = scanned.empty() ? path : path.substr(scanned.size() + 1);
    return below.substr(0, below.find('/'));
}

// The candidates in reading order: the shallow primary documents and manifests, then one from
// each group in turn, so one large subtree cannot crowd out its siblings.
std::vector<const ScanEntry*> order_candidates(const std::vector<ScanEntry>& entries,
                                               std::string_view scanned) {
    std::vector<const ScanEntry*> sorted;
    for (const ScanEntry& entry : entries) {
        if (entry.candidate)
            sorted.push_back(&entry);
    }
    // Sorted by kind in the enum's order, then shallow first, then by path, which makes the result
    // independent of the order the system lists entries in. Entries without a kind were left out
    // above, so the dereference is valid.
    std::sort(sorted.begin(), sorted.end(), [](const ScanEntry* a, const ScanEntry* b) {
        return std::tie(*a->candidate, a->depth, a->path) <
               std::tie(*b->candidate, b->depth, b->path);
    });
    std::vector<const ScanEntry*> ordered;
    // The keys are views into the entries' paths, so the entries must stay unchanged while the
    // groups exist. The map visits groups in name order.
    std::map<std::string_view, std::deque<const ScanEntry*>> groups;
    for (const ScanEntry* entry : sorted) {
        bool head = entry->depth == 1 && (*entry->candidate == ProjectFileKind::Primary ||
                                          *entry->candidate == ProjectFileKind::Manifest);
        if (head)
            ordered.push_back(entry);
        else
            groups[group_name(entry->path, scanned)].push_back(entry);
    }
    // Each round takes one file from every group still present. Groups a with a1, a2, a3 and b
    // with b1 give a1, b1, a2, a3.
    while (!groups.empty()) {
        for (auto it = groups.begin(); it != groups.end();) {
            ordered.push_back(it->second.front());
            it->second.pop_front();
            it = it->second.empty() ? groups.erase(it) : std::next(it);
        }
    }
    return ordered;
}

// The tree: every entry not withheld, shallow first, folders before files, then by path.
void build_tree(std::vector<ScanEntry>& entries, const std::set<std::string>& withheld,
                size_t limit, ProjectEvidence& evidence) {
    // Withheld paths go first, so they neither take up places under the limit nor count as omitted
    // paths.
    std::erase_if(entries, [&](const ScanEntry& entry) { return withheld.contains(entry.path); });
    std::sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
        return std::tuple(a.depth, !a.is_folder, std::string_view(a.path)) <
               std::tuple(b.depth, !b.is_folder, std::string_view(b.path));
    });
    // Because the sort puts shallow entries first, the cut removes the deepest. With 250 entries
    // and a limit of 240, ten are dropped and counted.
    if (entries.size() > limit) {
        evidence.coverage.omitted_paths += entries.size() - limit;
        entries.resize(limit);
    }
    // The trailing slash is what tells a folder from a file in the finished tree.
    for (const ScanEntry& entry : entries)
        evidence.tree.push_back(entry.is_folder ? entry.path + "/" : entry.path);
}

}  // namespace

ScanLevelLimits scan_level_limits(ScanLevel level) {
    switch (level) {
        case ScanLevel::Outline:
            // Zero documents means an outline reads no excerpt besides an approved extra file.
            return {2, 100, 0, 0};
        case ScanLevel::Standard:
            return {5, 240, 16, 2048};
        case ScanLevel::Deep:
            // Deep leaves the switch and uses the final return, so the function returns a value on
            // every path.
            break;
    }
    return {8, 400, 30, 4096};
}

Result<void> check_scan_options(const ScanOptions& options) {
    if (options.input_kib < SCAN_MIN_INPUT_KIB || options.input_kib > SCAN_MAX_INPUT_KIB ||
        options.focus.size() > SCAN_MAX_PATH_BYTES ||
        options.additional_file.size() > SCAN_MAX_PATH_BYTES)
        return fail(std::string(SCAN_OPTIONS_REFUSED));
    return {};
}

Result<InspectorSnapshot> prepare_inspector_scan(WorkspaceState& workspace,
                                                 std::string_view project_id,
                                                 const ScanOptions& options,
                                                 const std::vector<std::string>& saved_patterns,
                                                 const std::optional<std::string>& approved_file) {
    TRY(check_scan_options(options));
    // Called for its failure alone: bad patterns are refused before the project folder is looked
    // up.
    TRY(build_inspector_exclusions(options.exclude_patterns));
    std::string root = TRY(project_root_folder(workspace, project_id));
    IgnoreRules exclusions =
        TRY(load_inspector_ignore_rules(root, saved_patterns, options.exclude_patterns));

    InspectorSnapshot snapshot;
    QueuedFolder start;
    // An empty focus leaves the start path empty, which means the project folder itself. With a
    // focus, the chain that came with the path check starts the walk.
    if (!options.focus.empty()) {
        CheckedPath focus =
            TRY(check_additional_path(workspace, project_id, root, options.focus, EntryKind::Folder,
                                      PrivateNames::Strict, exclusions));
        start.path = focus.relative;
        start.chain = std::move(focus.chain);
        snapshot.evidence.focus = focus.relative;
    }
    ScanLevelLimits limits = scan_level_limits(options.level);
    Walk walk = TRY(walk_project(root, start, exclusions, options.level, limits));
    if (walk.coverage.traversal_limited)
        add_fallback_documents(workspace, project_id, root, start.path, exclusions, walk);
    check_existing_overview(workspace, project_id, root, exclusions, snapshot);

    ProjectEvidence& evidence = snapshot.evidence;
    // Must come before the excerpts are built, because those calls and the loop below add to this
    // same coverage. Assigning it later would wipe their counts.
    evidence.coverage = walk.coverage;
    // The approved file gets an extra place: a standard scan goes from 16 to 17, so it does not
    // push out a regular document.
    size_t document_limit = limits.documents + (approved_file ? 1 : 0);
    // Read before the candidates so that it becomes documents[0], which approved_first promises
    // and check_prompt_budget relies on when trimming. Unlike a candidate that cannot be used, a
    // failure here fails the whole scan.
    if (approved_file) {
        CheckedPath checked =
            TRY(check_additional_path(workspace, project_id, root, *approved_file, EntryKind::File,
                                      PrivateNames::Approved, exclusions));
        std::optional<EvidenceDocument> document =
            build_overview_evidence(workspace, project_id, root, checked.relative,
                                    APPROVED_EXCERPT_BYTES, SourceMode::Off, evidence.coverage);
        if (!document)
            return fail(std::string(APPROVED_FILE_UNUSABLE));
        evidence.documents.push_back(std::move(*document));
        snapshot.approved_first = true;
    }

    std::vector<const ScanEntry*> candidates = order_candidates(walk.entries, start.path);
    // Keeps the approved file from being read a second time as a candidate. The comparison needs
    // approved_file in the same normalised form as the entries' paths.
    if (approved_file) {
        std::erase_if(candidates,
                      [&](const ScanEntry* entry) { return entry->path == *approved_file; });
    }
    std::set<std::string> withheld;
    size_t tried = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Withheld and duplicate files use up attempts too, so at most 80 candidates are read.
        // With room for 16 and 40 candidates, if the first 16 are all taken, the loop stops at i =
        // 16 and counts 24 as omitted.
        if (tried == SCAN_MAX_READ_ATTEMPTS || evidence.documents.size() >= document_limit) {
            evidence.coverage.omitted_documents += candidates.size() - i;
            break;
        }
        ++tried;
        const ScanEntry& candidate = *candidates[i];
        SourceMode mode =
            *candidate.candidate == ProjectFileKind::Source ? SourceMode::On : SourceMode::Off;
        std::optional<EvidenceDocument> document =
            build_overview_evidence(workspace, project_id, root, candidate.path,
                                    limits.excerpt_bytes, mode, evidence.coverage);
        if (!document) {
            // Remembered so that build_tree drops the path as well: a file whose content is held
            // back is not named either.
            withheld.insert(candidate.path);
            continue;
        }
        // Text equal to a document already taken adds nothing, so it is counted as omitted. Its
        // path stays in the tree, unlike a withheld one.
        bool duplicate = std::any_of(
            evidence.documents.begin(), evidence.documents.end(),
            [&](const EvidenceDocument& taken) { return taken.content == document->content; });
        if (duplicate)
            ++evidence.coverage.omitted_documents;
        else
            evidence.documents.push_back(std::move(*document));
    }
    // From here on the candidate pointers are no longer valid to use, since the entries are erased
    // and reordered.
    build_tree(walk.entries, withheld, limits.tree_paths, evidence);
    return snapshot;
}

}  // namespace quillet
