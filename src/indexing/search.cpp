// The search over the index. See search.h.
#include "indexing/search.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "base/process_memory.h"
#include "base/text.h"
#include "indexing/index_statistics.h"
#include "indexing/search_tables.h"
#include "records/library.h"
#include "workspace/mrv_lower.h"
#include "workspace/workspace_db.h"

namespace quillet {

namespace {

constexpr std::string_view PROJECT_ROWS =
    "SELECT p.json FROM projects p JOIN sources s ON s.id=p.source_id WHERE s.connected=1 AND "
    "(?1 IS NULL OR p.id=?1) ORDER BY p.path COLLATE NOCASE";

constexpr std::string_view CONTENT_STATEMENT =
    "SELECT f.project_id,f.path,snippet(file_text,2,'','', ' \u2026 ',24),p.json FROM file_text f "
    "JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=p.source_id WHERE s.connected=1 "
    "AND file_text MATCH ?1 AND (?2 IS NULL OR f.project_id=?2) ORDER BY rank,f.path,p.path "
    "COLLATE NOCASE LIMIT ?3";

// The texts of the content hits kept, in one pass over the matches: the snippet is made only
// for the rows listed in ?2 (a JSON array of row ids). The "+" keeps that list from becoming a
// row-id lookup, which would make the full-text table gather a prefix term's matches once per
// listed row.
constexpr std::string_view SNIPPET_STATEMENT =
    "SELECT rowid,snippet(file_text,2,'','', ' \u2026 ',24) FROM file_text WHERE file_text MATCH "
    "?1 AND +rowid IN (SELECT value FROM json_each(?2))";

constexpr std::string_view PROJECT_ORDER =
    "SELECT p.id,p.json FROM projects p JOIN sources s ON s.id=p.source_id WHERE s.connected=1 "
    "AND (?1 IS NULL OR p.id=?1) ORDER BY p.path COLLATE NOCASE";

// Code points of valid UTF-8 text, one at a time.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
    int32_t offset = 0;
    auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        int32_t start = offset;
        UChar32 code_point = 0;
        U8_NEXT(text.data(), offset, length, code_point);
        visit(start, offset, code_point);
    }
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    int32_t word_start = -1;
    for_each_code_point(text, [&](int32_t start, int32_t end, UChar32 code_point) {
        bool space = code_point >= 0 && u_isUWhiteSpace(code_point);
        if (space && word_start >= 0) {
            words.push_back(text.substr(word_start, start - word_start));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = start;
        }
        (void)end;
    });
    if (word_start >= 0)
        words.push_back(text.substr(word_start));
    return words;
}

bool has_letter_or_digit(std::string_view word) {
    bool found = false;
    for_each_code_point(word, [&](int32_t, int32_t, UChar32 code_point) {
        if (code_point >= 0 && (U_GET_GC_MASK(code_point) & (U_GC_L_MASK | U_GC_N_MASK)) != 0)
            found = true;
    });
    return found;
}

std::string fts_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

std::string escape_like(std::string_view lower) {
    std::string out;
    for (char c : lower) {
        if (c == '!' || c == '%' || c == '_')
            out.push_back('!');
        out.push_back(c);
    }
    return out;
}

// A read-only connection of the search's own. Opening one per search costs far less than the
// searches themselves, and no connection outlives the workspace it reads.
Result<sqlite::Connection> reader_connection(const std::filesystem::path& data_folder) {
    std::string path = (data_folder / std::string(WORKSPACE_DATABASE_NAME)).string();
    auto connection = TRY(sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite));
    TRY(connection.set_busy_timeout(WORKSPACE_BUSY_TIMEOUT_MS));
    TRY(connection.execute("PRAGMA query_only=ON"));
    TRY(register_mrv_lower(connection));
    return connection;
}

// Project display names by id, decoded once per search.
class ProjectNames {
public:
    Result<std::string> name_of(std::string_view project_id, const std::string& json) {
        if (auto found = m_names.find(project_id); found != m_names.end())
            return found->second;
        Project project = TRY(parse_project_json(json));
        std::string name = project_display_name(project);
        m_names.emplace(std::string(project_id), name);
        return name;
    }

private:
    std::map<std::string, std::string, std::less<>> m_names;
};

