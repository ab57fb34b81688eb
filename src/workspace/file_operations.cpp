// Planning and execution of copy, move and delete. See file_operations.h. All comparisons of
// project-relative paths use their full Unicode lower-case forms, because two names that differ
// only in case are one entry to the library.
#include "workspace/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/os_error.h"
#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/entry_transfer.h"
#include "workspace/project_io.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// True when `inner` is `outer` or lies below it; both are lower-case forms.
bool lies_within(std::string_view inner, std::string_view outer) {
    if (inner == outer)
        return true;
    // The slash test keeps siblings apart: "docs/a" lies within "docs", but "docs2" does not,
    // because its character at index 4 is "2". The size test comes first so that this index
    // exists.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

// Sorted because a folder may return its names in any order, while the entries counted from them
// feed the confirmation token and must come out alike when planning and when executing.
Result<std::vector<std::string>> sorted_names(const std::string& location) {
    UniqueFd fd(::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return fail(last_os_error_text());
    std::vector<std::string> names = TRY(list_folder_names(fd.get()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string_view verb_of(FileOperationKind kind) {
    switch (kind) {
        case FileOperationKind::Copy:
            return "copy";
        case FileOperationKind::Move:
            return "move";
        case FileOperationKind::Delete:
            return "delete";
    }
    // Reached only by a value outside the enumerators.
    return "change";
}

// A selected path in two forms: `path` keeps the spelling used on disk and in messages, `lower` is
// used for comparisons only.
struct Selected {
    std::string path;
    std::string lower;
};

// Step 3 and 4 of planning: the normalised, resolved, de-duplicated selection without nested paths.
Result<std::vector<Selected>> select_paths(std::string_view registered_folder,
                                           const std::vector<std::string>& paths) {
    std::vector<Selected> selected;
    for (const std::string& path : paths) {
        std::string normalized = TRY(normalize_project_relative_path(path, EmptyPath::Refused));
        std::string lower = unicode_lower(normalized);
        // A second spelling of a selected path adds nothing. It is dropped before it is resolved:
        // on a case-sensitive file system "docs" beside a selected "Docs" names no entry, yet the
        // library treats the two as one.
        bool duplicate = std::any_of(selected.begin(), selected.end(),
                                     [&](const Selected& s) { return s.lower == lower; });
        if (duplicate)
            continue;
        // Only the failure matters here, the resolved location is dropped. One path that does not
        // resolve ends the whole plan.
        TRY(resolve_in_project_folder(registered_folder, normalized));
        selected.push_back({std::move(normalized), std::move(lower)});
    }
    std::vector<Selected> outermost;
    for (const Selected& candidate : selected) {
        // Each candidate is compared with the full selection, so the order of selection does not
        // matter: "Docs/a.txt", "Docs" and "App" leave "Docs" and "App". The address test stops a
        // path from counting as nested in itself; duplicates are already gone.
        bool nested = std::any_of(selected.begin(), selected.end(), [&](const Selected& other) {
            return &other != &candidate && lies_within(candidate.lower, other.lower);
        });
        if (!nested)
            outermost.push_back(candidate);
    }
    return outermost;
}

}  // namespace

// Walks the tree depth first and appends each folder before its contents. The caller passes the
// same vector for every selected path, so the limit applies to the operation as a whole, not to
// each path.
Result<void> count_entries_limited(const std::string& root, std::string_view path,
                                   std::vector<CountedEntry>& entries) {
    // Tested before adding, so 100,000 entries fit and the next one fails.
    if (entries.size() >= MAX_COUNTED_ENTRIES)
        return fail(
            "This operation exceeds 100,000 entries. Use the file manager for this folder.");
    std::string location = join_location(root, path);
    struct stat metadata = TRY(lstat_location(location));
    if (!S_ISDIR(metadata.st_mode) && !S_ISREG(metadata.st_mode))
        return fail("Cannot operate on " + std::string(path) +
                    ": symbolic links, junctions and special files are not followed. Use the file "
                    "manager to manage them.");
    UnixNanos modified = TRY(modified_nanoseconds(metadata));
    bool directory = S_ISDIR(metadata.st_mode);
    entries.push_back(
        {std::string(path), directory, static_cast<uint64_t>(metadata.st_size), modified});
    if (!directory)
        return {};
    for (const std::string& name : TRY(sorted_names(location))) {
        // One unacceptable name at any depth fails the whole plan, before anything on disk has
        // been touched.
        if (!is_valid_utf8(name))
            return fail("A file name is not valid Unicode. Use the file manager for this folder.");
        TRY(validate_windows_name(name));
        TRY(count_entries_limited(root, std::string(path) + "/" + name, entries));
    }
    return {};
}

namespace {

// The preview is what the caller gets to see; the entries list every file and folder behind it and
// go into the token.
struct Plan {
    FileOperationPreview preview;
    std::vector<CountedEntry> entries;
};

// Runs both for the preview and again right before execution, so the two tokens can be compared.
// It only reads the disk, and the first problem ends it.
Result<Plan> make_plan(std::string_view registered_folder, std::string_view project_id,
                       const FileOperationRequest& request,
                       const AiExclusionLoader& load_exclusions) {
    if (request.paths.empty() || request.paths.size() > MAX_OPERATION_PATHS)
        return fail("Select between 1 and 1,000 files or folders.");
    std::string root = TRY(resolve_in_project_folder(registered_folder, ""));
    std::vector<Selected> selected = TRY(select_paths(registered_folder, request.paths));

    const bool transfers = request.kind != FileOperationKind::Delete;
    std::string destination;
    if (transfers) {
        if (!request.destination)
            return fail("Choose a destination folder.");
        destination =
            TRY(normalize_project_relative_path(*request.destination, EmptyPath::Allowed));
        std::string location = TRY(resolve_in_project_folder(registered_folder, destination));
        Result<struct stat> metadata = stat_location(location);
        if (!metadata || !S_ISDIR(metadata->st_mode))
            return fail("The destination must be a folder.");
    }
    // Stays empty for a delete, where nothing reads it.
    const std::string destination_lower = unicode_lower(destination);
    // Unlike in a listing, rules that cannot be loaded or evaluated end the plan, because the
    // preview could not tell which entries are protected.
    AiPathClassifier classify = TRY(load_exclusions());

    Plan plan;
    std::vector<std::string> target_lowers;
    for (const Selected& source : selected) {
        std::string target;
        if (transfers) {
            // Stops "Docs" from being placed in "Docs" or "Docs/Old", where a copy would keep
            // meeting its own output. An empty destination, the project folder, lies within no
            // selected path.
            if (lies_within(destination_lower, source.lower))
                return fail("Cannot place " + source.path +
                            " inside itself or one of its subfolders.");
            std::string name(relative_last_name(source.path));
            target = destination.empty() ? name : destination + "/" + name;
            TRY(refuse_temporary_name(target));
            std::string target_lower = unicode_lower(target);
            // Placing "Docs/a.txt" in "Docs" yields the source path again. This is tested before
            // the lookup below, which would find the source itself and report that the target
            // already exists.
            if (target_lower == source.lower)
                return fail(source.path +
                            " is already in this folder. Choose another destination.");
            const std::string exists = target +
                                       " already exists. Nothing was changed. Choose another "
                                       "folder or rename the existing item first.";
            // Catches two sources with the same last name: "A/x.txt" and "B/X.txt" both headed for
            // "Docs" collide there, yet neither target is on disk, so the lookup below would pass
            // both.
            if (std::find(target_lowers.begin(), target_lowers.end(), target_lower) !=
                target_lowers.end())
                return fail(exists);
            bool missing = false;
            Result<struct stat> existing = lstat_location(join_location(root, target), &missing);
            if (existing)
                return fail(exists);
            // A target is free only when the lookup says that nothing is there. Any other failure
            // leaves the question open and ends the plan.
            if (!missing)
                return fail(existing.error());
            target_lowers.push_back(std::move(target_lower));
        }

        // The vector already holds the entries of earlier sources; starting here classifies and
        // counts each entry once.
        size_t first_new = plan.entries.size();
        TRY(count_entries_limited(root, source.path, plan.entries));
        for (size_t i = first_new; i < plan.entries.size(); ++i) {
            const CountedEntry& entry = plan.entries[i];
            std::optional<std::string> reason = TRY(classify(entry.path, entry.directory));
            if (!reason)
                continue;
            // Counted for a delete too, although only a copy or move can change an entry's
            // protection.
            ++plan.preview.protected_count;
            if (!transfers)
                continue;
            // Swaps the source prefix for the target. With source "Docs", target "Old/Docs" and
            // entry "Docs/a/b.txt", the part from index 4 is "/a/b.txt", giving
            // "Old/Docs/a/b.txt". For the source itself that part is empty.
            std::string new_path = target + entry.path.substr(source.path.size());
            std::optional<std::string> reason_there = TRY(classify(new_path, entry.directory));
            // Recorded only when an excluded entry would stop being excluded at its new path,
            // along with the reason that it would lose.
            if (!reason_there)
                plan.preview.protection_changes.push_back({entry.path, new_path, *reason});
        }
        if (transfers)
            plan.preview.items.push_back({source.path, target});
        else
            plan.preview.items.push_back({source.path, std::nullopt});
    }
    // Comes last because it takes in the finished preview and all entries, so that a change in
    // either can be noticed at execution.
    plan.preview.confirmation_token =
        confirmation_token(project_id, request, plan.preview, plan.entries);
    return plan;
}

// Carries out one item; the failure text is the item's failure.
Result<void> carry_out(std::string_view registered_folder, FileOperationKind kind,
                       const FileOperationItem& item) {
    // Every step acts relative to the folders the walks ended in, never through a path again.
    ProjectEntry source = TRY(open_in_project_folder(registered_folder, item.source));
    // A delete has no destination, so it ends before the target is opened.
    if (kind == FileOperationKind::Delete)
        return remove_tree_no_links(source.folder.get(), source.name);
    ProjectEntry target =
        TRY(open_new_entry_in_project_folder(registered_folder, item.destination.value_or("")));
    struct stat existing{};
    // Time has passed since the plan, and earlier items may have run, so the target is looked up
    // again. This gives a clear sentence; the move and the copy still refuse an existing target on
    // their own.
    if (::fstatat(target.folder.get(), target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return fail("The destination now exists. It was not overwritten.");
    // Only ENOENT means that the name is free. errno must be read before any other call can change
    // it.
    if (errno != ENOENT)
        return fail(last_os_error_text());
    if (kind == FileOperationKind::Move)
        return move_without_replace(source.folder.get(), source.name, target.folder.get(),
                                    target.name);
    return copy_tree_no_links(source.folder.get(), source.name, target.folder.get(), target.name);
}

}  // namespace

// Changes nothing on disk. The caller hands the token in the preview back to
// execute_file_operation_planned with the same request.
Result<FileOperationPreview> plan_file_operation(std::string_view registered_folder,
                                                 std::string_view project_id,
                                                 const FileOperationRequest& request,
                                                 const AiExclusionLoader& load_exclusions) {
    Plan plan = TRY(make_plan(registered_folder, project_id, request, load_exclusions));
    return plan.preview;
}

// Plans again from the current state and goes on only if the token matches the one given. Items
// then run in plan order, and the first failure stops the rest.
Result<FileOperationResult> execute_file_operation_planned(std::string_view registered_folder,
                                                           std::string_view project_id,
                                                           const FileOperationRequest& request,
                                                           std::string_view confirmation_token,
                                                           const AiExclusionLoader& load_exclusions,
                                                           const ExecutionSeams* seams) {
    Plan plan = TRY(make_plan(registered_folder, project_id, request, load_exclusions));
    // Compared before the first item runs, so a mismatch means that nothing has been changed.
    if (plan.preview.confirmation_token != confirmation_token)
        return fail(
            "The selected items or exclusion rules changed. Review the operation again before "
            "continuing.");
    FileOperationResult result;
    for (size_t i = 0; i < plan.preview.items.size(); ++i) {
        const FileOperationItem& item = plan.preview.items[i];
        // Runs after the token check and just before the item is carried out, so whatever it
        // changes on disk is met by the checks in carry_out, not by the plan.
        if (seams != nullptr && seams->before_item)
            seams->before_item(i);
        Result<void> done = carry_out(registered_folder, request.kind, item);
        if (!done) {
            // A failed item is reported inside the result, not as a failed call, so the caller
            // still learns which items were completed. If the third of five items fails, the text
            // says 2 item(s) completed and the last two are not tried.
            result.error = "Could not " + std::string(verb_of(request.kind)) + " " + item.source +
                           ": " + done.error() + ". " + std::to_string(result.completed.size()) +
                           " item(s) completed. Refresh the folder before retrying; a failed "
                           "folder operation may have partially completed.";
            return result;
        }
        // Added only after success, so the count in the error text leaves out the failed item.
        result.completed.push_back(item);
    }
    return result;
}

}  // namespace quillet
