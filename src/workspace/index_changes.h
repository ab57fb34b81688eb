// What the commits to the index's rows changed, for the search's in-memory tables: each commit
// that writes `files` or `file_contents` (an index pass's project, a clearing) or only reshapes
// the full-text indexes (a merge) is recorded with the index's fingerprint before and after it and
// the rows it may have changed. The search brings its tables from one fingerprint to the next by
// reading only those rows. A commit that is not recorded (another writer, a removed source) leaves
// no path from the tables' fingerprint to the database's, and the tables are read again in full.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"

namespace quillet {

// What a commit that touches the rows the tables hold always changes: the structure records of
// the two full-text indexes (rewritten by every transaction that writes a name, a path or a
// text) and the number and row-id sum of the folder rows (a file that became a folder of the
// same name changes neither index). Commits of other data (settings, chats, the pass's
// statistics) leave it as it is, so the tables outlive them.
struct IndexFingerprint {
    std::string names_structure;
    std::string text_structure;
    int64_t folders = 0;
    int64_t folder_rowids = 0;
    bool operator==(const IndexFingerprint&) const = default;
};

// Reads the fingerprint in the caller's read transaction; the engine's message on failure.
Result<IndexFingerprint> read_index_fingerprint(sqlite::Connection& connection);

// Which rows of a project one commit may have changed.
enum class IndexChangeScope {
    Paths,         // the rows of `paths`: added, removed, rewritten or with new text
    WholeProject,  // any row of the project
    NoRows,        // no row at all: the full-text indexes were only merged
};

struct IndexChange {
    IndexFingerprint before;
    // Nullopt when another connection committed around this commit, so that the state after it
    // is not known: no path of changes leads through it.
    std::optional<IndexFingerprint> after;
    IndexChangeScope scope = IndexChangeScope::NoRows;
    std::string project_id;
    std::vector<std::string> paths;
};

// Paths one change lists at most; a commit that changed more rows of its project is recorded as
// changing the whole project.
inline constexpr size_t INDEX_CHANGE_PATHS = 4096;

// The state of a connection at the start of a commit that will be recorded: its fingerprint and
// its count of other connections' commits ("PRAGMA data_version").
struct IndexCommitStart {
    IndexFingerprint before;
    int64_t others = 0;
};

// Reads the start of a recorded commit. Call inside the commit's transaction once it holds the
// write lock (BEGIN IMMEDIATE), before it writes. Fails with the engine's message.
Result<IndexCommitStart> begin_index_commit(sqlite::Connection& connection);

// The fingerprint after the commit that began at `start`, read on the same connection right
// after it; nullopt when another connection committed in between (or the reads failed), so the
// state it reads is not that commit's alone.
std::optional<IndexFingerprint> index_after_commit(sqlite::Connection& connection,
                                                   const IndexCommitStart& start);

// The recorded changes, oldest first, kept within ENTRIES changes and PATHS paths (the oldest go
// first). Not locked itself: its owner's lock guards it (the kept search tables' search lock).
class IndexChangeLog {
public:
    static constexpr size_t ENTRIES = 512;
    static constexpr size_t PATHS = 4 * INDEX_CHANGE_PATHS;

    void record(IndexChange change);

    // The changes that lead from `from` to `to`, in commit order; nullopt when no unbroken run of
    // recorded changes does. Empty when the two are equal.
    std::optional<std::vector<IndexChange>> between(const IndexFingerprint& from,
                                                    const IndexFingerprint& to) const;

private:
    std::deque<IndexChange> m_changes;
    size_t m_paths = 0;
};

}  // namespace quillet
