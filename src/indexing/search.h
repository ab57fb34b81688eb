// Search over the file index: file and folder names (trigram full-text table from three
// characters, LIKE below), folders near the top of every project, and indexed file text. Search
// only reads the database and never touches the disk. It runs on a read-only connection of its
// own (the database is in write-ahead mode), so a search never holds the main connection's lock
// that every other command needs; that connection and the in-memory tables of search_tables.h
// are kept between searches, which run one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/enums.h"
#include "records/results.h"
#include "workspace/index_changes.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr std::string_view SEARCH_QUERY_TOO_LONG = "Search query is too long.";
inline constexpr std::string_view UNKNOWN_SEARCH_MODE = "Unknown search mode.";
inline constexpr size_t SEARCH_QUERY_LIMIT_BYTES = 500;
inline constexpr size_t SEARCH_CONTENT_WORDS = 20;
inline constexpr uint32_t SEARCH_FILES_LIMIT = 150;
inline constexpr uint32_t SEARCH_FOLDERS_LIMIT = 300;

// Whether name hits are limited to depth 3 and, for a query without "/", to names.
enum class SearchDepth { Unlimited, TopLevels };

// Searches in `mode`, in one project or (no id) every project of a connected source; at most
// `limit` hits. No mode stands for a mode name the caller could not read (see
// search_mode_named). A blank query gives no hits at once, whatever the mode. Fails with
// "Search query is too long." (over 500 bytes after "\" became "/", or holding U+0000), then
// "Unknown search mode." for no mode, the engine's message or the JSON reader's text. Blocking;
// any thread.
Result<std::vector<SearchHit>> search_index(WorkspaceState& workspace, std::string_view query,
                                            const std::optional<std::string>& project_id,
                                            std::optional<SearchMode> mode, SearchDepth depth,
                                            uint32_t limit);

// How search_index finds its rows. Both give the same hits in the same order: the statements
// read every candidate row in SQL; the tables (the normal way) answer from memory kept between
// searches and read again after another connection's commit, and use the statements for rows
// the tables cannot hold.
enum class SearchEngine { Tables, Statements };

// search_index through the chosen engine.
Result<std::vector<SearchHit>> search_index_by(SearchEngine engine, WorkspaceState& workspace,
                                               std::string_view query,
                                               const std::optional<std::string>& project_id,
                                               std::optional<SearchMode> mode, SearchDepth depth,
                                               uint32_t limit);

// Reads the in-memory tables the searches keep, or brings them up to the index as it is now, so
// that the next search finds them ready. Holds the shelf's lock throughout: a search that arrives
// meanwhile waits for this build and then uses its tables. Fails with the lock's text or the
// engine's message. Blocking.
Result<void> prepare_search_tables(SearchShelf& shelf);

// Records a commit to the index's rows for the kept tables, which the next search (or
// prepare_search_tables) brings up by it. Call after the commit, holding no database lock; waits
// for a running search. A change that cannot be recorded (no kept tables yet, a failed lock) is
// dropped: the tables are then read in full when next used.
void record_index_change(WorkspaceState& workspace, IndexChange change);

// How the kept tables came to follow the index: read in full, or brought up to date from the
// recorded changes.
struct SearchTablesUpkeep {
    uint64_t full_reads = 0;
    uint64_t updates = 0;
};

// The counts since the tables were first read (zeros before), or the search lock's failure text.
// Blocking: waits for a running search.
Result<SearchTablesUpkeep> search_tables_upkeep(WorkspaceState& workspace);

// Bytes of the in-memory tables the searches keep (0 before the first search), or the search
// lock's failure text. Blocking: waits for a running search.
Result<size_t> search_memory_bytes(WorkspaceState& workspace);

// The mode of its exact wire name ("filename", "folder", "content"), or nullopt for any other
// text; search_index turns nullopt into its "Unknown search mode." failure.
std::optional<SearchMode> search_mode_named(std::string_view name);

// The full-text expression of a content query: each word that has a letter or a digit (at most
// the first 20 such words) as a quoted prefix term, joined by " AND "; empty when no word is
// left. Words of punctuation alone are dropped: the tokenizer would turn them into an empty
// phrase, which matches nothing and so would make the whole query match nothing.
std::string content_match_expression(std::string_view normalized_query);

}  // namespace quillet
