// The index pass, project by project. See index_pass.h.
#include "indexing/index_pass.h"

#include <algorithm>
#include <chrono>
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
#include "workspace/project_paths.h"
#include "workspace/project_rows.h"
#include "workspace/workspace_db.h"

namespace quillet {

namespace {

constexpr std::string_view STAGE_SETUP =
    "PRAGMA foreign_keys=ON; PRAGMA temp_store=FILE; PRAGMA cache_size=-8192; CREATE TEMP TABLE "
    "index_stage(path TEXT PRIMARY KEY,name TEXT,directory INTEGER,depth INTEGER,size "
    "INTEGER,modified TEXT,content_state INTEGER,content TEXT,changed INTEGER);";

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

// True when the four set statements of a commit would change nothing: no staged entry is
// changed, every stored row of the project was staged again (so none vanished), and the project
// folder's row still carries the display name (the only name that can change without a change
// on disk). Skipping them then saves a scan of the whole project per pass. Runs inside the
// commit's transaction, so the counts and the rows agree.
Result<bool> nothing_to_write(sqlite::Connection& connection, std::string_view project_id,
                              std::string_view display_name, uint64_t changed_entries,
                              uint64_t stored_entries) {
    if (changed_entries > 0)
        return false;
    int64_t stored =
        TRY(connection.query_int64("SELECT COUNT(*) FROM files WHERE project_id=?1", project_id));
    if (static_cast<uint64_t>(stored) != stored_entries)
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
// and kept for the next ones, so the schema is read once per pass and not once per project. Each
// project starts from a new, empty index_stage. After a project fails the connection is closed,
// so the next project starts on a fresh one, as if the pass had just begun.
class PassConnection {
public:
    explicit PassConnection(std::string database_path) : m_path(std::move(database_path)) {}

    // The connection with an empty index_stage. Fails with the engine's message.
    Result<sqlite::Connection*> for_project() {
        if (!m_connection) {
            auto opened = TRY(sqlite::Connection::open(m_path, sqlite::OpenMode::ReadWriteCreate));
            TRY(opened.set_busy_timeout(WORKSPACE_BUSY_TIMEOUT_MS));
            TRY(opened.execute(WORKSPACE_SYNC_PRAGMA));
            m_connection.emplace(std::move(opened));
        } else {
            TRY(m_connection->execute("DROP TABLE IF EXISTS temp.index_stage"));
        }
        TRY(m_connection->execute(STAGE_SETUP));
        return &*m_connection;
    }

    void close() { m_connection.reset(); }

private:
    std::string m_path;
    std::optional<sqlite::Connection> m_connection;
};

// Rows a project's commit deleted, for the index upkeep.
struct DeletedRows {
    uint64_t text_rows = 0;
    uint64_t name_rows = 0;
};

// Everything of one project between the progress message and the commit. Returns the rows the
// commit deleted, or the project's failure text. `matcher` holds the exclusion rules compiled for
// the pass (rooted at "."; the walk asks them with paths relative to the project folder, so the
// answers are those of rules rooted there), or their compile error.
Result<DeletedRows> index_project(PassConnection& pass_connection, const Project& project,
                                  const std::string& display_name, IndexForce force,
                                  const IndexSettings& settings,
                                  const Result<ExclusionMatcher>& matcher,
                                  const std::string& fingerprint,
                                  std::chrono::steady_clock::time_point start) {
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
    uint64_t stored_entries = 0;   // staged entries that had a stored row

    // Entries walked again unchanged are only marked in the stored rows. They are staged only
    // when the commit has to write (a changed entry, a vanished row, a new display name), so a
    // pass that changes nothing writes no staging rows and copies nothing for them.
    StoredRows stored = TRY(load_stored_rows(connection, project.id));

    // Writes staged entries into index_stage in one transaction of the pass connection.
    auto stage_batch = [&](std::vector<StagedEntry>& entries) -> Result<void> {
        if (entries.empty())
            return {};
        auto write = TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Deferred));
        TRY(stage_index_entries(connection, entries));
        return write.commit();
    };

    // Decides a batch of walked entries against the stored rows and stages the changed ones.
    auto stage_walked = [&]() -> Result<void> {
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
    TRY(walk_project_folder(
        root, settings.follow_gitignore ? GitignoreRules::Followed : GitignoreRules::Ignored,
        filter, visit, skipped_names));
    TRY(stage_walked());
    // A pass that writes anyway stages the unchanged entries outside the write transaction.
    if (changed_entries > 0) {
        auto write = TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Deferred));
        TRY(stage_unchanged_rows(connection, stored, display_name));
        TRY(write.commit());
    }
    stats.excluded_entries = excluded + skipped_names;
    stats.message = std::string(INDEX_PASS_NOTE);
    TRY(index_checkpoint(IndexCheckpoint::BeforeCommit, project.id));

    auto commit_pass =
        TRY(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Immediate));
    if (!TRY(project_in_connected_source(connection, project.id)))
        return fail(std::string(SOURCE_DISCONNECTED_DURING_SCAN));
    DeletedRows deleted;
    if (!TRY(nothing_to_write(connection, project.id, display_name, changed_entries,
                              stored_entries))) {
        if (changed_entries == 0)
            TRY(stage_unchanged_rows(connection, stored, display_name));
        TRY(connection.run(DELETE_CONTENTS, project.id));
        deleted.text_rows = static_cast<uint64_t>(connection.changes());
        TRY(connection.run(DELETE_FILES, project.id));
        deleted.name_rows = static_cast<uint64_t>(connection.changes());
        TRY(connection.run(UPSERT_FILES, project.id));
        TRY(connection.run(INSERT_CONTENTS, project.id));
    }
    stats.last_indexed = now_millis();
    stats.duration_ms = elapsed_ms(start);
    TRY(connection.run(UPSERT_STATS, project.id, fingerprint, json::write_json(stats)));
    TRY(commit_pass.commit());
    return deleted;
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
        TRY(save_project_index_stats(workspace, running));
        TRY(update_index_status(workspace, [&](IndexStatus& status) {
            status.message = "Indexing " + display_name + "\u2026";
        }));
        auto start = std::chrono::steady_clock::now();

        auto indexed = index_project(pass_connection, project, display_name, force, settings,
                                     matcher, fingerprint, start);
        if (indexed) {
            workspace.index_garbage.text_rows += indexed->text_rows;
            workspace.index_garbage.name_rows += indexed->name_rows;
            refreshed += 1;
            continue;
        }
        pass_connection.close();
        failed += 1;
        ProjectIndexStats error = running;
        error.status = std::string(INDEX_STATUS_ERROR);
        error.message = std::string(PREVIOUS_INDEX_RETAINED) + indexed.error();
        TRY(save_project_index_stats(workspace, error));
    }
    return index_pass_summary(refreshed, failed);
}

}  // namespace quillet
