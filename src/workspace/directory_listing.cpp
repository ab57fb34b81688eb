// Directory listing: enumerate one folder with readdir, read each entry's metadata with
// AT_SYMLINK_NOFOLLOW, skip links, classify, then sort for display. See directory_listing.h.
#include "workspace/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/fs_dir.h"
#include "base/os_error.h"
#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/project_io.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// Gives the modification time in whole milliseconds since 1970. The nanosecond part is cut, not
// rounded: 5 s and 1,999,999 ns give 5001. A time before 1970 becomes 0, so the result is never
// negative.
int64_t modified_millis(const struct stat& metadata) {
    if (metadata.st_mtim.tv_sec < 0)
        return 0;
    return static_cast<int64_t>(metadata.st_mtim.tv_sec) * 1000 +
           static_cast<int64_t>(metadata.st_mtim.tv_nsec / 1'000'000);
}

}  // namespace

Result<std::vector<DirectoryEntry>> list_project_folder(std::string_view registered_folder,
                                                        std::string_view path,
                                                        const AiExclusionLoader& load_exclusions) {
    // The walk yields an open parent folder and the last name inside it, which the open below
    // needs. The normalised text serves a different purpose: it is the prefix of the entry paths.
    ProjectEntry folder = TRY(open_in_project_folder(registered_folder, path));
    std::string relative = TRY(normalize_project_relative_path(path, EmptyPath::Allowed));
    // Kept as a result instead of being unwrapped with TRY: when the rules cannot be loaded the
    // folder can still be browsed, and the loop marks each entry as excluded.
    Result<AiPathClassifier> classifier = load_exclusions();

    // Opened relative to the folder the walk ended in, so a name swapped for a link since the
    // walk is refused rather than followed.
    UniqueFd folder_fd(::openat(folder.folder.get(), folder.name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd.valid())
        return fail(last_os_error_text());
    DirectoryStream dir = TRY(DirectoryStream::adopt(std::move(folder_fd)));

    struct Listed {
        DirectoryEntry entry;
        std::string sort_key;
    };
    std::vector<Listed> listed;
    // A null name ends the loop, while a read error returns at once, so a partly read folder is
    // never shown as complete.
    while (const char* name = TRY(dir.next())) {
        std::string_view raw_name = name;
        // Temporary files of our own writes, live or left by a crash, are not project entries.
        if (is_own_temporary_name(raw_name))
            continue;
        struct stat metadata{};
        // An entry deleted between the read of its name and this call fails the whole listing.
        if (::fstatat(dir.fd(), name, &metadata, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(last_os_error_text());
        if (S_ISLNK(metadata.st_mode))
            continue;

        DirectoryEntry entry;
        entry.name = display_path(raw_name);
        // "Docs" and "a.txt" give "Docs/a.txt"; in the project folder itself the name stands
        // alone, without a leading slash.
        entry.path = relative.empty() ? entry.name : relative + "/" + entry.name;
        entry.directory = S_ISDIR(metadata.st_mode);
        entry.size = static_cast<uint64_t>(metadata.st_size);
        entry.modified_at = modified_millis(metadata);
        if (!classifier) {
            entry.ai_exclusion_reason = std::string(AI_EXCLUSION_UNCHECKED) + classifier.error();
        } else {
            Result<std::optional<std::string>> reason = (*classifier)(entry.path, entry.directory);
            if (!reason)
                entry.ai_exclusion_reason = std::string(AI_EXCLUSION_UNCHECKED) + reason.error();
            else
                entry.ai_exclusion_reason = *reason;
        }
        entry.ai_excluded = entry.ai_exclusion_reason.has_value();

        // Tested before the entry is added, so exactly 20,000 entries pass and the next one fails.
        // Links and our own temporary files were skipped above and do not count.
        if (listed.size() == MAX_LISTED_ENTRIES)
            return fail("This folder has more than 20,000 entries. Open it in the file manager.");
        // Computed once per entry, so the sort does not lower-case names at each comparison, and
        // taken before the entry is moved from on the next line.
        std::string key = unicode_lower(entry.name);
        listed.push_back({std::move(entry), std::move(key)});
    }

    // Names that differ only in case, such as "Readme" and "README", have equal keys and keep the
    // order in which the folder returned them.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.entry.directory != b.entry.directory)
            return a.entry.directory;
        return a.sort_key < b.sort_key;
    });
    std::vector<DirectoryEntry> entries;
    entries.reserve(listed.size());
    for (Listed& item : listed)
        entries.push_back(std::move(item.entry));
    return entries;
}

}  // namespace quillet
