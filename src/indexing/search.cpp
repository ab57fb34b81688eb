// The search over the index. See search.h.
#include "indexing/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "base/process_memory.h"
#include "base/text.h"
#include "indexing/index_statistics.h"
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
    "AND file_text MATCH ?1 AND (?2 IS NULL OR f.project_id=?2) ORDER BY rank,f.path LIMIT ?3";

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
Result<sqlite::Connection> reader_connection(WorkspaceState& workspace) {
    std::string path = (workspace.data_folder() / std::string(WORKSPACE_DATABASE_NAME)).string();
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

Result<std::vector<SearchHit>> name_search(sqlite::Connection& connection, const std::string& query,
                                           const std::optional<std::string>& project_id,
                                           SearchMode mode, SearchDepth depth, uint32_t limit) {
    std::string lower = unicode_lower(query);
    std::string escaped = escape_like(lower);
    bool trigram = utf8_length(query) >= 3;
    bool names_only = depth == SearchDepth::TopLevels && query.find('/') == std::string::npos;
    std::string expression = std::string(names_only ? "name : " : "") + fts_quoted(query);

    std::string source = trigram ? "files f JOIN file_names n ON n.rowid=f.rowid" : "files f";
    std::string name_filter =
        trigram ? "(?1 IS NOT NULL)"
        : names_only
            ? "mrv_lower(f.name) LIKE ?1 ESCAPE '!'"
            : "(mrv_lower(f.name) LIKE ?1 ESCAPE '!' OR mrv_lower(f.path) LIKE ?1 ESCAPE '!')";
    std::string trigram_filter = trigram ? "AND file_names MATCH ?6" : "AND (?6 IS NOT NULL)";
    std::string sql =
        "SELECT f.project_id,f.path,f.name,f.directory,f.depth,p.json FROM " + source +
        " JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=p.source_id WHERE "
        "s.connected=1 AND f.path<>'' AND " +
        name_filter +
        " AND (?2 IS NULL OR f.project_id=?2) AND (?3=0 OR f.directory=1) AND (?4 IS NULL OR "
        "f.depth<=?4) " +
        trigram_filter +
        " ORDER BY CASE WHEN mrv_lower(f.name)=?5 THEN 0 WHEN mrv_lower(f.name) LIKE ?7 ESCAPE "
        "'!' THEN 1 ELSE 2 END,length(f.path),f.path COLLATE NOCASE,p.path COLLATE NOCASE LIMIT "
        "?8";

    auto statement = TRY(connection.prepare(sql));
    Result<void> bound = statement.bind(1, "%" + escaped + "%");
    bind_project(statement, 2, project_id, bound);
    if (bound)
        bound = statement.bind(3, int64_t{mode == SearchMode::Folder ? 1 : 0});
    if (bound)
        bound = depth == SearchDepth::TopLevels ? statement.bind(4, int64_t{3})
                                                : statement.bind_null(4);
    if (bound)
        bound = statement.bind(5, lower);
    if (bound)
        bound = statement.bind(6, expression);
    if (bound)
        bound = statement.bind(7, escaped + "%");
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
        hit.match_kind = unicode_lower(hit.name) == lower ? MatchKind::Exact : MatchKind::Substring;
        hits.push_back(std::move(hit));
    }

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

Result<std::vector<SearchHit>> content_search(sqlite::Connection& connection,
                                              const std::string& query,
                                              const std::optional<std::string>& project_id,
                                              uint32_t limit) {
    std::string expression = content_match_expression(query);
    if (expression.empty())
        return std::vector<SearchHit>();
    auto statement = TRY(connection.prepare(CONTENT_STATEMENT));
    Result<void> bound = statement.bind(1, expression);
    bind_project(statement, 2, project_id, bound);
    if (bound)
        bound = statement.bind(3, int64_t{limit});
    TRY(std::move(bound));
    ProjectNames names;
    std::vector<SearchHit> hits;
    while (TRY(statement.step())) {
        SearchHit hit;
        hit.project_id = statement.column_text(0);
        hit.path = statement.column_text(1);
        size_t slash = hit.path.rfind('/');
        hit.name = slash == std::string::npos ? hit.path : hit.path.substr(slash + 1);
        hit.excerpt = statement.column_text(2);
        hit.directory = false;
        hit.depth = static_cast<uint32_t>(std::count(hit.path.begin(), hit.path.end(), '/') + 1);
        hit.project_name = TRY(names.name_of(hit.project_id, statement.column_text(3)));
        hit.match_kind = MatchKind::Content;
        hits.push_back(std::move(hit));
    }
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
// freed back to the system: the allocator keeps it otherwise, and a burst of searches on the
// blocking pool left the resident size several times larger than an index pass does.
class SearchInFlight {
public:
    SearchInFlight() { s_running.fetch_add(1); }
    ~SearchInFlight() {
        if (s_running.fetch_sub(1) == 1)
            release_free_memory();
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
    sqlite::Connection connection = TRY(reader_connection(workspace));
    if (*mode == SearchMode::Content)
        return content_search(connection, normalized, project_id, limit);
    return name_search(connection, normalized, project_id, *mode, depth, limit);
}

}  // namespace quillet
