// Walking a project folder through folder descriptors (openat), so no path is resolved twice and
// no link is ever followed on the way down.
#include "indexing/index_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_set>

#include "base/fs.h"
#include "base/fs_dir.h"
#include "base/fs_read.h"
#include "base/os_error.h"
#include "base/text.h"
#include "indexing/ignore_stack.h"
#include "indexing/index_seams.h"
#include "workspace/atomic_write.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// A .gitignore larger than this is not a rule file anyone wrote by hand; it is refused.
constexpr size_t GITIGNORE_LIMIT = 1024 * 1024;

std::string modified_text(const struct stat& metadata) {
    if (metadata.st_mtim.tv_sec < 0)
        return "0";
    __extension__ unsigned __int128 nanos =
        static_cast<unsigned __int128>(metadata.st_mtim.tv_sec) * 1'000'000'000u +
        static_cast<uint64_t>(metadata.st_mtim.tv_nsec);
    return std::to_string(static_cast<uint64_t>(nanos));
}

void fill_metadata(WalkEntry& entry, const struct stat& metadata) {
    entry.link = S_ISLNK(metadata.st_mode);
    entry.directory = S_ISDIR(metadata.st_mode);
    entry.size = entry.directory ? 0 : static_cast<uint64_t>(metadata.st_size);
    entry.modified = modified_text(metadata);
}

bool storable_name(std::string_view name) {
    return name.find('\\') == std::string_view::npos && is_valid_utf8(name);
}

// Reads one folder's .gitignore (relative folder `folder`) into a case-sensitive rule set.
Result<std::optional<IgnoreRules>> load_gitignore(const std::string& root,
                                                  const std::string& folder) {
    std::string location = join_location(join_location(root, folder), ".gitignore");
    ReadResult<std::string> read = read_regular_file_at(AT_FDCWD, location, GITIGNORE_LIMIT);
    if (!read) {
        const ReadFailure& failure = read.error();
        switch (failure.refusal) {
            // Missing, a link, a folder or another special file of that name: no rules here.
            case ReadRefusal::NotFound:
            case ReadRefusal::Link:
            case ReadRefusal::NotRegular:
            case ReadRefusal::BecameLink:
            case ReadRefusal::Replaced:
                return std::optional<IgnoreRules>();
            case ReadRefusal::TooLarge:
            case ReadRefusal::GrewBeyondLimit:
                return fail(display_path(location) + " is too large to read as ignore rules.");
            case ReadRefusal::CannotInspect:
            case ReadRefusal::CannotRead:
                if (failure.error == ENOENT || failure.error == ENOTDIR ||
                    failure.error == EISDIR || failure.error == ELOOP)
                    return std::optional<IgnoreRules>();
                break;
        }
        return fail("Cannot read " + display_path(location) + ": " + failure.system_text());
    }
    std::string text = std::move(*read);
    IgnoreRulesBuilder rules(folder, LetterCase::Sensitive);
    // A line git would not understand is passed over, as git passes it over.
    (void)rules.add_text(text, ".gitignore");
    auto built = TRY(std::move(rules).build());
    if (built.empty())
        return std::optional<IgnoreRules>();
    return std::optional<IgnoreRules>(std::move(built));
}

// Opens the folder `name` of the open folder `parent` without following a link. A folder whose
// names are kept only needs a descriptor to look its entries up through, not one to list with.
UniqueFd open_folder_at(int parent, const char* name, bool listing) {
    int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | (listing ? O_RDONLY : O_PATH);
    return UniqueFd(::openat(parent, name, flags));
}

class Walker {
public:
    Walker(const std::string& root, GitignoreRules gitignore, const WalkFilter& filter,
           const WalkVisitor& visitor, uint64_t& skipped_names, WalkListings* listings)
        : m_root(root),
          m_filter(filter),
          m_visitor(visitor),
          m_skipped(skipped_names),
          m_listings(listings) {
        if (gitignore == GitignoreRules::Followed)
            m_ignore.emplace(
                [this](const std::string& folder) { return load_gitignore(m_root, folder); });
    }

    Result<void> run() {
        TRY(index_checkpoint(IndexCheckpoint::ListFolder, m_root));
        UniqueFd root(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root.valid())
            return fail("Cannot read folder " + display_path(m_root) + ": " + last_os_error_text());
        struct stat metadata{};
        if (::fstat(root.get(), &metadata) != 0)
            return fail("Cannot read metadata of " + display_path(m_root) + ": " +
                        last_os_error_text());
        WalkEntry entry;
        entry.location = m_root;
        fill_metadata(entry, metadata);
        TRY(m_visitor(entry));
        // Listings are kept for the root's own file system only, and only when it is one whose
        // folder times can be trusted; a file system mounted inside is listed every time.
        if (m_listings != nullptr && listing_trusted_file_system(root.get()))
            m_device = metadata.st_dev;
        else
            m_listings = nullptr;
        return walk_folder(std::move(root), entry, metadata, kept_names(metadata));
    }

private:
    // The names kept for a folder with this metadata, when they may be used.
    const FolderNames* kept_names(const struct stat& metadata) const {
        if (m_listings == nullptr || !m_listings->reuse || metadata.st_dev != m_device)
            return nullptr;
        return m_listings->cache.find(metadata);
    }

