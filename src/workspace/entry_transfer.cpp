// Copy, move and delete of project entries, relative to open folder descriptors so that no step
// follows a link. See entry_transfer.h.
#include "workspace/entry_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/fs.h"
#include "base/os_error.h"
#include "workspace/project_io.h"

namespace quillet {

namespace {

// O_NOFOLLOW together with O_DIRECTORY makes the open fail when the name is a link or not a
// folder, even if it was a folder when its metadata was read.
Result<UniqueFd> open_folder_at(int parent, const std::string& name) {
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return fail(last_os_error_text());
    return fd;
}

// Copies one entry and calls itself for each child of a folder. Both folders of a level stay open
// until its children are done, so every level of nesting holds two more descriptors.
Result<void> copy_at(int source_parent, const std::string& source_name, int target_parent,
                     const std::string& target_name) {
    struct stat metadata{};
    if (::fstatat(source_parent, source_name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(last_os_error_text());
    if (S_ISLNK(metadata.st_mode))
        return fail("Symbolic links and junctions are not followed.");
    if (S_ISDIR(metadata.st_mode)) {
        // Fails when the name already exists, so a copy never merges into an existing folder.
        if (::mkdirat(target_parent, target_name.c_str(), 0777) != 0)
            return fail(last_os_error_text());
        UniqueFd source = TRY(open_folder_at(source_parent, source_name));
        UniqueFd target = TRY(open_folder_at(target_parent, target_name));
        for (const std::string& child : TRY(list_folder_names(source.get())))
            TRY(copy_at(source.get(), child, target.get(), child));
        return {};
    }
    if (!S_ISREG(metadata.st_mode))
        return fail("Special files are not copied.");
    // The name may have been replaced since the metadata was read. O_NONBLOCK keeps the open from
    // waiting for a writer if it is now a FIFO, and the check below then looks at the opened file
    // itself, not at the name.
    UniqueFd source(::openat(source_parent, source_name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid())
        return fail(last_os_error_text());
    if (::fstat(source.get(), &metadata) != 0)
        return fail(last_os_error_text());
    if (!S_ISREG(metadata.st_mode))
        return fail("Special files are not copied.");
    // O_EXCL makes an existing target an error, so nothing is overwritten even if a file appeared
    // after the caller looked.
    UniqueFd target(::openat(target_parent, target_name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!target.valid())
        return fail(last_os_error_text());
    TRY(copy_file_content(source.get(), target.get()));
    if (::fsync(target.get()) != 0)
        return fail(last_os_error_text());
    // Closed by hand because the destructor could not report an error. The release gives up
    // ownership first, so the descriptor is not closed a second time.
    if (::close(target.release()) != 0)
        return fail(last_os_error_text());
    return {};
}

}  // namespace

Result<void> copy_tree_no_links(int source_folder, const std::string& source_name,
                                int target_folder, const std::string& target_name) {
    return copy_at(source_folder, source_name, target_folder, target_name);
}

Result<void> move_without_replace(int source_folder, const std::string& source_name,
                                  int target_folder, const std::string& target_name) {
    // The rename itself refuses an existing target, which leaves no gap between a check and the
    // move.
    TRY(rename_no_replace_at(source_folder, source_name, target_folder, target_name));
    // The folders may be O_PATH descriptors, which cannot be flushed; reopen each in place.
    for (int folder : {target_folder, source_folder}) {
        // The entry has already moved by now, so a folder that cannot be reopened or flushed does
        // not turn the move into a failure.
        UniqueFd opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened.valid())
            (void)::fsync(opened.get());
    }
    return {};
}

Result<void> remove_tree_no_links(int folder, const std::string& name) {
    return remove_tree_at(folder, name);
}

}  // namespace quillet