void bind_project(sqlite::Statement& statement, int index,
                  const std::optional<std::string>& project_id, Result<void>& bound) {
    if (!bound)
        return;
    bound = project_id ? statement.bind(index, *project_id) : statement.bind_null(index);
}

struct NameQuery {
    std::string lower;    // the lower-cased query
    std::string escaped;  // `lower` with the LIKE escapes
    bool trigram = false;
    bool names_only = false;
};

NameQuery name_query_of(const std::string& query, SearchDepth depth) {
    NameQuery name;
    name.lower = unicode_lower(query);
    name.escaped = escape_like(name.lower);
    name.trigram = utf8_length(query) >= 3;
    name.names_only = depth == SearchDepth::TopLevels && query.find('/') == std::string::npos;
    return name;
}

// The name statement's rows as name hits, in statement order.
Result<std::vector<SearchHit>> name_rows_by_statement(sqlite::Connection& connection,
                                                      const std::string& query,
                                                      const NameQuery& name,
                                                      const std::optional<std::string>& project_id,
                                                      SearchMode mode, SearchDepth depth,
                                                      uint32_t limit) {
    std::string expression = std::string(name.names_only ? "name : " : "") + fts_quoted(query);
    std::string source = name.trigram ? "files f JOIN file_names n ON n.rowid=f.rowid" : "files f";
    std::string name_filter =
        name.trigram ? "(?1 IS NOT NULL)"
        : name.names_only
            ? "mrv_lower(f.name) LIKE ?1 ESCAPE '!'"
            : "(mrv_lower(f.name) LIKE ?1 ESCAPE '!' OR mrv_lower(f.path) LIKE ?1 ESCAPE '!')";
    std::string trigram_filter = name.trigram ? "AND file_names MATCH ?6" : "AND (?6 IS NOT NULL)";
    std::string sql =
        "SELECT f.project_id,f.path,f.name,f.directory,f.depth,p.json FROM " + source +
        " JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=p.source_id WHERE "
        "s.connected=1 AND f.path<>'' AND " +
        name_filter +
        " AND (?2 IS NULL OR f.project_id=?2) AND (?3=0 OR f.directory=1) AND (?4 IS NULL OR "
        "f.depth<=?4) " +
        trigram_filter +
        " ORDER BY CASE WHEN mrv_lower(f.name)=?5 THEN 0 WHEN mrv_lower(f.name) LIKE ?7 ESCAPE "
        "'!' THEN 1 ELSE 2 END,length(f.path),f.path COLLATE NOCASE,p.path COLLATE NOCASE,f.path "
        "LIMIT ?8";

    auto statement = TRY(connection.prepare(sql));
    Result<void> bound = statement.bind(1, "%" + name.escaped + "%");
    bind_project(statement, 2, project_id, bound);
    if (bound)
        bound = statement.bind(3, int64_t{mode == SearchMode::Folder ? 1 : 0});
    if (bound)
        bound = depth == SearchDepth::TopLevels ? statement.bind(4, int64_t{3})
                                                : statement.bind_null(4);
    if (bound)
        bound = statement.bind(5, name.lower);
    if (bound)
        bound = statement.bind(6, expression);
    if (bound)
        bound = statement.bind(7, name.escaped + "%");
    if (bound)
        bound = statement.bind(8, int64_t{limit});
    TRY(std::move(bound));

    ProjectNames names;
    std::vector<SearchHit> hits;
    while (TRY(statement.step())) {
        SearchHit hit;
        hit.project_id = statement.column_text(0);
        hit.path = statement.column_text(1);
        hit.name = statement.column_text(2);
        hit.directory = statement.column_int64(3) != 0;
        hit.depth = static_cast<uint32_t>(statement.column_int64(4));
        hit.project_name = TRY(names.name_of(hit.project_id, statement.column_text(5)));
        hit.match_kind =
            unicode_lower(hit.name) == name.lower ? MatchKind::Exact : MatchKind::Substring;
        hits.push_back(std::move(hit));
    }
    return hits;
}

