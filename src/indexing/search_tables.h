// In-memory tables that answer name and content searches without evaluating every row in SQL:
// the `files` rows with their lower-cased and full-text-folded names and paths, and the row ids
// of `file_contents` with their project and path. They are read from the database at first use
// and read again whenever another connection has committed since (the index pass's commit, a
// clearing, a removed source), inside the same read transaction as the search, so a search never
// sees rows older than its own snapshot. Nothing is written to the database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"
#include "records/enums.h"
#include "workspace/index_changes.h"

struct Fts5Tokenizer;
struct fts5_tokenizer;

namespace quillet {

// The case folding of the trigram tokenizer that feeds `file_names`, asked of the engine itself
// one code point at a time (and remembered), so that a substring test over folded texts agrees
// with the engine's trigram match character for character.
class TrigramFold {
public:
    // Fails with the engine's message when the tokenizer cannot be found or created.
    static Result<TrigramFold> create(sqlite::Connection& connection);
    TrigramFold(TrigramFold&& other) noexcept;
    TrigramFold& operator=(TrigramFold&&) = delete;
    TrigramFold(const TrigramFold&) = delete;
    TrigramFold& operator=(const TrigramFold&) = delete;
    ~TrigramFold();

    // The folded form of valid UTF-8 text; nullopt for text that is not valid UTF-8 or when the
    // tokenizer does not fold one code point into exactly one.
    std::optional<std::string> fold(std::string_view text);

private:
    TrigramFold() = default;
    std::optional<std::string> fold_code_point(uint32_t code_point);

    std::unique_ptr<fts5_tokenizer> m_methods;
    Fts5Tokenizer* m_tokenizer = nullptr;
    std::unordered_map<uint32_t, std::string> m_folded;
};

// A piece of the tables' text store.
struct TextSpan {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// One row of `files` (the project's own row left out), as the name search compares it.
struct NameRow {
    uint32_t project = 0;     // index into SearchTables::project_ids
    uint32_t depth = 0;       // f.depth
    uint32_t path_chars = 0;  // length(f.path): characters, as the engine counts them
    bool directory = false;
    TextSpan path, name;              // as stored
    TextSpan lower_path, lower_name;  // mrv_lower of each
    TextSpan fold_path, fold_name;    // the trigram tokenizer's folding of each
};

// One row of `file_contents`: its row id (that of `file_text`), project, path and the number of
// tokens the full-text table holds for it (its `file_text_docsize` entry).
struct ContentRow {
    int64_t rowid = 0;
    uint32_t project = 0;
    uint32_t tokens = 0;
    TextSpan path;
};

// The rows whose text holds each run of `gram` bytes, for finding the few rows that may hold a
// text without reading every row. Runs are hashed into buckets, so a bucket's rows may also hold
// other runs: a candidate is only a row worth testing.
struct GramIndex {
    uint32_t gram = 0;
    uint32_t bits = 0;             // log2 of the number of buckets
    std::vector<uint32_t> starts;  // each bucket's first place in `rows`, and the end
    std::vector<uint32_t> rows;    // row indexes, ascending within a bucket, each once

    // Indexes `texts`, one per row, in row order.
    static GramIndex build(uint32_t gram, std::span<const std::string_view> texts);

    // A row that went, in the `moved` list of update.
    static constexpr uint32_t NO_ROW = UINT32_MAX;

    // The index after rows went and came, each row listed under its runs as build lists it (in
    // the buckets it was built with), without reading the kept rows' texts again: `moved[i]` is the
    // new index of old row i, or NO_ROW when it went (kept rows keep their order), and `added`
    // holds each added row's new index and text.
    void update(std::span<const uint32_t> moved,
                std::span<const std::pair<uint32_t, std::string_view>> added);

    // Every row whose text may hold `needle` (the rows of its rarest run), ascending; nullopt
    // when the needle is shorter than a run, and so every row may hold it.
    std::optional<std::span<const uint32_t>> candidates(std::string_view needle) const;

