// The index pass, project by project. See index_pass.h.
#include "indexing/index_pass.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/json_codec.h"
#include "indexing/exclusion_rules.h"
#include "indexing/index_content.h"
#include "indexing/index_seams.h"
#include "indexing/index_statistics.h"
#include "indexing/index_walk.h"
#include "indexing/search.h"
#include "workspace/index_changes.h"
#include "workspace/project_paths.h"
#include "workspace/project_rows.h"
#include "workspace/workspace_db.h"

namespace quillet {

namespace {

// Set once on every pass connection.
constexpr std::string_view PASS_PRAGMAS =
    "PRAGMA foreign_keys=ON; PRAGMA temp_store=FILE; PRAGMA cache_size=-8192;";

// A project's staging table, created only when the project has something to write.
constexpr std::string_view STAGE_TABLE =
    "CREATE TEMP TABLE index_stage(path TEXT PRIMARY KEY,name TEXT,directory INTEGER,depth "
    "INTEGER,size INTEGER,modified TEXT,content_state INTEGER,content TEXT,changed INTEGER);";

constexpr std::string_view STAGE_INSERT =
    "INSERT INTO index_stage(path,name,directory,depth,size,modified,content_state,content,"
    "changed) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)";

constexpr std::string_view STORED_ROWS =
    "SELECT path,size,modified,directory,content_state FROM files WHERE project_id=?1";

constexpr std::string_view CONNECTED_PROJECT =
    "SELECT EXISTS(SELECT 1 FROM projects p JOIN sources s ON s.id=p.source_id WHERE p.id=?1 AND "
    "s.connected=1)";

constexpr std::string_view DELETE_CONTENTS =
    "DELETE FROM file_contents WHERE project_id=?1 AND (path NOT IN (SELECT path FROM "
    "index_stage) OR path IN (SELECT path FROM index_stage WHERE changed=1))";

constexpr std::string_view DELETE_FILES =
    "DELETE FROM files WHERE project_id=?1 AND path NOT IN (SELECT path FROM index_stage)";

constexpr std::string_view UPSERT_FILES =
    "INSERT INTO files(project_id,path,name,directory,depth,size,modified,content_state) SELECT "
    "?1,path,name,directory,depth,size,modified,content_state FROM index_stage WHERE 1 ON "
    "CONFLICT(project_id,path) DO UPDATE SET name=excluded.name,directory=excluded.directory,"
    "depth=excluded.depth,size=excluded.size,modified=excluded.modified,content_state=excluded."
    "content_state WHERE files.name<>excluded.name OR files.directory<>excluded.directory OR "
    "files.depth<>excluded.depth OR files.size<>excluded.size OR files.modified<>excluded."
    "modified OR files.content_state<>excluded.content_state";

constexpr std::string_view INSERT_CONTENTS =
    "INSERT INTO file_contents(project_id,path,content) SELECT ?1,path,content FROM index_stage "
    "WHERE changed=1 AND content<>''";

constexpr std::string_view UPSERT_STATS =
    "INSERT INTO project_indexes(project_id,settings_hash,json) VALUES(?1,?2,?3) ON "
    "CONFLICT(project_id) DO UPDATE SET settings_hash=excluded.settings_hash,json=excluded.json";

// One row of index_stage.
struct StagedEntry {
    std::string path;
    std::string name;
    bool directory = false;
    uint32_t depth = 0;
    uint64_t size = 0;
    std::string modified;
    ContentState content_state = ContentState::None;
    std::string content;
    bool changed = false;
};

// Writes the batch into index_stage and empties it. Runs inside the batch's transaction on
// the pass connection; only the connection's temporary database is written.
Result<void> stage_index_entries(sqlite::Connection& connection, std::vector<StagedEntry>& batch) {
    for (auto& entry : batch) {
        // The cached statement; each use binds afresh and is reset when the handle goes.
        auto insert = TRY(connection.prepare(STAGE_INSERT));
        TRY(insert.bind(1, entry.path));
        TRY(insert.bind(2, entry.name));
        TRY(insert.bind(3, int64_t{entry.directory ? 1 : 0}));
        TRY(insert.bind(4, int64_t{entry.depth}));
        TRY(insert.bind(5, static_cast<int64_t>(entry.size)));
        TRY(insert.bind(6, entry.modified));
        TRY(insert.bind(7, static_cast<int64_t>(entry.content_state)));
        TRY(insert.bind(8, entry.content));
        TRY(insert.bind(9, int64_t{entry.changed ? 1 : 0}));
        TRY(insert.run());
    }
    batch.clear();
    return {};
}

Result<bool> project_in_connected_source(sqlite::Connection& connection,
                                         std::string_view project_id) {
    return TRY(connection.query_int64(CONNECTED_PROJECT, project_id)) != 0;
}

struct StoredRow {
    uint64_t size = 0;
    std::string modified;
    bool directory = false;
    ContentState content_state = ContentState::None;
    bool seen_unchanged = false;  // walked again this pass with the same size, time and kind
};

// Hashes paths for the stored-row map; lookups by string_view allocate nothing.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

using StoredRows = std::unordered_map<std::string, StoredRow, PathHash, std::equal_to<>>;

// Every stored row of the project, read once per pass instead of once per walked entry. The
// index lock keeps other writers of the project's rows out until the pass ends. Fails with the
// engine's message.
Result<StoredRows> load_stored_rows(sqlite::Connection& connection, std::string_view project_id) {
    StoredRows rows;
    auto statement = TRY(connection.prepare(STORED_ROWS));
    TRY(statement.bind_all(project_id));
    while (TRY(statement.step())) {
        rows.emplace(statement.column_text(0),
                     StoredRow{
                         .size = static_cast<uint64_t>(statement.column_int64(1)),
                         .modified = statement.column_text(2),
                         .directory = statement.column_int64(3) != 0,
                         .content_state = static_cast<ContentState>(statement.column_int64(4)),
                     });
    }
    return rows;
}

// Stages the rows of entries walked again unchanged. Such an entry's staged row equals its
// stored one: the same path, so the same name and depth; the same size, time and kind; the
// stored content state; and the display name for the project folder. Entries whose rows
// vanished from disk are left out, as the walk never reported them.
Result<void> stage_unchanged_rows(sqlite::Connection& connection, const StoredRows& stored,
                                  const std::string& display_name) {
    std::vector<StagedEntry> batch;
    batch.reserve(INDEX_STAGE_BATCH);
    for (const auto& [path, row] : stored) {
        if (!row.seen_unchanged)
            continue;
        size_t slash = path.rfind('/');
        batch.push_back(StagedEntry{
            .path = path,
            .name = path.empty()                 ? display_name
                    : slash == std::string::npos ? path
                                                 : path.substr(slash + 1),
            .directory = row.directory,
            .depth = path.empty()
                         ? 0
                         : static_cast<uint32_t>(std::count(path.begin(), path.end(), '/') + 1),
            .size = row.size,
            .modified = row.modified,
            .content_state = row.content_state,
        });
        if (batch.size() >= INDEX_STAGE_BATCH)
            TRY(stage_index_entries(connection, batch));
    }
    return stage_index_entries(connection, batch);
}

void count_content(ProjectIndexStats& stats, ContentState state) {
    stats.files += 1;
    switch (state) {
        case ContentState::Whole:
            stats.content_files += 1;
            break;
        case ContentState::Prefix:
            stats.content_files += 1;
            stats.truncated_files += 1;
            break;
        case ContentState::None:
            stats.skipped_files += 1;
            break;
    }
}

// True when the project's stored index already says everything the walk found: no walked entry
// is changed or new, every stored row was walked again (so none vanished), and the project
// folder's row still carries the display name (the only name that can change without a change
// on disk). Such a project's commit would change nothing but its statistics record. The index
// lock keeps every other writer of the project's rows out, so the rows read here are still the
// stored ones when the record is written.
Result<bool> nothing_to_write(sqlite::Connection& connection, std::string_view project_id,
                              std::string_view display_name, uint64_t changed_entries,
                              uint64_t stored_entries, uint64_t stored_rows) {
    if (changed_entries > 0 || stored_entries != stored_rows)
        return false;
    auto root_name = TRY(connection.query_text(
        "SELECT name FROM files WHERE project_id=?1 AND path=''", project_id));
    return root_name && *root_name == display_name;
}

uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The pass's own connection to the database file, opened for the first project that needs it
// and kept for the next ones, so the schema is read once per pass and not once per project. A
// project that stages entries starts from a new, empty index_stage; a project with nothing to
// write never creates one. After a project fails the connection is closed, so the next project
// starts on a fresh one, as if the pass had just begun.
class PassConnection {
public:
    explicit PassConnection(std::string database_path) : m_path(std::move(database_path)) {}

