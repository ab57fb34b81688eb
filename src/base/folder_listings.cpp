// Folder listings kept while their folders are unchanged. See folder_listings.h.
#include "base/folder_listings.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <utility>

namespace quillet {

namespace {

// What one kept folder costs beyond its names: the table's node with its key and times, its
// bucket, and the allocator's own words around the node and around the names.
constexpr size_t ENTRY_OVERHEAD = 160;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether `changed` is at least LISTING_SETTLE_SECONDS before `listed_at`.
bool settled_before(const timespec& changed, const timespec& listed_at) {
    if (changed.tv_sec != listed_at.tv_sec - LISTING_SETTLE_SECONDS)
        return changed.tv_sec < listed_at.tv_sec - LISTING_SETTLE_SECONDS;
    return changed.tv_nsec <= listed_at.tv_nsec;
}

}  // namespace

timespec real_time_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool listing_trusted_file_system(int fd) {
    struct statfs about{};
    if (::fstatfs(fd, &about) != 0)
        return false;
    switch (static_cast<unsigned long>(about.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

const FolderNames* FolderListingCache::find(const struct stat& folder) {
    auto found = m_entries.find(Key{folder.st_dev, folder.st_ino});
    if (found == m_entries.end())
        return nullptr;
    Entry& entry = found->second;
    if (!same_time(entry.changed, folder.st_ctim) || !same_time(entry.modified, folder.st_mtim)) {
        drop(found);
        return nullptr;
    }
    entry.round = m_round;
    ++m_reused;
    return &entry.names;
}

void FolderListingCache::remember(const struct stat& folder, const timespec& listed_at,
                                  const FolderNames& names) {
    Key key{folder.st_dev, folder.st_ino};
    auto found = m_entries.find(key);
    size_t kept = found == m_entries.end() ? 0 : found->second.names.bytes() + ENTRY_OVERHEAD;
    size_t cost = names.bytes() + ENTRY_OVERHEAD;
    if (!settled_before(folder.st_ctim, listed_at) || cost > m_byte_limit - (m_bytes - kept)) {
        if (found != m_entries.end())
            drop(found);
        return;
    }
    m_bytes = m_bytes - kept + cost;
    if (found == m_entries.end())
        found = m_entries.emplace(key, Entry{}).first;
    // Overwritten in place: a folder listed again on every full pass reuses its own memory.
    Entry& entry = found->second;
    entry.changed = folder.st_ctim;
    entry.modified = folder.st_mtim;
    entry.round = m_round;
    entry.names.assign(names);
}

void FolderListingCache::end_round(bool drop_unseen) {
    if (!drop_unseen)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto current = it++;
        if (current->second.round != m_round)
            drop(current);
    }
}

void FolderListingCache::drop(std::unordered_map<Key, Entry, KeyHash>::iterator found) {
    m_bytes -= found->second.names.bytes() + ENTRY_OVERHEAD;
    m_entries.erase(found);
}

}  // namespace quillet