    // Lists the open folder into `names`; with listings kept, the listing is kept too.
    Result<UniqueFd> list_folder(UniqueFd folder_fd, const WalkEntry& folder,
                                 const struct stat& metadata, FolderNames& names) {
        timespec listed_at = m_listings != nullptr ? m_listings->cache.now() : timespec{};
        Result<DirectoryStream> listing = DirectoryStream::adopt(std::move(folder_fd));
        if (!listing)
            return fail("Cannot read folder " + display_path(folder.location) + ": " +
                        listing.error());
        DirectoryStream& dir = *listing;
        for (;;) {
            Result<const char*> item = dir.next();
            if (!item)
                return fail("Cannot read folder " + display_path(folder.location) + ": " +
                            item.error());
            if (*item == nullptr)
                break;
            std::string_view name(*item);
            // Temporary files of our own writes, live or left by a crash, are never indexed.
            if (!is_own_temporary_name(name))
                names.add(name);
        }
        if (m_listings != nullptr && metadata.st_dev == m_device)
            m_listings->cache.remember(metadata, listed_at, names);
        return std::move(dir).release();
    }

    // Walks the entries of the open folder `folder_fd`, whose metadata (read before it was
    // opened) is `metadata`: from `kept` when its names are kept, else from a listing.
    Result<void> walk_folder(UniqueFd folder_fd, const WalkEntry& folder,
                             const struct stat& metadata, const FolderNames* kept) {
        if (folder.depth > 0)
            TRY(index_checkpoint(IndexCheckpoint::ListFolder, folder.location));
        FolderNames names;
        // Kept names are copied: the cache may change while the folder's entries are walked.
        if (kept != nullptr)
            names.assign(*kept);
        else
            folder_fd = TRY(list_folder(std::move(folder_fd), folder, metadata, names));
        const int dir_fd = folder_fd.get();
        // The whole listing first: it tells whether the folder has a .gitignore, so folders
        // without one cost no extra system call.
        names.for_each_name([&](std::string_view name) {
            if (name == ".gitignore")
                m_gitignore_folders.insert(folder.path);
        });
        Result<void> walked;
        names.for_each_name([&](std::string_view name) {
            if (walked)
                walked = walk_entry(dir_fd, folder, name);
        });
        return walked;
    }

    Result<void> walk_entry(int dir_fd, const WalkEntry& folder, std::string_view name) {
        if (!storable_name(name)) {
            ++m_skipped;
            return {};
        }
        WalkEntry entry;
        entry.name = name;
        entry.path = folder.path.empty() ? entry.name : folder.path + "/" + entry.name;
        entry.location = folder.location + "/" + entry.name;
        entry.depth = folder.depth + 1;
        struct stat metadata{};
        if (::fstatat(dir_fd, entry.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return {};  // removed since the listing; the next pass agrees
            return fail("Cannot read metadata of " + display_path(entry.location) + ": " +
                        last_os_error_text());
        }
        fill_metadata(entry, metadata);
        // With no .gitignore listed so far, no folder above this entry has one.
        if (m_ignore && !m_gitignore_folders.empty()) {
            auto decided = TRY(m_ignore->decide(
                entry.path, entry.directory ? EntryKind::Folder : EntryKind::File));
            if (decided == IgnoreMatch::Ignore)
                return {};
        }
        if (!m_filter(entry))
            return {};
        TRY(m_visitor(entry));
        if (!entry.directory)
            return {};
        const FolderNames* kept = kept_names(metadata);
        UniqueFd child = open_folder_at(dir_fd, entry.name.c_str(), kept == nullptr);
        if (!child.valid())
            return fail("Cannot read folder " + display_path(entry.location) + ": " +
                        last_os_error_text());
        return walk_folder(std::move(child), entry, metadata, kept);
    }

    const std::string& m_root;
    const WalkFilter& m_filter;
    const WalkVisitor& m_visitor;
    uint64_t& m_skipped;
    WalkListings* m_listings;  // null when listings are not kept for this walk
    dev_t m_device = 0;        // the root's file system, the one whose listings are kept
    std::optional<IgnoreStack> m_ignore;
    std::unordered_set<std::string> m_gitignore_folders;  // listed folders holding a .gitignore
};

}  // namespace

Result<void> walk_project_folder(const std::string& root, GitignoreRules gitignore,
                                 const WalkFilter& filter, const WalkVisitor& visitor,
                                 uint64_t& skipped_names, WalkListings* listings) {
    Walker walker(root, gitignore, filter, visitor, skipped_names, listings);
    return walker.run();
}

bool index_walk_filter(const ExclusionMatcher& matcher, uint64_t& excluded,
                       const WalkEntry& entry) {
    if (entry.depth == 0)
        return true;
    ExclusionMatch answer =
        entry.directory
            ? match_path_or_ancestors(matcher.folder_rules, entry.path, EntryKind::Folder)
            : match_path(matcher.file_rules, entry.path, EntryKind::File);
    if (answer == ExclusionMatch::Exclude || entry.link) {
        ++excluded;
        return false;
    }
    return true;
}

}  // namespace quillet