// Merges the matching projects into the name hits, sorts the list and keeps `limit` hits.
Result<std::vector<SearchHit>> finish_name_search(sqlite::Connection& connection,
                                                  std::vector<SearchHit> hits,
                                                  const std::string& lower,
                                                  const std::optional<std::string>& project_id,
                                                  uint32_t limit) {
    auto projects = TRY(connection.prepare(PROJECT_ROWS));
    Result<void> project_bound;
    bind_project(projects, 1, project_id, project_bound);
    TRY(std::move(project_bound));
    size_t name_hits = hits.size();
    while (TRY(projects.step())) {
        Project project = TRY(parse_project_json(projects.column_text(0)));
        std::string display = project_display_name(project);
        std::string lower_display = unicode_lower(display);
        if (lower_display.find(lower) == std::string::npos &&
            unicode_lower(project.name).find(lower) == std::string::npos)
            continue;
        bool listed =
            std::any_of(hits.begin() + static_cast<std::ptrdiff_t>(name_hits), hits.end(),
                        [&](const SearchHit& hit) { return hit.project_id == project.id; });
        if (listed)
            continue;
        hits.push_back(SearchHit{
            .project_id = project.id,
            .project_name = display,
            .path = "",
            .name = display,
            .excerpt = "",
            .directory = true,
            .depth = 0,
            .match_kind = lower_display == lower ? MatchKind::Exact : MatchKind::Substring,
        });
    }

    struct Keyed {
        int rank;
        size_t path_length;
        std::string lower_path;
        std::string lower_project;
        SearchHit hit;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    for (auto& hit : hits) {
        int rank = hit.match_kind == MatchKind::Exact           ? 0
                   : unicode_lower(hit.name).starts_with(lower) ? 1
                                                                : 2;
        keyed.push_back(Keyed{rank, hit.path.size(), unicode_lower(hit.path),
                              unicode_lower(hit.project_name), std::move(hit)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.rank, a.path_length, a.lower_path, a.lower_project) <
               std::tie(b.rank, b.path_length, b.lower_path, b.lower_project);
    });
    std::vector<SearchHit> result;
    for (auto& entry : keyed) {
        if (result.size() >= limit)
            break;
        result.push_back(std::move(entry.hit));
    }
    return result;
}

// A content hit of the statement's columns.
Result<SearchHit> content_hit(std::string project_id, std::string path, std::string excerpt,
                              const std::string& json, ProjectNames& names) {
    SearchHit hit;
    hit.project_id = std::move(project_id);
    hit.path = std::move(path);
    size_t slash = hit.path.rfind('/');
    hit.name = slash == std::string::npos ? hit.path : hit.path.substr(slash + 1);
    hit.excerpt = std::move(excerpt);
    hit.directory = false;
    hit.depth = static_cast<uint32_t>(std::count(hit.path.begin(), hit.path.end(), '/') + 1);
    hit.project_name = TRY(names.name_of(hit.project_id, json));
    hit.match_kind = MatchKind::Content;
    return hit;
}

Result<std::vector<SearchHit>> content_by_statement(sqlite::Connection& connection,
                                                    const std::string& expression,
                                                    const std::optional<std::string>& project_id,
                                                    uint32_t limit) {
    auto statement = TRY(connection.prepare(CONTENT_STATEMENT));
    Result<void> bound = statement.bind(1, expression);
    bind_project(statement, 2, project_id, bound);
    if (bound)
        bound = statement.bind(3, int64_t{limit});
    TRY(std::move(bound));
    ProjectNames names;
    std::vector<SearchHit> hits;
    while (TRY(statement.step()))
        hits.push_back(TRY(content_hit(statement.column_text(0), statement.column_text(1),
                                       statement.column_text(2), statement.column_text(3), names)));
    return hits;
}

// What the searches keep between them: a read connection whose page cache stays warm and the
// in-memory tables as of the index fingerprint they were read or brought up to.
class KeptSearch : public SearchMemory {
public:
    static Result<std::unique_ptr<KeptSearch>> open(const std::filesystem::path& data_folder) {
        // No memory map of the database: every page a search touched would stay in the resident
        // size (up to the map's size), and reads through the page cache cost searches no more.
        // The connection is opened before the object is allocated: a failure returning from
        // inside the new-expression would leave the allocation behind.
        sqlite::Connection connection = TRY(reader_connection(data_folder));
        auto kept = std::unique_ptr<KeptSearch>(new KeptSearch(std::move(connection)));
        kept->m_fold.emplace(TRY(TrigramFold::create(kept->m_connection)));
        TRY(register_search_rank(kept->m_connection, &kept->m_tables));
        return kept;
    }

    sqlite::Connection& connection() { return m_connection; }
    TrigramFold& fold() { return *m_fold; }

    // The tables as of the current read transaction. After another connection's commit that
    // changed the index's fingerprint, the recorded changes from the tables' fingerprint to the
    // new one are applied to them; without an unbroken run of such changes, or when they are too
    // many, the tables are read again in full. Nullopt when the rows cannot be held (see
    // read_search_tables). Call inside a read transaction that has read already.
    Result<const SearchTables*> tables() {
        int64_t version = TRY(m_connection.query_int64("PRAGMA data_version"));
        if (m_read && version == m_version)
            return m_tables ? &*m_tables : nullptr;
        IndexFingerprint fingerprint = TRY(read_index_fingerprint(m_connection));
        if (!m_read || fingerprint != m_fingerprint) {
            bool updated = false;
            if (m_read && m_tables) {
                if (auto run = m_changes.between(m_fingerprint, fingerprint)) {
                    auto update = update_search_tables(m_connection, *m_fold, *m_tables, *run);
                    if (!update) {
                        // A failed update may have left the tables half changed.
                        m_tables.reset();
                        m_read = false;
                        return fail(std::move(update).error());
                    }
                    updated = *update == TablesUpdate::Updated;
                }
            }
            if (updated) {
                ++m_upkeep.updates;
            } else {
                m_tables.reset();
                m_read = false;
                m_tables = TRY(read_search_tables(m_connection, *m_fold));
                ++m_upkeep.full_reads;
            }
            m_fingerprint = std::move(fingerprint);
            m_read = true;
        }
        m_version = version;
        return m_tables ? &*m_tables : nullptr;
    }

    size_t memory_bytes() const { return m_tables ? m_tables->memory_bytes() : 0; }
    SearchTablesUpkeep upkeep() const { return m_upkeep; }
    // The recorded commits since the tables were first read.
    IndexChangeLog& changes() { return m_changes; }

private:
    explicit KeptSearch(sqlite::Connection connection) : m_connection(std::move(connection)) {}

    // Declared first so it is dropped last: the tokenizer of m_fold belongs to it.
    sqlite::Connection m_connection;
    std::optional<TrigramFold> m_fold;
    bool m_read = false;
    int64_t m_version = 0;
    IndexFingerprint m_fingerprint;
    std::optional<SearchTables> m_tables;
    SearchTablesUpkeep m_upkeep;
    IndexChangeLog m_changes;
};

// What the shelf keeps, opened at first use. Call holding the shelf's lock.
Result<KeptSearch*> kept_search(SearchShelf& shelf) {
    if (!shelf.memory)
        shelf.memory = TRY(KeptSearch::open(shelf.data_folder));
    return static_cast<KeptSearch*>(shelf.memory.get());
}

// A read transaction of the kept connection and the tables as of its snapshot (null where rows
// the tables cannot hold are stored).
struct KeptRead {
    sqlite::Transaction transaction;
    const SearchTables* tables = nullptr;
};

Result<KeptRead> begin_kept_read(KeptSearch& kept) {
    auto read =
        TRY(sqlite::Transaction::begin(kept.connection(), sqlite::TransactionMode::Deferred));
    // The first read fixes the snapshot that the tables are brought to.
    TRY(kept.connection().query_int64("SELECT COUNT(*) FROM sources"));
    const SearchTables* tables = TRY(kept.tables());
    return KeptRead{std::move(read), tables};
}

// The projects a search may return with their stored records, and their order for the tables.
struct ProjectsInScope {
    ProjectOrder order;
    std::vector<std::string> json;  // by position in the order
};

Result<ProjectsInScope> projects_in_scope(sqlite::Connection& connection,
                                          const SearchTables& tables,
                                          const std::optional<std::string>& project_id) {
    auto statement = TRY(connection.prepare(PROJECT_ORDER));
    Result<void> bound;
    bind_project(statement, 1, project_id, bound);
    TRY(std::move(bound));
    std::map<std::string, int32_t, std::less<>> position;
    ProjectsInScope scope;
    while (TRY(statement.step())) {
        position.emplace(statement.column_text(0), static_cast<int32_t>(scope.json.size()));
        scope.json.push_back(statement.column_text(1));
    }
    scope.order.reserve(tables.project_ids.size());
    for (const auto& id : tables.project_ids) {
        auto found = position.find(id);
        scope.order.push_back(found == position.end() ? -1 : found->second);
    }
    return scope;
}

Result<std::vector<SearchHit>> name_rows_from_tables(const SearchTables& tables,
                                                     const ProjectsInScope& scope,
                                                     const NameQuery& name, std::string_view folded,
                                                     SearchMode mode, SearchDepth depth,
                                                     uint32_t limit) {
    auto rows = select_name_rows(tables, scope.order, name.lower, folded, name.trigram,
                                 name.names_only, mode, depth == SearchDepth::TopLevels, limit);
    ProjectNames names;
    std::vector<SearchHit> hits;
    hits.reserve(rows.size());
    for (uint32_t index : rows) {
        const NameRow& row = tables.names[index];
        SearchHit hit;
        hit.project_id = tables.project_ids[row.project];
        hit.path = tables.at(row.path);
        hit.name = tables.at(row.name);
        hit.directory = row.directory;
        hit.depth = row.depth;
        hit.project_name = TRY(names.name_of(
            hit.project_id, scope.json[static_cast<size_t>(scope.order[row.project])]));
        hit.match_kind =
            tables.at(row.lower_name) == name.lower ? MatchKind::Exact : MatchKind::Substring;
        hits.push_back(std::move(hit));
    }
    return hits;
}

// Every match of the expression with its rank, read from the full-text table alone: no row of
// the content table is read, and the rank takes each row's size from the tables.
Result<std::vector<RankedRow>> ranked_matches(sqlite::Connection& connection,
                                              const SearchTables& tables,
                                              const std::string& expression) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(connection.handle(),
                                  "SELECT rowid,search_rank(file_text) FROM file_text WHERE "
                                  "file_text MATCH ?1",
                                  -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (code == SQLITE_OK)
        code = sqlite3_bind_text(raw, 1, expression.data(), static_cast<int>(expression.size()),
                                 SQLITE_STATIC);
    std::vector<RankedRow> ranked;
    while (code == SQLITE_OK && (code = sqlite3_step(raw)) == SQLITE_ROW) {
        if (auto content = content_row_of(tables, sqlite3_column_int64(raw, 0)))
            ranked.push_back(RankedRow{sqlite3_column_double(raw, 1), *content});
        code = SQLITE_OK;
    }
    if (code != SQLITE_DONE)
        return fail(std::string(sqlite3_errmsg(connection.handle())));
    return ranked;
}

Result<std::vector<SearchHit>> content_from_tables(sqlite::Connection& connection,
                                                   const SearchTables& tables,
                                                   const ProjectsInScope& scope,
                                                   const std::string& expression, uint32_t limit) {
    std::vector<RankedRow> ranked = TRY(ranked_matches(connection, tables, expression));
    ranked = select_content_rows(tables, scope.order, std::move(ranked), limit);

    std::string listed = "[";
    for (const auto& row : ranked) {
        if (listed.size() > 1)
            listed += ",";
        listed += std::to_string(tables.contents[row.content].rowid);
    }
    listed += "]";
    std::map<int64_t, std::string> excerpts;
    if (!ranked.empty()) {
        auto snippets = TRY(connection.prepare(SNIPPET_STATEMENT));
        TRY(snippets.bind_all(expression, listed));
        while (TRY(snippets.step()))
            excerpts.emplace(snippets.column_int64(0), snippets.column_text(1));
    }

    ProjectNames names;
    std::vector<SearchHit> hits;
    hits.reserve(ranked.size());
    for (const auto& row : ranked) {
        const ContentRow& content = tables.contents[row.content];
        auto excerpt = excerpts.find(content.rowid);
        hits.push_back(TRY(
            content_hit(tables.project_ids[content.project], std::string(tables.at(content.path)),
                        excerpt == excerpts.end() ? std::string() : std::move(excerpt->second),
                        scope.json[static_cast<size_t>(scope.order[content.project])], names)));
    }
    return hits;
}

// One search through the kept connection and tables, in one read transaction.
Result<std::vector<SearchHit>> search_kept(KeptSearch& kept, const std::string& query,
                                           const std::optional<std::string>& project_id,
                                           SearchMode mode, SearchDepth depth, uint32_t limit) {
    sqlite::Connection& connection = kept.connection();
    std::string expression;
    if (mode == SearchMode::Content) {
        expression = content_match_expression(query);
        if (expression.empty())
            return std::vector<SearchHit>();
    }
    auto [read, tables] = TRY(begin_kept_read(kept));
    NameQuery name = name_query_of(query, depth);
    std::optional<std::string> folded =
        mode != SearchMode::Content && name.trigram ? kept.fold().fold(query) : std::string();
    std::vector<SearchHit> hits;
    if (tables == nullptr || !folded) {
        // Rows the tables cannot hold: the statements answer, and report them.
        if (mode == SearchMode::Content) {
            hits = TRY(content_by_statement(connection, expression, project_id, limit));
        } else {
            auto rows = TRY(
                name_rows_by_statement(connection, query, name, project_id, mode, depth, limit));
            hits =
                TRY(finish_name_search(connection, std::move(rows), name.lower, project_id, limit));
        }
    } else {
        ProjectsInScope scope = TRY(projects_in_scope(connection, *tables, project_id));
        if (mode == SearchMode::Content) {
            hits = TRY(content_from_tables(connection, *tables, scope, expression, limit));
        } else {
            auto rows =
                TRY(name_rows_from_tables(*tables, scope, name, *folded, mode, depth, limit));
            hits =
                TRY(finish_name_search(connection, std::move(rows), name.lower, project_id, limit));
        }
    }
    TRY(read.commit());
    return hits;
}

}  // namespace