    size_t memory_bytes() const;
};

// The tables as of one read transaction.
struct SearchTables {
    std::vector<std::string> project_ids;  // every project id a row refers to
    std::string text;                      // the store every TextSpan points into
    // Sorted by project, then by path with the separator ahead of every other character, so that
    // a folder's rows follow it directly: rows [i, subtree_end[i]) are row i and everything
    // inside it.
    std::vector<NameRow> names;
    std::vector<uint32_t> subtree_end;
    // Whether every row's lower-cased and folded path is its folder's, a separator and its own
    // name (or its name alone at the top), with its depth above its folder's. Then a text without
    // a separator is in a row's path exactly when it is in the name of the row or of a folder
    // holding it, and the name search reads names only; otherwise it reads every path.
    bool paths_from_names = false;
    GramIndex fold_name_grams;         // three-byte runs of each fold_name
    GramIndex lower_name_grams;        // two-byte runs of each lower_name
    std::vector<ContentRow> contents;  // sorted by rowid
    // The index into `contents` of each row id from `contents_base` on (NO_CONTENT_ROW where there
    // is none), so that a ranked match finds its row without a search; empty when the row ids
    // are too sparse for it to stay small, and content_row_of then searches `contents`.
    std::vector<uint32_t> content_at;
    int64_t contents_base = 0;
    // Name and content rows removed or added by update_search_tables since the tables were read.
    uint64_t changed_rows = 0;

    std::string_view at(TextSpan span) const { return {text.data() + span.offset, span.size}; }

    // Bytes held, for the benchmark's report.
    size_t memory_bytes() const;
};

inline constexpr uint32_t NO_CONTENT_ROW = UINT32_MAX;

// Reads the tables inside the caller's read transaction. Nullopt (not a failure) when a stored
// name or path is not valid UTF-8: such rows are left to the statements, which report them.
// Fails with the engine's message.
Result<std::optional<SearchTables>> read_search_tables(sqlite::Connection& connection,
                                                       TrigramFold& fold);

// The share of the rows (name and content rows together) that may change between two full reads
// of the tables: one in SEARCH_TABLES_CHANGE_SHARE (a third). Beyond it the tables are read in full
// again.
inline constexpr uint64_t SEARCH_TABLES_CHANGE_SHARE = 3;

// How update_search_tables ended.
enum class TablesUpdate {
    Updated,    // the tables hold the rows of the caller's read transaction
    ReadAgain,  // too many rows changed, or a changed row cannot be held; the tables are unchanged
};

// Brings tables read at one state of the index to the state of the caller's read transaction,
// given the recorded changes that lead from the one to the other: the rows those changes name are
// read again and replace the tables' rows of the same project and path; every other row stays.
// The tables then answer as tables read in full at the new state would, and hold no more memory
// than those (the texts of rows that went are dropped, nothing is held in reserve), but for the
// ids of projects left without rows. Fails with the engine's message, and the tables must then
// be dropped.
Result<TablesUpdate> update_search_tables(sqlite::Connection& connection, TrigramFold& fold,
                                          SearchTables& tables,
                                          std::span<const IndexChange> changes);

// The project positions a search allows: for each entry of SearchTables::project_ids, its place
// in "ORDER BY p.path COLLATE NOCASE" among the projects of connected sources (within the one
// project asked for, when there is one), or -1 when the search skips it.
using ProjectOrder = std::vector<int32_t>;

// The name statement's rows, as indexes into tables.names, in the statement's order (rank, then
// the length of the path in characters, the path and the project's path compared ignoring ASCII
// case, then the path byte by byte) and cut to `limit`. `lower` is the lower-cased query,
// `folded` its trigram folding (used from three characters on).
std::vector<uint32_t> select_name_rows(const SearchTables& tables, const ProjectOrder& order,
                                       std::string_view lower, std::string_view folded,
                                       bool trigram, bool names_only, SearchMode mode,
                                       bool depth_limited, uint32_t limit);

// A matching row of the full-text statement with its rank.
struct RankedRow {
    double rank = 0;
    uint32_t content = 0;  // index into tables.contents
};

// Keeps the best `limit` rows in the statement's order: rank, then the path byte by byte, then
// the project's path ignoring ASCII case. Rows of projects the order skips are dropped.
std::vector<RankedRow> select_content_rows(const SearchTables& tables, const ProjectOrder& order,
                                           std::vector<RankedRow> rows, uint32_t limit);

// The index of the content row with this rowid, or nullopt.
std::optional<uint32_t> content_row_of(const SearchTables& tables, int64_t rowid);

// The name of the full-text ranking function that register_search_rank adds.
inline constexpr std::string_view SEARCH_RANK_FUNCTION = "search_rank";

// Registers search_rank(file_text) on the connection: the value the built-in bm25() gives with
// no weights, computed in the same order of operations, but with each row's token count taken
// from the tables (when they hold the row) instead of a lookup in the database per row. The
// term statistics are read once per statement, as bm25() reads them. `tables` must outlive the
// connection; it may be empty or replaced between statements. Fails with the engine's message.
Result<void> register_search_rank(sqlite::Connection& connection,
                                  const std::optional<SearchTables>* tables);

}  // namespace quillet