    // The connection, for a new project. Fails with the engine's message.
    Result<sqlite::Connection*> for_project() {
        if (!m_connection) {
            auto opened = TRY(sqlite::Connection::open(m_path, sqlite::OpenMode::ReadWriteCreate));
            TRY(opened.set_busy_timeout(WORKSPACE_BUSY_TIMEOUT_MS));
            TRY(opened.execute(WORKSPACE_SYNC_PRAGMA));
            TRY(opened.execute(PASS_PRAGMAS));
            m_connection.emplace(std::move(opened));
            m_stage_exists = false;
        }
        m_stage_ready = false;
        return &*m_connection;
    }

    // Makes sure the current project has its own empty index_stage. Fails with the engine's
    // message.
    Result<void> prepare_stage() {
        if (m_stage_ready)
            return {};
        if (m_stage_exists)
            TRY(m_connection->execute("DROP TABLE temp.index_stage"));
        m_stage_exists = false;
        TRY(m_connection->execute(STAGE_TABLE));
        m_stage_exists = m_stage_ready = true;
        return {};
    }

    void close() { m_connection.reset(); }

private:
    std::string m_path;
    std::optional<sqlite::Connection> m_connection;
    bool m_stage_exists = false;  // an index_stage of an earlier project is still there
    bool m_stage_ready = false;   // the current project's index_stage exists
};

// Rows a project's commit deleted, for the index upkeep.
struct DeletedRows {
    uint64_t text_rows = 0;
    uint64_t name_rows = 0;
};

// What one project's walk came to: committed (with the rows its commit deleted and the record
// of what it changed), or found as stored, with the statistics record that still has to be
// written.
struct ProjectOutcome {
    DeletedRows deleted;
    std::optional<IndexChange> change;
    std::optional<ProjectIndexStats> unchanged;
};

// The paths of the rows a project's commit may change: every new entry, added as it is staged,
// and every stored row not walked again unchanged (vanished, or changed), added after the commit.
// Past INDEX_CHANGE_PATHS the commit counts as changing the whole project, and no more paths are
// kept.
class ChangedPaths {
public:
    void add(const std::string& path) {
        if (m_whole)
            return;
        if (m_paths.size() >= INDEX_CHANGE_PATHS) {
            m_whole = true;
            m_paths = {};
            return;
        }
        m_paths.push_back(path);
    }