std::string content_match_expression(std::string_view normalized_query) {
    std::string expression;
    size_t kept = 0;
    for (auto word : split_at_white_space(normalized_query)) {
        if (kept == SEARCH_CONTENT_WORDS)
            break;
        if (!has_letter_or_digit(word))
            continue;
        if (kept > 0)
            expression += " AND ";
        expression += fts_quoted(word) + "*";
        ++kept;
    }
    return expression;
}

std::optional<SearchMode> search_mode_named(std::string_view name) {
    return json::enum_from_name<SearchMode>(name);
}

namespace {

// Counts the searches running in the process. The last one to end hands the memory the searches
// freed back to the system once they touched enough of it anew: the allocator keeps it otherwise,
// and a burst of searches on the blocking pool left the resident size several times larger than
// an index pass does. A search that touched little skips the hand-back, which would cost it
// several times its own time.
class SearchInFlight {
public:
    SearchInFlight() { s_running.fetch_add(1); }
    ~SearchInFlight() {
        if (s_running.fetch_sub(1) == 1)
            release_free_memory_if_grown();
    }
    SearchInFlight(const SearchInFlight&) = delete;
    SearchInFlight& operator=(const SearchInFlight&) = delete;

private:
    static inline std::atomic<int> s_running{0};
};

}  // namespace

