// Walking a project folder with openat/fdopendir, so no path is resolved twice and no link is
// ever followed on the way down.
#include "indexing/index_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_set>
#include <vector>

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

class Walker {
public:
    Walker(const std::string& root, GitignoreRules gitignore, const WalkFilter& filter,
           const WalkVisitor& visitor, uint64_t& skipped_names)
        : m_root(root), m_filter(filter), m_visitor(visitor), m_skipped(skipped_names) {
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
        return walk_folder(std::move(root), entry);
    }

private:
    Result<void> walk_folder(UniqueFd folder_fd, const WalkEntry& folder) {
        if (folder.depth > 0)
            TRY(index_checkpoint(IndexCheckpoint::ListFolder, folder.location));
        Result<DirectoryStream> listing = DirectoryStream::adopt(std::move(folder_fd));
        if (!listing)
            return fail("Cannot read folder " + display_path(folder.location) + ": " +
                        listing.error());
        DirectoryStream& dir = *listing;
        const int dir_fd = dir.fd();
        // The whole listing first: it tells whether the folder has a .gitignore, so folders
        // without one cost no extra system call.
        std::vector<std::string> names;
        for (;;) {
            Result<const char*> item = dir.next();
            if (!item)
                return fail("Cannot read folder " + display_path(folder.location) + ": " +
                            item.error());
            if (*item == nullptr)
                break;
            std::string_view name(*item);
            // Temporary files of our own writes, live or left by a crash, are never indexed.
            if (is_own_temporary_name(name))
                continue;
            if (name == ".gitignore")
                m_gitignore_folders.insert(folder.path);
            names.emplace_back(name);
        }
        for (auto& name : names) {
            if (!storable_name(name)) {
                ++m_skipped;
                continue;
            }
            WalkEntry entry;
            entry.path = folder.path.empty() ? name : folder.path + "/" + name;
            entry.location = folder.location + "/" + name;
            entry.depth = folder.depth + 1;
            struct stat metadata{};
            if (::fstatat(dir_fd, name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;  // removed since the listing; the next pass agrees
                return fail("Cannot read metadata of " + display_path(entry.location) + ": " +
                            last_os_error_text());
            }
            fill_metadata(entry, metadata);
            entry.name = std::move(name);
            // With no .gitignore listed so far, no folder above this entry has one.
            if (m_ignore && !m_gitignore_folders.empty()) {
                auto decided = TRY(m_ignore->decide(
                    entry.path, entry.directory ? EntryKind::Folder : EntryKind::File));
                if (decided == IgnoreMatch::Ignore)
                    continue;
            }
            if (!m_filter(entry))
                continue;
            TRY(m_visitor(entry));
            if (!entry.directory)
                continue;
            UniqueFd child(::openat(dir_fd, entry.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid())
                return fail("Cannot read folder " + display_path(entry.location) + ": " +
                            last_os_error_text());
            TRY(walk_folder(std::move(child), entry));
        }
        return {};
    }

    const std::string& m_root;
    const WalkFilter& m_filter;
    const WalkVisitor& m_visitor;
    uint64_t& m_skipped;
    std::optional<IgnoreStack> m_ignore;
    std::unordered_set<std::string> m_gitignore_folders;  // listed folders holding a .gitignore
};

}  // namespace

Result<void> walk_project_folder(const std::string& root, GitignoreRules gitignore,
                                 const WalkFilter& filter, const WalkVisitor& visitor,
                                 uint64_t& skipped_names) {
    Walker walker(root, gitignore, filter, visitor, skipped_names);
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