    IndexChange change(const std::string& project_id) && {
        IndexChange change;
        change.project_id = project_id;
        change.scope = m_whole ? IndexChangeScope::WholeProject : IndexChangeScope::Paths;
        change.paths = std::move(m_paths);
        return change;
    }

private:
    std::vector<std::string> m_paths;
    bool m_whole = false;
};

// Everything of one project between the progress message and the commit. Returns the
// project's outcome, or its failure text. `matcher` holds the exclusion rules compiled for the
// pass (rooted at "."; the walk asks them with paths relative to the project folder, so the
// answers are those of rules rooted there), or their compile error. `mark_running` writes the
// project's running record; it is called once, before the first file is read or anything of
// the project is written, so a project found as stored is never marked running.
Result<ProjectOutcome> index_project(
    PassConnection& pass_connection, const Project& project, const std::string& display_name,
    IndexForce force, const IndexSettings& settings, const Result<ExclusionMatcher>& matcher,
    const std::string& fingerprint, const std::function<Result<void>()>& mark_running,
    FolderListingCache& listings, std::chrono::steady_clock::time_point start) {
    if (!project.available)
        return fail(std::string(PROJECT_UNAVAILABLE));
    std::string root = TRY(resolve_in_project_folder(project.path, ""));
    if (!matcher)
        return fail(matcher.error());

    sqlite::Connection& connection = *TRY(pass_connection.for_project());
    TRY(index_checkpoint(IndexCheckpoint::PassConnection, project.id));

    auto stored_hash = TRY(connection.query_text(
        "SELECT settings_hash FROM project_indexes WHERE project_id=?1", project.id));
    bool full = force == IndexForce::Full || !stored_hash || *stored_hash != fingerprint;

    ProjectIndexStats stats{
        .project_id = project.id,
        .project_name = display_name,
        .status = std::string(INDEX_STATUS_INDEXED),
    };
    std::vector<StagedEntry> batch;
    batch.reserve(INDEX_STAGE_BATCH);
    std::vector<WalkEntry> walked;
    walked.reserve(INDEX_STAGE_BATCH);
    uint64_t excluded = 0;
    uint64_t changed_entries = 0;  // staged with changed=1
    uint64_t stored_entries = 0;   // walked entries that had a stored row
    ChangedPaths changed_paths;
    bool running = false;
    auto ensure_running = [&]() -> Result<void> {
        if (!running)
            TRY(mark_running());
        running = true;
        return {};
    };

    // Entries walked again unchanged are only marked in the stored rows. They are staged only
    // when the commit has to write (a changed entry, a vanished row, a new display name), so a
    // pass that changes nothing writes no staging rows and copies nothing for them.
    StoredRows stored = TRY(load_stored_rows(connection, project.id));

    // Writes staged entries into index_stage in one transaction of the pass connection.
    auto stage_batch = [&](std::vector<StagedEntry>& entries) -> Result<void> {
        if (entries.empty())
            return {};
        TRY(pass_connection.prepare_stage());
        auto write = TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Deferred));
        TRY(stage_index_entries(connection, entries));
        return write.commit();
    };

