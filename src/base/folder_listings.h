// The names of folders as they were last listed, kept for as long as each folder's metadata shows
// that no entry was added, removed or renamed in it since. A folder's change time moves whenever
// its entries do and cannot be set by anyone, so a folder read again with the same device, inode,
// change time and modification time still holds the names it held. A listing is kept only when
// the folder's last change was at least LISTING_SETTLE_SECONDS older than the listing: a change
// made within the same clock tick as the one before it would otherwise go unseen.
//
// Only file systems that keep those times for folders on the machine itself are trusted
// (listing_trusted_file_system); anything else is listed every time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillet {

// How much older than its listing a folder's last change must be for the listing to be kept.
// Covers the coarsest folder times of a trusted file system with room to spare.
inline constexpr int64_t LISTING_SETTLE_SECONDS = 2;
// The cache's share of memory: names beyond it are not kept, and their folders are listed.
inline constexpr size_t LISTING_CACHE_BYTES = 32 * 1024 * 1024;

// Whether the file system holding the open descriptor `fd` keeps folder times that follow every
// change of their entries (local disk and memory file systems). False when it cannot be told.
bool listing_trusted_file_system(int fd);

// The names of one folder, in listing order, each ended by a NUL. Iterate with for_each_name.
class FolderNames {
public:
    void add(std::string_view name) {
        m_text.append(name);
        m_text.push_back('\0');
    }
    template <typename Visit>
    void for_each_name(Visit&& visit) const {
        size_t start = 0;
        while (start < m_text.size()) {
            size_t end = m_text.find('\0', start);
            visit(std::string_view(m_text).substr(start, end - start));
            start = end + 1;
        }
    }
    size_t bytes() const { return m_text.size(); }
    // Takes a copy of `other`'s names into the room this one already has.
    void assign(const FolderNames& other) { m_text.assign(other.m_text); }

private:
    std::string m_text;
};

// The real-time clock (CLOCK_REALTIME), which folder times are taken from.
timespec real_time_now();

// Not thread-safe: its owner serialises every use.
class FolderListingCache {
public:
    using Clock = std::function<timespec()>;

    explicit FolderListingCache(size_t byte_limit = LISTING_CACHE_BYTES,
                                Clock clock = real_time_now)
        : m_byte_limit(byte_limit), m_clock(std::move(clock)) {}

    // The time to read just before a folder is listed, and to hand to remember.
    timespec now() const { return m_clock(); }

    // The names kept for the folder whose metadata (read with lstat, before it was opened) is
    // `folder`, or nullptr when none are kept or the folder changed since. A folder found is
    // marked as seen in the current round.
    const FolderNames* find(const struct stat& folder);
    // How many finds have returned kept names.
    uint64_t reused() const { return m_reused; }

    // Keeps a copy of `names`, listed at `listed_at` (the real-time clock read before the listing
    // began), for the folder whose metadata was read before the listing; a listing kept for the
    // folder before is overwritten in place. Refused, and any older listing of the folder
    // dropped, when the folder changed within LISTING_SETTLE_SECONDS of the listing or the names
    // would pass the byte limit.
    void remember(const struct stat& folder, const timespec& listed_at, const FolderNames& names);

    // Begins a new round of finds and remembers; end_round(true) then drops every folder not
    // found or remembered since, so folders that vanished do not hold memory.
    void begin_round() { ++m_round; }
    void end_round(bool drop_unseen);

    size_t folders() const { return m_entries.size(); }
    size_t bytes() const { return m_bytes; }

private:
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept {
            return std::hash<uint64_t>()(static_cast<uint64_t>(key.inode) * 0x9E3779B97F4A7C15u ^
                                         static_cast<uint64_t>(key.device));
        }
    };
    struct Entry {
        timespec changed;
        timespec modified;
        uint64_t round;
        FolderNames names;
    };

    void drop(std::unordered_map<Key, Entry, KeyHash>::iterator found);

    size_t m_byte_limit;
    Clock m_clock;
    size_t m_bytes = 0;
    uint64_t m_reused = 0;
    uint64_t m_round = 0;
    std::unordered_map<Key, Entry, KeyHash> m_entries;
};

}  // namespace quillet