Result<std::vector<SearchHit>> search_index(WorkspaceState& workspace, std::string_view query,
                                            const std::optional<std::string>& project_id,
                                            std::optional<SearchMode> mode, SearchDepth depth,
                                            uint32_t limit) {
    return search_index_by(SearchEngine::Tables, workspace, query, project_id, mode, depth, limit);
}

Result<std::vector<SearchHit>> search_index_by(SearchEngine engine, WorkspaceState& workspace,
                                               std::string_view query,
                                               const std::optional<std::string>& project_id,
                                               std::optional<SearchMode> mode, SearchDepth depth,
                                               uint32_t limit) {
    SearchInFlight in_flight;
    std::string_view trimmed = trim_unicode_whitespace(query);
    if (trimmed.empty())
        return std::vector<SearchHit>();
    std::string normalized(trimmed);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    // U+0000 would end the full-text expression early inside the engine; no query holds it, so
    // it is refused with the query's one sentence for input it cannot take.
    if (normalized.size() > SEARCH_QUERY_LIMIT_BYTES || normalized.find('\0') != std::string::npos)
        return fail(std::string(SEARCH_QUERY_TOO_LONG));
    if (!mode)
        return fail(std::string(UNKNOWN_SEARCH_MODE));
    if (engine == SearchEngine::Tables) {
        SearchShelf& shelf = *workspace.search;
        auto guard = TRY(shelf.lock.lock());
        KeptSearch* kept = TRY(kept_search(shelf));
        return search_kept(*kept, normalized, project_id, *mode, depth, limit);
    }
    sqlite::Connection connection = TRY(reader_connection(workspace.data_folder()));
    if (*mode == SearchMode::Content) {
        std::string expression = content_match_expression(normalized);
        if (expression.empty())
            return std::vector<SearchHit>();
        return content_by_statement(connection, expression, project_id, limit);
    }
    NameQuery name = name_query_of(normalized, depth);
    auto rows =
        TRY(name_rows_by_statement(connection, normalized, name, project_id, *mode, depth, limit));
    return finish_name_search(connection, std::move(rows), name.lower, project_id, limit);
}

