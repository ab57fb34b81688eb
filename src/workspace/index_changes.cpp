// The record of changes to the index's rows. See index_changes.h.
#include "workspace/index_changes.h"

namespace quillet {

Result<IndexFingerprint> read_index_fingerprint(sqlite::Connection& connection) {
    IndexFingerprint fingerprint;
    // Row 10 of a full-text index's data table is its structure record.
    fingerprint.names_structure =
        TRY(connection.query_text("SELECT block FROM file_names_data WHERE id=10"))
            .value_or(std::string());
    fingerprint.text_structure =
        TRY(connection.query_text("SELECT block FROM file_text_data WHERE id=10"))
            .value_or(std::string());
    auto folders =
        TRY(connection.prepare("SELECT COUNT(*),SUM(rowid) FROM files WHERE directory=1"));
    if (TRY(folders.step())) {
        fingerprint.folders = folders.column_int64(0);
        fingerprint.folder_rowids = folders.column_int64(1);
    }
    return fingerprint;
}

Result<IndexCommitStart> begin_index_commit(sqlite::Connection& connection) {
    IndexCommitStart start;
    start.before = TRY(read_index_fingerprint(connection));
    start.others = TRY(connection.query_int64("PRAGMA data_version"));
    return start;
}

std::optional<IndexFingerprint> index_after_commit(sqlite::Connection& connection,
                                                   const IndexCommitStart& start) {
    // One read transaction, so the count and the fingerprint describe the same state; the
    // count moves only with other connections' commits, never with this one's.
    auto read = sqlite::Transaction::begin(connection, sqlite::TransactionMode::Deferred);
    if (!read)
        return std::nullopt;
    auto others = connection.query_int64("PRAGMA data_version");
    if (!others || *others != start.others)
        return std::nullopt;
    auto after = read_index_fingerprint(connection);
    if (!after || !read->commit())
        return std::nullopt;
    return std::move(*after);
}

void IndexChangeLog::record(IndexChange change) {
    m_paths += change.paths.size();
    m_changes.push_back(std::move(change));
    while (m_changes.size() > ENTRIES || (m_paths > PATHS && m_changes.size() > 1)) {
        m_paths -= m_changes.front().paths.size();
        m_changes.pop_front();
    }
}

std::optional<std::vector<IndexChange>> IndexChangeLog::between(const IndexFingerprint& from,
                                                                const IndexFingerprint& to) const {
    if (from == to)
        return std::vector<IndexChange>();
    // The latest change that ends at `to`, then back through changes that each end where the
    // next began, to one that begins at `from`.
    size_t end = m_changes.size();
    while (end > 0 && m_changes[end - 1].after != to)
        --end;
    if (end == 0)
        return std::nullopt;
    size_t first = end - 1;
    while (m_changes[first].before != from) {
        if (first == 0 || m_changes[first - 1].after != m_changes[first].before)
            return std::nullopt;
        --first;
    }
    return std::vector<IndexChange>(m_changes.begin() + static_cast<std::ptrdiff_t>(first),
                                    m_changes.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace quillet
