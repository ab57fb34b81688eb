// Upkeep of the index's storage. See index_upkeep.h.
#include "indexing/index_upkeep.h"

#include <string>
#include <string_view>

#include "base/process_memory.h"
#include "indexing/index_seams.h"
#include "indexing/search.h"
#include "workspace/index_changes.h"
#include "workspace/workspace_db.h"

namespace quillet {

namespace {

// One full-text index and the content table it follows.
struct FullTextIndex {
    std::string_view name;
    std::string_view content_table;
};

constexpr FullTextIndex FILE_TEXT{"file_text", "file_contents"};
constexpr FullTextIndex FILE_NAMES{"file_names", "files"};

// True when `deleted` rows are a quarter or more of the `rows` left: below that the merges the
// index makes on its own as rows arrive keep it within a small factor of a fresh one.
bool worth_merging(uint64_t deleted, int64_t rows) {
    return deleted > 0 && deleted * 4 >= static_cast<uint64_t>(rows < 0 ? 0 : rows);
}

// `PRAGMA auto_vacuum` of a file that frees pages on request.
constexpr int64_t AUTO_VACUUM_INCREMENTAL = 2;

// Steps after which a merge gives up (a bound that only a fault could reach: each step writes
// INDEX_MERGE_STEP_PAGES pages).
constexpr int MAX_MERGE_STEPS = 100'000;

// Merges every segment of the index into one, in steps: a negative page count asks the index to
// merge segments of any level, and a step that changes nothing means the merge is done. Each step
// is its own commit, recorded as a change of no rows (it rewrites the index's structure, not a
// row), so that a search between two steps finds the path from its tables to the index it reads
// and keeps them.
Result<void> merge_segments(sqlite::Connection& connection, const FullTextIndex& index,
                            WorkspaceState& workspace) {
    std::string step = "INSERT INTO " + std::string(index.name) + "(" + std::string(index.name) +
                       ", rank) VALUES('merge', " + std::to_string(-INDEX_MERGE_STEP_PAGES) + ")";
    for (int done = 0; done < MAX_MERGE_STEPS; ++done) {
        IndexChange change;
        change.scope = IndexChangeScope::NoRows;
        bool merged = false;
        {
            auto write =
                TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Immediate));
            IndexCommitStart start = TRY(begin_index_commit(connection));
            int64_t before = TRY(connection.query_int64("SELECT total_changes()"));
            TRY(connection.execute(step));
            int64_t after = TRY(connection.query_int64("SELECT total_changes()"));
            TRY(write.commit());
            // The step's own statement counts as one change.
            merged = after - before > 1;
            change.before = std::move(start.before);
            change.after = index_after_commit(connection, start);
        }
        record_index_change(workspace, std::move(change));
        TRY(index_checkpoint(IndexCheckpoint::MergeStep, index.name));
        if (!merged)
            return {};
    }
    return {};
}

// Merges the index when its deleted rows call for it.
Result<void> tidy_if_needed(sqlite::Connection& connection, const FullTextIndex& index,
                            uint64_t& deleted, WorkspaceState& workspace) {
    int64_t rows =
        TRY(connection.query_int64("SELECT COUNT(*) FROM " + std::string(index.content_table)));
    if (!worth_merging(deleted, rows))
        return {};
    TRY(merge_segments(connection, index, workspace));
    deleted = 0;
    return {};
}

// Hands free pages back to the file system once they are a tenth or more of the file, in steps,
// so a full re-index (which writes every row anew before the old ones go) leaves a file near
// the size of a fresh index. Only files created with incremental vacuuming keep the page map
// this needs; an older file keeps its free pages for the next pass to reuse.
Result<void> reclaim_free_pages(sqlite::Connection& connection) {
    if (TRY(connection.query_int64("PRAGMA auto_vacuum")) != AUTO_VACUUM_INCREMENTAL)
        return {};
    int64_t pages = TRY(connection.query_int64("PRAGMA page_count"));
    int64_t free_pages = TRY(connection.query_int64("PRAGMA freelist_count"));
    if (free_pages == 0 || free_pages * 10 < pages)
        return {};
    std::string step = "PRAGMA incremental_vacuum(" + std::to_string(INDEX_MERGE_STEP_PAGES) + ")";
    for (int64_t left = free_pages; left > 0; left -= INDEX_MERGE_STEP_PAGES)
        TRY(connection.execute(step));
    return {};
}

Result<void> tidy_storage(WorkspaceState& workspace) {
    IndexGarbage& garbage = workspace.index_garbage;
    auto connection = TRY(open_secondary_connection(workspace.data_folder()));
    if (garbage.text_rows > 0 || garbage.name_rows > 0) {
        TRY(tidy_if_needed(connection, FILE_TEXT, garbage.text_rows, workspace));
        TRY(tidy_if_needed(connection, FILE_NAMES, garbage.name_rows, workspace));
    }
    TRY(reclaim_free_pages(connection));
    return truncate_write_ahead_log(workspace);
}

}  // namespace

Result<void> tidy_index_storage(WorkspaceState& workspace) {
    Result<void> tidied = tidy_storage(workspace);
    // Last, once the merges' buffers and the connection's page cache are free as well as the
    // pass's (walked entries, file texts, statement caches).
    release_free_memory();
    return tidied;
}

}  // namespace quillet