    // Decides a batch of walked entries against the stored rows and stages them.
    auto stage_walked = [&]() -> Result<void> {
        if (walked.empty())
            return {};
        TRY(ensure_running());
        for (auto& entry : walked) {
            StagedEntry staged{
                .path = std::move(entry.path),
                .name = entry.depth == 0 ? display_name : entry.name,
                .directory = entry.directory,
                .depth = entry.depth,
                .size = entry.size,
                .modified = std::move(entry.modified),
            };
            auto found = stored.find(std::string_view(staged.path));
            const StoredRow* previous = found == stored.end() ? nullptr : &found->second;
            staged.changed = !previous || full || previous->size != staged.size ||
                             previous->modified != staged.modified ||
                             previous->directory != staged.directory;
            changed_entries += staged.changed ? 1 : 0;
            stored_entries += previous ? 1 : 0;
            // A stored row that changed is added after the commit, with the rows that vanished.
            if (!previous)
                changed_paths.add(staged.path);
            if (staged.directory) {
                staged.content_state = previous ? previous->content_state : ContentState::None;
                stats.folders += 1;
            } else if (!staged.changed) {
                staged.content_state = previous->content_state;
                count_content(stats, staged.content_state);
            } else {
                IndexContent content =
                    TRY(read_index_content(entry.location, entry.name, entry.size));
                staged.content_state = content.state;
                staged.content = std::move(content.text);
                count_content(stats, staged.content_state);
            }
            batch.push_back(std::move(staged));
        }
        walked.clear();
        return stage_batch(batch);
    };

    WalkFilter filter = [&](const WalkEntry& entry) {
        return index_walk_filter(*matcher, excluded, entry);
    };
    WalkVisitor visit = [&](const WalkEntry& entry) -> Result<void> {
        // A link reported by the walk (only the root could be one) is dropped silently.
        if (entry.link)
            return {};
        // The common case of an incremental pass: an entry as it was, decided without a copy.
        if (!full) {
            auto found = stored.find(std::string_view(entry.path));
            if (found != stored.end() && !found->second.seen_unchanged &&
                found->second.size == entry.size && found->second.modified == entry.modified &&
                found->second.directory == entry.directory) {
                found->second.seen_unchanged = true;
                stored_entries += 1;
                if (entry.directory)
                    stats.folders += 1;
                else
                    count_content(stats, found->second.content_state);
                return {};
            }
        }
        walked.push_back(entry);
        if (walked.size() >= INDEX_STAGE_BATCH)
            TRY(stage_walked());
        return {};
    };
    uint64_t skipped_names = 0;
    // A full pass lists every folder again, as it reads every file again.
    WalkListings walk_listings{.cache = listings, .reuse = !full};
    TRY(walk_project_folder(
        root, settings.follow_gitignore ? GitignoreRules::Followed : GitignoreRules::Ignored,
        filter, visit, skipped_names, &walk_listings));
    TRY(stage_walked());
    stats.excluded_entries = excluded + skipped_names;
    stats.message = std::string(INDEX_PASS_NOTE);
    TRY(index_checkpoint(IndexCheckpoint::BeforeCommit, project.id));