Result<void> prepare_search_tables(SearchShelf& shelf) {
    auto guard = TRY(shelf.lock.lock());
    // Changes recorded from here on come after the state read below and ask for a step of their
    // own.
    shelf.changes_pending.store(false, std::memory_order_release);
    KeptSearch* kept = TRY(kept_search(shelf));
    {
        // What the reading freed goes back to the system when it ends, as after a search.
        SearchInFlight in_flight;
        auto brought_up = TRY(begin_kept_read(*kept));
        TRY(brought_up.transaction.commit());
    }
    // The reads every search starts with, once more after the hand-back: the connection's page
    // cache, which another connection's commit emptied, holds their pages again and the memory
    // they allocate is mapped again, so the next search finds both as after another search.
    auto read = TRY(begin_kept_read(*kept));
    if (read.tables != nullptr)
        TRY(projects_in_scope(kept->connection(), *read.tables, std::nullopt));
    TRY(read.transaction.commit());
    return {};
}

void record_index_change(WorkspaceState& workspace, IndexChange change) {
    // Without kept tables there is nothing to bring up: the first search reads them in full, and
    // sees this commit, which came first.
    SearchShelf& shelf = *workspace.search;
    auto guard = shelf.lock.lock();
    if (guard && shelf.memory) {
        static_cast<KeptSearch&>(*shelf.memory).changes().record(std::move(change));
        shelf.changes_pending.store(true, std::memory_order_release);
    }
}

Result<SearchTablesUpkeep> search_tables_upkeep(WorkspaceState& workspace) {
    SearchShelf& shelf = *workspace.search;
    auto guard = TRY(shelf.lock.lock());
    if (!shelf.memory)
        return SearchTablesUpkeep{};
    return static_cast<KeptSearch&>(*shelf.memory).upkeep();
}

Result<size_t> search_memory_bytes(WorkspaceState& workspace) {
    SearchShelf& shelf = *workspace.search;
    auto guard = TRY(shelf.lock.lock());
    if (!shelf.memory)
        return size_t{0};
    return static_cast<KeptSearch&>(*shelf.memory).memory_bytes();
}

}  // namespace quillet