    // Found as stored: nothing of the project is written now; its record waits for the next
    // group of such records (write_unchanged_records).
    if (TRY(nothing_to_write(connection, project.id, display_name, changed_entries, stored_entries,
                             stored.size()))) {
        stats.duration_ms = elapsed_ms(start);
        return ProjectOutcome{.unchanged = std::move(stats)};
    }

    TRY(ensure_running());
    // Entries walked again unchanged are staged outside the write transaction.
    TRY(pass_connection.prepare_stage());
    {
        auto write = TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Deferred));
        TRY(stage_unchanged_rows(connection, stored, display_name));
        TRY(write.commit());
    }
    auto commit_pass =
        TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Immediate));
    if (!TRY(project_in_connected_source(connection, project.id)))
        return fail(std::string(SOURCE_DISCONNECTED_DURING_SCAN));
    IndexCommitStart commit_start = TRY(begin_index_commit(connection));
    ProjectOutcome outcome;
    TRY(connection.run(DELETE_CONTENTS, project.id));
    outcome.deleted.text_rows = static_cast<uint64_t>(connection.changes());
    TRY(connection.run(DELETE_FILES, project.id));
    outcome.deleted.name_rows = static_cast<uint64_t>(connection.changes());
    TRY(connection.run(UPSERT_FILES, project.id));
    TRY(connection.run(INSERT_CONTENTS, project.id));
    stats.last_indexed = now_millis();
    stats.duration_ms = elapsed_ms(start);
    TRY(connection.run(UPSERT_STATS, project.id, fingerprint, json::write_json(stats)));
    TRY(commit_pass.commit());
    for (const auto& [path, row] : stored)
        if (!row.seen_unchanged)
            changed_paths.add(path);
    IndexChange change = std::move(changed_paths).change(project.id);
    change.before = std::move(commit_start.before);
    change.after = index_after_commit(connection, commit_start);
    outcome.change = std::move(change);
    return outcome;
}

// A project found as stored whose statistics record is not written yet, with the running
// record that an error record would start from.
struct UnchangedRecord {
    ProjectIndexStats stats;
    ProjectIndexStats previous;
    bool connected = true;  // cleared when its source was gone at the write
};

// Records of unchanged projects written together, so that a quiet pass writes each page of
// project_indexes about once instead of once per project.
constexpr size_t UNCHANGED_RECORD_BATCH = 256;

// Writes the records in one transaction: every project still in a connected source gets its
// record with the commit time as lastIndexed; the others are marked not connected. Fails with
// the engine's message, and then nothing was written.
Result<void> write_unchanged_records(sqlite::Connection& connection,
                                     std::vector<UnchangedRecord>& records,
                                     const std::string& fingerprint) {
    auto write = TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Immediate));
    int64_t committed_at = now_millis();
    for (auto& record : records) {
        record.connected = TRY(project_in_connected_source(connection, record.stats.project_id));
        if (!record.connected)
            continue;
        record.stats.last_indexed = committed_at;
        TRY(connection.run(UPSERT_STATS, record.stats.project_id, fingerprint,
                           json::write_json(record.stats)));
    }
    return write.commit();
}

}  // namespace

std::string index_pass_summary(uint64_t refreshed, uint64_t failed) {
    std::string summary = "Refreshed " + std::to_string(refreshed) + " projects.";
    if (failed > 0)
        summary += " " + std::to_string(failed) +
                   " projects could not be read; their previous indexes were retained.";
    return summary + " No global file-count limit.";
}

Result<std::string> run_index_pass(WorkspaceState& workspace,
                                   const std::optional<std::string>& filter, IndexForce force,
                                   const IndexSettings& settings, const std::string& fingerprint) {
    auto projects = TRY(list_connected_projects(workspace));
    auto statistics = TRY(load_index_statistics(workspace));
    std::map<std::string, ProjectIndexStats, std::less<>> previous_by_id;
    for (auto& stats : statistics)
        previous_by_id.emplace(stats.project_id, std::move(stats));
    uint64_t refreshed = 0;
    uint64_t failed = 0;
    // The rules depend only on the settings, which stay the same for the whole pass.
    Result<ExclusionMatcher> matcher = compile_exclusion_matcher(".", settings);
    PassConnection pass_connection(
        (workspace.data_folder() / std::string(WORKSPACE_DATABASE_NAME)).string());
    workspace.folder_listings.begin_round();

    // A failed project keeps its rows and gets an error record made from its running record.
    auto record_failure = [&](ProjectIndexStats error, const std::string& why) -> Result<void> {
        failed += 1;
        error.status = std::string(INDEX_STATUS_ERROR);
        error.message = std::string(PREVIOUS_INDEX_RETAINED) + why;
        return save_project_index_stats(workspace, error);
    };
    std::vector<UnchangedRecord> unchanged;
    auto write_unchanged = [&]() -> Result<void> {
        if (unchanged.empty())
            return {};
        Result<void> written = [&]() -> Result<void> {
            sqlite::Connection& connection = *TRY(pass_connection.for_project());
            return write_unchanged_records(connection, unchanged, fingerprint);
        }();
        if (!written)
            pass_connection.close();
        for (const auto& record : unchanged) {
            if (!written)
                TRY(record_failure(record.previous, written.error()));
            else if (!record.connected)
                TRY(record_failure(record.previous, std::string(SOURCE_DISCONNECTED_DURING_SCAN)));
            else
                refreshed += 1;
        }
        unchanged.clear();
        return {};
    };

    for (const auto& project : projects) {
        if (filter && *filter != project.id)
            continue;
        ProjectIndexStats previous;
        if (auto found = previous_by_id.find(project.id); found != previous_by_id.end())
            previous = found->second;
        if (force == IndexForce::Incremental && previous.status == INDEX_STATUS_CLEARED)
            continue;
        std::string display_name = project_display_name(project);
        ProjectIndexStats running = previous;
        running.project_id = project.id;
        running.project_name = display_name;
        running.status = std::string(INDEX_STATUS_RUNNING);
        TRY(update_index_status(workspace, [&](IndexStatus& status) {
            status.message = "Indexing " + display_name + "\u2026";
        }));
        auto start = std::chrono::steady_clock::now();

        // The running record is written only once the project turns out to have work, so a
        // quiet pass writes none. A failed save ends the whole pass.
        std::optional<std::string> save_error;
        auto mark_running = [&]() -> Result<void> {
            auto saved = save_project_index_stats(workspace, running);
            if (!saved)
                save_error = saved.error();
            return saved;
        };
        auto indexed =
            index_project(pass_connection, project, display_name, force, settings, matcher,
                          fingerprint, mark_running, workspace.folder_listings, start);
        if (save_error)
            return fail(std::move(*save_error));
        if (indexed && indexed->unchanged) {
            unchanged.push_back(UnchangedRecord{std::move(*indexed->unchanged), running});
            if (unchanged.size() >= UNCHANGED_RECORD_BATCH)
                TRY(write_unchanged());
            continue;
        }
        if (indexed) {
            if (indexed->change)
                record_index_change(workspace, std::move(*indexed->change));
            workspace.index_garbage.text_rows += indexed->deleted.text_rows;
            workspace.index_garbage.name_rows += indexed->deleted.name_rows;
            refreshed += 1;
            continue;
        }
        pass_connection.close();
        TRY(record_failure(running, indexed.error()));
    }
    TRY(write_unchanged());
    // A pass over every project saw every folder still there; the listings of the others go.
    workspace.folder_listings.end_round(!filter.has_value());
    return index_pass_summary(refreshed, failed);
}

}  // namespace quillet
