// The search's in-memory tables. See search_tables.h.
#include "indexing/search_tables.h"

#include <sqlite3.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/text.h"
#include "indexing/search_tables_rows.h"

namespace quillet {

namespace {

// Text that the trigram tokenizer folds one character at a time: two characters that fold to
// themselves follow each code point, so every fold comes back as one trigram.
constexpr std::string_view FOLD_PADDING = "\x01\x01";

// Gathers what the tokenizer emits, in order of emission. fold_code_point counts the entries to
// tell whether a character came back as exactly one trigram.
struct Tokens {
    std::vector<std::string> tokens;
};

// FTS5 calls this once per token. The bytes are copied because the token buffer belongs to the
// tokenizer and may be reused after the callback returns. SQLITE_OK lets tokenizing go on; any
// other code would stop it and come back from xTokenize.
int collect_token(void* context, int, const char* token, int size, int, int) {
    static_cast<Tokens*>(context)->tokens.emplace_back(token, static_cast<size_t>(size));
    return SQLITE_OK;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Texts compared as COLLATE NOCASE compares them, with the engine's own comparison: ASCII letters
// folded, then byte order, then the shorter text first.
int compare_nocase(std::string_view a, std::string_view b) {
    // The length is bounded by the shorter text, so neither view needs a terminating NUL. For "Ab"
    // and "abc" the first two bytes compare equal, and the length test below then puts "Ab" first.
    int c = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(std::min(a.size(), b.size())));
    if (c != 0)
        return c;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool contains(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return true;
    // Plain byte search. Case must already be settled by the caller, who passes text and needle in
    // the same lowered or folded form.
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// The bucket of the run of `gram` bytes at `run`: the run itself when the buckets can hold every
// run apart, else its multiplicative hash.
uint32_t gram_bucket(const char* run, uint32_t gram, uint32_t bits) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < gram; ++i)
        value = (value << 8) | static_cast<unsigned char>(run[i]);
    // With two-byte runs and 16 bits, "ab" gets bucket 0x6162 and no two runs share one.
    // Three-byte runs would need 24 bits, more than GramIndex::build gives, so they are hashed and
    // different runs can meet in one bucket. A bucket is therefore a list of possible rows, to be
    // checked against the text.
    if (bits >= 8 * gram)
        return value;
    return (value * 2654435761u) >> (32 - bits);
}

// Whether `path` is `folder`, a separator and `name`.
bool joins(std::string_view path, std::string_view folder, std::string_view name) {
    // The size test comes first: it keeps the index of the separator in range and stops folder and
    // name from overlapping. "src/a.h" passes for "src" and "a.h" because 7 = 3 + 1 + 3.
    return path.size() == folder.size() + 1 + name.size() && path.starts_with(folder) &&
           path[folder.size()] == '/' && path.ends_with(name);
}

// What search_rank reads once per statement.
struct RankData {
    std::vector<double> idf;   // per phrase
    std::vector<double> freq;  // per phrase, for the current row
    double average = 0;        // tokens per row
};

// Callback of xQueryPhrase, which visits each row holding the phrase once, so the count is of rows
// and not of occurrences. That is the number the idf needs.
int count_rows(const Fts5ExtensionApi*, Fts5Context*, void* context) {
    ++*static_cast<int64_t*>(context);
    return SQLITE_OK;
}

void delete_rank_data(void* data) {
    delete static_cast<RankData*>(data);
}

// Scores one matching row by the BM25 formula, with all columns weighing the same. Values that
// depend on the whole index are worked out on the first row and kept as FTS5 auxiliary data; later
// rows need only their own phrase counts and token total. The total comes from the in-memory
// tables when they hold the row, which spares a read of its size record.
void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                 sqlite3_value**) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    // Null on the first row a statement ranks. Afterwards it is the RankData stored below, so the
    // phrase queries over the whole index are not repeated for every row.
    auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    int code = SQLITE_OK;
    if (data == nullptr) {
        auto fresh = std::make_unique<RankData>();
        int phrases = api->xPhraseCount(fts);
        sqlite3_int64 rows = 0;
        sqlite3_int64 total = 0;
        code = api->xRowCount(fts, &rows);
        if (code == SQLITE_OK)
            code = api->xColumnTotalSize(fts, -1, &total);
        if (code == SQLITE_OK)
            fresh->average = static_cast<double>(total) / static_cast<double>(rows);
        for (int i = 0; code == SQLITE_OK && i < phrases; ++i) {
            int64_t hits = 0;
            code = api->xQueryPhrase(fts, i, &hits, count_rows);
            if (code == SQLITE_OK) {
                // A phrase held by 10 of 100 rows gets ln(90.5 / 10.5), about 2.15. One held by 60
                // of 100 gives ln(40.5 / 60.5), which is negative and would make a match lower the
                // score, so values at or below zero become 1e-6.
                double idf = std::log((static_cast<double>(rows - hits) + 0.5) /
                                      (static_cast<double>(hits) + 0.5));
                fresh->idf.push_back(idf <= 0.0 ? 1e-6 : idf);
            }
        }
        fresh->freq.resize(fresh->idf.size());
        if (code == SQLITE_OK)
            code = api->xSetAuxdata(fts, fresh.get(), delete_rank_data);
        if (code != SQLITE_OK) {
            sqlite3_result_error_code(context, code);
            return;
        }
        data = fresh.release();
    }
    // Each phrase's instances in this row, walked straight off its position list: the same count
    // as the instance array that bm25 builds, without building it.
    for (size_t phrase = 0; code == SQLITE_OK && phrase < data->freq.size(); ++phrase) {
        Fts5PhraseIter iterator;
        int column = 0;
        int offset = 0;
        double count = 0.0;
        code = api->xPhraseFirst(fts, static_cast<int>(phrase), &iterator, &column, &offset);
        // The iterator reports the end of the position list with a negative column. A phrase
        // missing from this row, as can happen in an OR query, ends at once with a count of 0 and
        // adds nothing to the score.
        while (code == SQLITE_OK && column >= 0) {
            count += 1.0;
            api->xPhraseNext(fts, &iterator, &column, &offset);
        }
        data->freq[phrase] = count;
    }
    double tokens = 0.0;
    if (code == SQLITE_OK) {
        // The user data is the slot made by register_search_rank, which holds a pointer to the
        // caller's optional. It is followed anew for every row, so tables filled or replaced after
        // registration are picked up without registering again.
        const auto* tables =
            *static_cast<const std::optional<SearchTables>* const*>(api->xUserData(fts));
        std::optional<uint32_t> row;
        if (tables != nullptr && tables->has_value())
            row = content_row_of(**tables, api->xRowid(fts));
        if (row) {
            tokens = static_cast<double>((**tables).contents[*row].tokens);
        } else {
            // Without tables, or for a row they do not list, FTS5 is asked instead. Column -1
            // means the tokens of all columns together, the same total that token_total adds up
            // from the size record.
            int counted = 0;
            code = api->xColumnSize(fts, -1, &counted);
            tokens = static_cast<double>(counted);
        }
    }
    double score = 0.0;
    for (size_t i = 0; code == SQLITE_OK && i < data->idf.size(); ++i) {
        // The frequency saturates and long rows are damped. With a count of 2 in a row of average
        // length the factor is 2 * 2.2 / (2 + 1.2) = 1.375; in a row twice as long the divisor
        // grows to 2 + 1.2 * 1.75 = 4.1 and the factor falls to about 1.07.
        score += data->idf[i] * ((data->freq[i] * (k1 + 1.0)) /
                                 (data->freq[i] + k1 * (1 - b + b * tokens / data->average)));
    }
    // Negated like the built-in bm25, so the best match has the smallest value and an ascending
    // sort puts it first. select_content_rows relies on this direction.
    if (code == SQLITE_OK)
        sqlite3_result_double(context, -1.0 * score);
    else
        sqlite3_result_error_code(context, code);
}

// Gets the FTS5 extension interface of this connection the way SQLite provides for: the SQL
// function fts5() writes the interface's address through a pointer bound with the type name
// "fts5_api_ptr".
Result<fts5_api*> fts5_api_of(sqlite::Connection& connection) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(connection.handle(), "SELECT fts5(?1)", -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        code = sqlite3_step(statement);
        // A row is the expected outcome of the step, so it is turned into success here. The
        // interface pointer is still tested below, and one left null is reported as a general
        // SQLite error.
        code = code == SQLITE_ROW ? SQLITE_OK : code;
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_OK || api == nullptr)
        return fail(connection.error_text(code == SQLITE_OK ? SQLITE_ERROR : code));
    return api;
}

}  // namespace

// Makes search_rank callable in this connection's full-text queries. The optional behind `tables`
// is not copied: it must stay at its address while the connection can rank. A null pointer or an
// empty optional is allowed and makes search_rank ask FTS5 for the token counts.
Result<void> register_search_rank(sqlite::Connection& connection,
                                  const std::optional<SearchTables>* tables) {
    fts5_api* api = TRY(fts5_api_of(connection));
    // The function's data is a pointer to the slot, kept as long as the connection.
    auto* slot = new const std::optional<SearchTables>*(tables);
    int code = api->xCreateFunction(
        api, std::string(SEARCH_RANK_FUNCTION).c_str(), slot, search_rank,
        [](void* data) { delete static_cast<const std::optional<SearchTables>**>(data); });
    if (code != SQLITE_OK)
        return fail(connection.error_text(code));
    return {};
}

// Borrows FTS5's own trigram tokenizer, so that text folded in memory follows that tokenizer's
// case rules rather than a second implementation of them. The result uses the connection's FTS5
// module.
Result<TrigramFold> TrigramFold::create(sqlite::Connection& connection) {
    fts5_api* api = TRY(fts5_api_of(connection));
    int code = SQLITE_OK;
    TrigramFold fold;
    void* user_data = nullptr;
    fold.m_methods = std::make_unique<fts5_tokenizer>();
    code = api->xFindTokenizer(api, "trigram", &user_data, fold.m_methods.get());
    if (code != SQLITE_OK)
        return fail(connection.error_text(code));
    // No arguments means the tokenizer's default options, under which it ignores case.
    code = fold.m_methods->xCreate(user_data, nullptr, 0, &fold.m_tokenizer);
    if (code != SQLITE_OK)
        return fail(connection.error_text(code));
    return fold;
}

TrigramFold::TrigramFold(TrigramFold&& other) noexcept
    : m_methods(std::move(other.m_methods)),
      m_tokenizer(other.m_tokenizer),
      m_folded(std::move(other.m_folded)) {
    // The tokenizer now belongs to the new object. Clearing the source's pointer keeps its
    // destructor from deleting the tokenizer a second time, or from going through m_methods, which
    // the move has emptied.
    other.m_tokenizer = nullptr;
}

TrigramFold::~TrigramFold() {
    if (m_tokenizer != nullptr)
        m_methods->xDelete(m_tokenizer);
}

// Folds one character by running the tokenizer over it and the padding, then cutting the padding
// off the single trigram. For "É" the input is "É\x01\x01", the token is "é\x01\x01" and the
// result is "é". Successful folds are cached, so a character costs one tokenizer call however
// often it occurs; failures are not cached.
std::optional<std::string> TrigramFold::fold_code_point(uint32_t code_point) {
    if (auto found = m_folded.find(code_point); found != m_folded.end())
        return found->second;
    // Room for the longest UTF-8 sequence and the padding behind it. U8_APPEND is given only the
    // first part as its capacity, so the copy of the padding below always fits.
    char bytes[U8_MAX_LENGTH + FOLD_PADDING.size()];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(code_point), error);
    if (error)
        return std::nullopt;
    std::memcpy(bytes + length, FOLD_PADDING.data(), FOLD_PADDING.size());
    Tokens tokens;
    int code = m_methods->xTokenize(m_tokenizer, &tokens, FTS5_TOKENIZE_DOCUMENT, bytes,
                                    length + static_cast<int>(FOLD_PADDING.size()), collect_token);
    // Anything but one token ending in the padding means that the character did not fold on its
    // own to something that can be cut out, so the caller is told that there is no fold.
    if (code != SQLITE_OK || tokens.tokens.size() != 1 || !tokens.tokens[0].ends_with(FOLD_PADDING))
        return std::nullopt;
    std::string folded = tokens.tokens[0].substr(0, tokens.tokens[0].size() - FOLD_PADDING.size());
    m_folded.emplace(code_point, folded);
    return folded;
}

std::optional<std::string> TrigramFold::fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    int32_t offset = 0;
    auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        auto byte = static_cast<unsigned char>(text[static_cast<size_t>(offset)]);
        // NUL is kept out of this shortcut. It goes on to U8_NEXT, comes back as code point 0 and
        // fails the text together with malformed UTF-8, for which the code point is negative.
        if (byte < 0x80 && byte != 0) {
            // The tokenizer folds the ASCII letters and nothing else below 0x80.
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                     : static_cast<char>(byte));
            ++offset;
            continue;
        }
        UChar32 code_point = 0;
        U8_NEXT(text.data(), offset, length, code_point);
        if (code_point <= 0)
            return std::nullopt;
        auto folded = fold_code_point(static_cast<uint32_t>(code_point));
        if (!folded)
            return std::nullopt;
        out += *folded;
    }
    return out;
}

// The sum of the varints of a `docsize` entry: the row's tokens over every column.
uint32_t token_total(std::string_view blob) {
    // Each varint is the token count of one column. The bytes 0x81 0x05 0x07 hold two of them, (1
    // << 7) | 5 = 133 and 7, so the total is 140.
    uint32_t total = 0;
    size_t at = 0;
    while (at < blob.size()) {
        uint64_t value = 0;
        for (int i = 0; i < 9 && at < blob.size(); ++i) {
            auto byte = static_cast<unsigned char>(blob[at++]);
            // In SQLite's varint format the ninth byte carries eight value bits and no
            // continuation flag, so it is taken whole and ends the number.
            if (i == 8) {
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0)
                break;
        }
        total += static_cast<uint32_t>(value);
    }
    return total;
}

// Paths compared as the name rows are sorted: byte by byte, with the separator first.
int compare_tree_order(std::string_view a, std::string_view b) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        // Putting "/" below every other byte keeps a folder's contents directly behind it: "a",
        // "a/b", "a.txt". In plain byte order "a.txt" would come between the two, since "." is
        // less than "/". The + 1 keeps a zero byte from tying with the separator.
        auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
        return rank(a[i]) < rank(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Whether name row `a` comes before `b` in folder order: by project, then by path with the
// separator first.
bool before_in_tree(const SearchTables& tables, const NameRow& a, const NameRow& b) {
    if (a.project != b.project)
        return a.project < b.project;
    return compare_tree_order(tables.at(a.path), tables.at(b.path)) < 0;
}

// Links each name row (in folder order) to the folders that hold it; see SearchTables.
void link_folders(SearchTables& tables) {
    // One pass with a stack of open folders. It relies on folder order, in which the rows inside a
    // folder form one unbroken run after it. For the rows "a", "a/b", "c", with "a" a folder, the
    // ends become 2, 2 and 3.
    std::vector<NameRow>& names = tables.names;
    auto count = static_cast<uint32_t>(names.size());
    tables.subtree_end = std::vector<uint32_t>(count, 0);
    tables.paths_from_names = true;
    std::vector<uint32_t> open;  // the folders holding the current row, innermost last
    // The extra round at i == count has no row of its own. It closes the folders still open, whose
    // runs reach to the end of the table.
    for (uint32_t i = 0; i <= count; ++i) {
        while (!open.empty()) {
            const NameRow& folder = names[open.back()];
            if (i < count && names[i].project == folder.project) {
                std::string_view folder_path = tables.at(folder.path);
                std::string_view path = tables.at(names[i].path);
                // The byte after the folder's path must be the separator, or "ab/c" would count as
                // inside "a". Once the innermost open folder holds the row, the outer ones do too,
                // so the loop can stop.
                if (path.size() > folder_path.size() && path.starts_with(folder_path) &&
                    path[folder_path.size()] == '/')
                    break;
            }
            tables.subtree_end[open.back()] = i;
            open.pop_back();
        }
        if (i == count)
            break;
        const NameRow& row = names[i];
        // A run of just the row itself. This is final for a file; a folder gets its real end when
        // it is popped.
        tables.subtree_end[i] = i + 1;
        // Tells whether the path is the containing folder's path, a separator and the name, in the
        // original, lowered and folded forms alike. Only if this holds for all rows can
        // select_name_rows search names instead of paths: a needle without "/" found in a path
        // must then lie in the row's name or in that of a folder above it. One row whose parent
        // folder is not listed turns this off for the whole table.
        bool joined = false;
        if (open.empty()) {
            joined = tables.at(row.path) == tables.at(row.name) &&
                     tables.at(row.lower_path) == tables.at(row.lower_name) &&
                     tables.at(row.fold_path) == tables.at(row.fold_name);
        } else {
            const NameRow& folder = names[open.back()];
            // Depth must grow along with nesting because select_name_rows skips a folder's whole
            // run once the folder is too deep.
            joined = row.depth > folder.depth &&
                     joins(tables.at(row.path), tables.at(folder.path), tables.at(row.name)) &&
                     joins(tables.at(row.lower_path), tables.at(folder.lower_path),
                           tables.at(row.lower_name)) &&
                     joins(tables.at(row.fold_path), tables.at(folder.fold_path),
                           tables.at(row.fold_name));
        }
        tables.paths_from_names = tables.paths_from_names && joined;
        if (row.directory)
            open.push_back(i);
    }
}

// The direct lookup of content rows by row id, when the ids are dense enough; see SearchTables.
void index_contents(SearchTables& tables) {
    // A new vector: clearing the old one would keep its room for a span that may have shrunk.
    tables.content_at = std::vector<uint32_t>();
    // An empty content_at is the sign for content_row_of to use binary search instead, so the
    // early return and a span that is too wide both leave a working state.
    tables.contents_base = 0;
    // Row ids are mostly dense (a rebuild adds a new run of them); a span of at most four ids per
    // row keeps the lookup table within a quarter of the rows' own size.
    if (tables.contents.empty())
        return;
    // The first and last rows give the range of ids only because the contents are in ascending row
    // id order. Three rows with ids 100 to 107 span 8, within the 12 allowed, and get the direct
    // table; ids 100 to 120 span 21 and do not.
    int64_t first = tables.contents.front().rowid;
    auto span = static_cast<uint64_t>(tables.contents.back().rowid - first) + 1;
    if (span <= 4 * static_cast<uint64_t>(tables.contents.size()) && span < NO_CONTENT_ROW) {
        tables.contents_base = first;
        // Ids in the range that belong to no row keep the marker, which content_row_of reports as
        // not found.
        tables.content_at.assign(span, NO_CONTENT_ROW);
        for (size_t i = 0; i < tables.contents.size(); ++i)
            tables.content_at[static_cast<size_t>(tables.contents[i].rowid - first)] =
                static_cast<uint32_t>(i);
    }
}

// A name row of one `files` row, its texts added to `store`; nullopt when the name or path is not
// valid UTF-8 or does not fold (rows the tables cannot hold).
std::optional<NameRow> make_name_row(TextStore& store, TrigramFold& fold, uint32_t project,
                                     const std::string& path, const std::string& name,
                                     bool directory, int64_t depth) {
    if (!is_valid_utf8(path) || !is_valid_utf8(name))
        return std::nullopt;
    NameRow row;
    row.project = project;
    row.directory = directory;
    row.depth = static_cast<uint32_t>(depth);
    row.path_chars = static_cast<uint32_t>(utf8_length(path));
    row.path = store.add(path);
    row.name = store.add_as_tail(name, row.path);
    if (is_ascii(path) && is_ascii(name)) {
        // Lower-casing and the tokenizer's folding agree on ASCII: one copy serves both.
        std::string lower_path = unicode_lower(path);
        row.lower_path = store.add_or_reuse(lower_path, row.path);
        row.lower_name = store.add_as_tail(unicode_lower(name), row.lower_path);
        row.fold_path = row.lower_path;
        row.fold_name = row.lower_name;
        return row;
    }
    // Outside ASCII, lower-casing and the tokenizer's folding can differ, so both forms are kept:
    // the lowered one for needles too short for trigrams, the folded one for the rest. If either
    // fold fails, the path and name already added stay in the store; read_search_tables then gives
    // up the whole table.
    auto fold_path = fold.fold(path);
    auto fold_name = fold.fold(name);
    if (!fold_path || !fold_name)
        return std::nullopt;
    row.lower_path = store.add_or_reuse(unicode_lower(path), row.path);
    row.lower_name = store.add_as_tail(unicode_lower(name), row.lower_path);
    row.fold_path = store.add_or_reuse(*fold_path, row.lower_path);
    row.fold_name = store.add_as_tail(*fold_name, row.fold_path);
    return row;
}

namespace {

// Links the name rows and indexes the names' runs; see SearchTables.
void link_names(SearchTables& tables) {
    // Requires the names in their final order, because subtree_end and both gram indexes refer to
    // rows by position. Sorting or inserting afterwards would leave them pointing at the wrong
    // rows.
    link_folders(tables);
    auto count = static_cast<uint32_t>(tables.names.size());
    std::vector<std::string_view> texts(count);
    for (uint32_t i = 0; i < count; ++i)
        texts[i] = tables.at(tables.names[i].fold_name);
    // Three-byte runs serve the folded names that trigram queries search, and two-byte runs the
    // lowered names for shorter queries. The lengths are bytes, not characters, so one two-byte
    // character is already enough for the second index.
    tables.fold_name_grams = GramIndex::build(3, texts);
    for (uint32_t i = 0; i < count; ++i)
        texts[i] = tables.at(tables.names[i].lower_name);
    tables.lower_name_grams = GramIndex::build(2, texts);
}

// Sorts the name rows into folder order and links them.
void arrange_names(SearchTables& tables) {
    std::sort(tables.names.begin(), tables.names.end(),
              [&](const NameRow& a, const NameRow& b) { return before_in_tree(tables, a, b); });
    link_names(tables);
}

}  // namespace

// Builds the lists as a counting sort in two passes over the same runs: the first sizes each
// bucket, the second fills it. Rows are visited in ascending order, so each bucket's list is
// ascending as well, which select_name_rows and update depend on.
GramIndex GramIndex::build(uint32_t gram, std::span<const std::string_view> texts) {
    GramIndex index;
    index.gram = gram;
    // About a bucket per row, within what the runs can tell apart.
    index.bits = std::clamp<uint32_t>(static_cast<uint32_t>(std::bit_width(texts.size())), 10,
                                      std::min<uint32_t>(18, 8 * gram));
    // For 5000 texts the bit width is 13, giving 8192 buckets. A small set still gets 1024, and
    // the most is 262144 for three-byte runs and 65536 for two-byte runs.
    size_t buckets = size_t{1} << index.bits;
    std::vector<uint32_t> last(buckets, UINT32_MAX);
    std::vector<uint32_t> counts(buckets + 1, 0);
    auto each_run = [&](auto&& visit) {
        for (uint32_t row = 0; row < texts.size(); ++row) {
            std::string_view text = texts[row];
            for (size_t at = 0; at + gram <= text.size(); ++at) {
                uint32_t bucket = gram_bucket(text.data() + at, gram, index.bits);
                // A row is listed once per bucket even if its text repeats a run, as "aaaa" does,
                // or if two of its runs hash alike. Remembering the last row per bucket is enough
                // because a row's runs are visited together.
                if (last[bucket] == row)
                    continue;
                last[bucket] = row;
                visit(bucket, row);
            }
        }
    };
    // Counting one place further on makes the running sums below the start positions: bucket
    // counts 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
    each_run([&](uint32_t bucket, uint32_t) { ++counts[bucket + 1]; });
    for (size_t i = 1; i <= buckets; ++i)
        counts[i] += counts[i - 1];
    // Copied before the second pass, which uses `counts` as write positions and moves them
    // forward.
    index.starts = counts;
    index.rows.resize(counts[buckets]);
    // Without this reset, the second pass would take a bucket's last row from the first pass for a
    // repeat. A bucket with a single row would then never have it written.
    std::fill(last.begin(), last.end(), UINT32_MAX);
    each_run([&](uint32_t bucket, uint32_t row) { index.rows[counts[bucket]++] = row; });
    return index;
}

// Brings the index to new row numbers without reading the kept rows' texts. `moved` maps each old
// row to its new number, or to NO_ROW if it is gone, and must keep the order of the rows that
// stay. `added` holds new rows under their new numbers. The bucket count stays as built, since the
// existing lists were made with it.
void GramIndex::update(std::span<const uint32_t> moved,
                       std::span<const std::pair<uint32_t, std::string_view>> added) {
    // The added rows' runs as (bucket, row), each once, in bucket and row order.
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const auto& [row, text] : added) {
        size_t first = entries.size();
        for (size_t at = 0; at + gram <= text.size(); ++at)
            entries.emplace_back(gram_bucket(text.data() + at, gram, bits), row);
        // Taken after the row's runs are appended, because growing the vector would invalidate an
        // earlier iterator. Sorting and removing repeats covers this row's part alone.
        auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(from, entries.end());
        entries.erase(std::unique(from, entries.end()), entries.end());
    }
    std::sort(entries.begin(), entries.end());
    size_t buckets = starts.empty() ? 0 : starts.size() - 1;
    std::vector<uint32_t> fresh_starts(buckets + 1, 0);
    size_t kept = static_cast<size_t>(std::count_if(
        rows.begin(), rows.end(), [&](uint32_t row) { return moved[row] != NO_ROW; }));
    std::vector<uint32_t> fresh_rows;
    fresh_rows.reserve(kept + entries.size());
    auto entry = entries.begin();
    for (size_t bucket = 0; bucket < buckets; ++bucket) {
        fresh_starts[bucket] = static_cast<uint32_t>(fresh_rows.size());
        // Kept rows keep their order, so the bucket stays ascending with the added rows merged in.
        for (uint32_t k = starts[bucket]; k < starts[bucket + 1]; ++k) {
            uint32_t row = moved[rows[k]];
            if (row == NO_ROW)
                continue;
            // Added rows with smaller numbers go in first. If a bucket's rows 2 and 5 move to 2
            // and 6 and row 4 is added, the list becomes 2, 4, 6.
            for (; entry != entries.end() && entry->first == bucket && entry->second < row; ++entry)
                fresh_rows.push_back(entry->second);
            fresh_rows.push_back(row);
        }
        for (; entry != entries.end() && entry->first == bucket; ++entry)
            fresh_rows.push_back(entry->second);
    }
    fresh_starts[buckets] = static_cast<uint32_t>(fresh_rows.size());
    starts.swap(fresh_starts);
    rows.swap(fresh_rows);
}

// Rows that may hold the needle, in ascending order. A row holding it has all of its runs, so any
// one run's list contains every match, and the shortest leaves the least to check. An empty span
// means that no row matches; nullopt means that the needle is too short, or the index not built,
// and all rows must be looked at. The span points into `rows` and does not outlast an update.
std::optional<std::span<const uint32_t>> GramIndex::candidates(std::string_view needle) const {
    if (gram == 0 || needle.size() < gram)
        return std::nullopt;
    std::span<const uint32_t> best;
    bool first = true;
    for (size_t at = 0; at + gram <= needle.size(); ++at) {
        uint32_t bucket = gram_bucket(needle.data() + at, gram, bits);
        std::span<const uint32_t> rows_of(rows.data() + starts[bucket],
                                          starts[bucket + 1] - starts[bucket]);
        if (first || rows_of.size() < best.size())
            best = rows_of;
        first = false;
    }
    return best;
}

size_t GramIndex::memory_bytes() const {
    // Capacity and not size, because reserved room is held in memory too.
    return (starts.capacity() + rows.capacity()) * sizeof(uint32_t);
}

size_t SearchTables::memory_bytes() const {
    size_t bytes = text.capacity() + names.capacity() * sizeof(NameRow) +
                   subtree_end.capacity() * sizeof(uint32_t) + fold_name_grams.memory_bytes() +
                   lower_name_grams.memory_bytes() + contents.capacity() * sizeof(ContentRow) +
                   content_at.capacity() * sizeof(uint32_t) +
                   project_ids.capacity() * sizeof(std::string);
    for (const auto& id : project_ids)
        bytes += id.capacity();
    return bytes;
}

// Reads names and contents in full. An engine error is a failure; an empty optional instead means
// that the index has a row the tables cannot represent, and no partial table is returned.
Result<std::optional<SearchTables>> read_search_tables(sqlite::Connection& connection,
                                                       TrigramFold& fold) {
    SearchTables tables;
    std::unordered_map<std::string, uint32_t> project_index;
    // Numbers projects in the order they are first met. File rows and content rows both go through
    // it, so a project seen only among the contents still gets a number.
    auto project_of = [&](std::string id) {
        auto [found, added] =
            project_index.emplace(std::move(id), static_cast<uint32_t>(tables.project_ids.size()));
        if (added)
            tables.project_ids.push_back(found->first);
        return found->second;
    };
    TextStore store(tables.text);
    // (project, path) to the row's path in the store, so the contents share the names' paths.
    std::unordered_map<std::string, TextSpan> stored_paths;

    auto files = TRY(connection.prepare(
        "SELECT project_id,path,name,directory,depth FROM files WHERE path<>''"));
    while (TRY(files.step())) {
        std::string path = files.column_text(1);
        auto made =
            make_name_row(store, fold, project_of(files.column_text(0)), path, files.column_text(2),
                          files.column_int64(3) != 0, files.column_int64(4));
        if (!made)
            return std::optional<SearchTables>();
        const NameRow& row = *made;
        // The zero byte keeps the two parts apart: without it, project "a" with path "bc" and
        // project "ab" with path "c" would share a key.
        std::string key = tables.project_ids[row.project];
        key.push_back('\0');
        key += path;
        stored_paths.emplace(std::move(key), row.path);
        tables.names.push_back(row);
    }

    std::unordered_map<int64_t, uint32_t> tokens;
    auto sizes = TRY(connection.prepare("SELECT id,sz FROM file_text_docsize"));
    while (TRY(sizes.step()))
        tokens.emplace(sizes.column_int64(0), token_total(sizes.column_text(1)));
    // The order is a requirement: index_contents takes the id range from the first and last row,
    // and content_row_of may search by halves.
    auto contents =
        TRY(connection.prepare("SELECT rowid,project_id,path FROM file_contents ORDER BY rowid"));
    while (TRY(contents.step())) {
        ContentRow row;
        row.rowid = contents.column_int64(0);
        std::string project_id = contents.column_text(1);
        std::string path = contents.column_text(2);
        row.project = project_of(project_id);
        std::string key = project_id;
        key.push_back('\0');
        key += path;
        auto found = stored_paths.find(key);
        row.path = found != stored_paths.end() ? found->second : store.add(path);
        auto counted = tokens.find(row.rowid);
        // A content row without a size record could not be ranked, so the tables are given up
        // rather than filled with a made-up count.
        if (counted == tokens.end())
            return std::optional<SearchTables>();
        row.tokens = counted->second;
        tables.contents.push_back(row);
    }
    tables.text.shrink_to_fit();
    tables.names.shrink_to_fit();
    arrange_names(tables);
    tables.contents.shrink_to_fit();
    index_contents(tables);
    return std::optional<SearchTables>(std::move(tables));
}

// Finds the best `limit` name hits, best first. `order` gives each project's place for breaking
// ties, and a negative value leaves the project out. `trigram` selects the folded texts and needle
// over the lowered ones; the rank is judged on the lowered name in both cases.
std::vector<uint32_t> select_name_rows(const SearchTables& tables, const ProjectOrder& order,
                                       std::string_view lower, std::string_view folded,
                                       bool trigram, bool names_only, SearchMode mode,
                                       bool depth_limited, uint32_t limit) {
    struct Candidate {
        uint32_t row;
        uint32_t rank;
    };
    // Rank first, then shorter paths, then path without regard to ASCII case, then project, then
    // exact bytes. The last step separates paths differing only in case within a project, so the
    // result does not depend on the order in which rows are offered.
    auto before = [&](const Candidate& a, const Candidate& b) {
        const NameRow& x = tables.names[a.row];
        const NameRow& y = tables.names[b.row];
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (x.path_chars != y.path_chars)
            return x.path_chars < y.path_chars;
        if (int c = compare_nocase(tables.at(x.path), tables.at(y.path)); c != 0)
            return c < 0;
        if (order[x.project] != order[y.project])
            return order[x.project] < order[y.project];
        return tables.at(x.path) < tables.at(y.path);
    };
    if (limit == 0)
        return {};
    // The best `limit` candidates so far, worst on top; a row that cannot beat the worst on rank
    // and length alone is passed over without comparing texts.
    std::vector<Candidate> best;
    auto offer = [&](uint32_t i) {
        const NameRow& row = tables.names[i];
        std::string_view lower_name = tables.at(row.lower_name);
        // For the query "read", the name "read" gets 0, "readme.md" gets 1 and "thread.c" gets 2.
        // A row that matched only through its path also gets 2.
        uint32_t rank = lower_name == lower ? 0 : lower_name.starts_with(lower) ? 1 : 2;
        Candidate candidate{i, rank};
        if (best.size() < limit) {
            best.push_back(candidate);
            std::push_heap(best.begin(), best.end(), before);
            return;
        }
        const Candidate& worst = best.front();
        if (rank > worst.rank ||
            (rank == worst.rank && row.path_chars > tables.names[worst.row].path_chars))
            return;
        if (!before(candidate, worst))
            return;
        // The worst candidate is moved to the back, overwritten and the new one sifted in, so the
        // heap never exceeds `limit` and memory does not grow with the number of matches.
        std::pop_heap(best.begin(), best.end(), before);
        best.back() = candidate;
        std::push_heap(best.begin(), best.end(), before);
    };
    // Whether the row's own kind and depth let it be a hit.
    auto wanted = [&](const NameRow& row) {
        return (mode != SearchMode::Folder || row.directory) && (!depth_limited || row.depth <= 3);
    };
    std::string_view needle = trigram ? folded : lower;
    auto name_of = [&](const NameRow& row) {
        return tables.at(trigram ? row.fold_name : row.lower_name);
    };

    // A needle with "/" can straddle the joint between folder and name, as "src/in" does in
    // "src/index", and no single name would contain it. Such a needle needs the full paths, as
    // does a table in which paths are not made up of the listed names.
    if (!tables.paths_from_names || needle.find('/') != std::string_view::npos) {
        // Every row's path is read.
        for (uint32_t i = 0; i < tables.names.size(); ++i) {
            const NameRow& row = tables.names[i];
            if (order[row.project] < 0 || !wanted(row))
                continue;
            if (best.size() == limit) {
                const Candidate& worst = best.front();
                const NameRow& worst_row = tables.names[worst.row];
                // With the heap full and its worst hit already an exact name, a longer path cannot
                // get in, whatever its name. This spares the text search altogether.
                if (worst.rank < 1 && row.path_chars > worst_row.path_chars)
                    continue;
            }
            if (contains(name_of(row), needle) ||
                (!names_only &&
                 contains(tables.at(trigram ? row.fold_path : row.lower_path), needle)))
                offer(i);
        }
    } else {
        // A row matches when its name holds the needle, or (paths searched) when a folder
        // holding it does: the rows whose names may hold it come from the run index, and each
        // matching folder brings its rows with it.
        const GramIndex& grams = trigram ? tables.fold_name_grams : tables.lower_name_grams;
        // No list means that the needle is shorter than the index's runs, and the loop below then
        // goes through all rows. Either way the name itself is checked, since a shared bucket can
        // bring in rows without the needle.
        auto listed = grams.candidates(needle);
        auto count = static_cast<uint32_t>(listed ? listed->size() : tables.names.size());
        uint32_t covered = 0;  // rows before this are inside a folder already offered
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t i = listed ? (*listed)[k] : k;
            // Works because rows come in ascending order. If the folder at row 10 matches and its
            // run ends at 15, rows 10 to 14 are offered with it; a later candidate 12 is passed
            // over and so cannot appear twice.
            if (i < covered)
                continue;
            const NameRow& row = tables.names[i];
            if (order[row.project] < 0 || !contains(name_of(row), needle))
                continue;
            if (names_only) {
                if (wanted(row))
                    offer(i);
                continue;
            }
            // The run is covered even when the folder itself is not a wanted hit, since rows
            // inside it still match through their paths. For a file the run is just the file.
            covered = tables.subtree_end[i];
            for (uint32_t j = i; j < covered;) {
                const NameRow& inside = tables.names[j];
                if (depth_limited && inside.depth > 3) {
                    j = tables.subtree_end[j];  // everything inside is deeper still
                    continue;
                }
                if (wanted(inside))
                    offer(j);
                ++j;
            }
        }
    }
    // Turns the heap into ascending order under `before`, which puts the best hit first.
    std::sort_heap(best.begin(), best.end(), before);
    std::vector<uint32_t> rows;
    rows.reserve(best.size());
    for (const auto& candidate : best)
        rows.push_back(candidate.row);
    return rows;
}

std::vector<RankedRow> select_content_rows(const SearchTables& tables, const ProjectOrder& order,
                                           std::vector<RankedRow> rows, uint32_t limit) {
    // Rows of left-out projects go before the cut to `limit`; removed afterwards, they would have
    // taken places from rows that count.
    std::erase_if(rows, [&](const RankedRow& row) {
        return order[tables.contents[row.content].project] < 0;
    });
    // The smaller rank wins, as search_rank returns negated scores. Equal ranks fall back to the
    // path's bytes and then the project's place.
    auto before = [&](const RankedRow& a, const RankedRow& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        const ContentRow& x = tables.contents[a.content];
        const ContentRow& y = tables.contents[b.content];
        if (int c = tables.at(x.path).compare(tables.at(y.path)); c != 0)
            return c < 0;
        return order[x.project] < order[y.project];
    };
    size_t kept = std::min<size_t>(limit, rows.size());
    // Sorts only the part that is returned. With 10000 matches and a limit of 150, the rest stays
    // in no particular order and is cut off.
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end(),
                      before);
    rows.resize(kept);
    return rows;
}

// Position of a row id in `contents`, or nullopt if it is not there. search_rank calls this for
// every row it scores, hence the direct table where ids are dense enough.
std::optional<uint32_t> content_row_of(const SearchTables& tables, int64_t rowid) {
    if (!tables.content_at.empty()) {
        // Tested before the subtraction, whose result would otherwise be negative and turn into a
        // huge unsigned offset.
        if (rowid < tables.contents_base)
            return std::nullopt;
        auto offset = static_cast<uint64_t>(rowid - tables.contents_base);
        if (offset >= tables.content_at.size() || tables.content_at[offset] == NO_CONTENT_ROW)
            return std::nullopt;
        return tables.content_at[offset];
    }
    // Used when the ids were too scattered for the direct table, or when there are no contents, in
    // which case the search ends at once with no row. lower_bound gives the first id not below the
    // wanted one, so equality still has to be checked.
    auto found =
        std::lower_bound(tables.contents.begin(), tables.contents.end(), rowid,
                         [](const ContentRow& row, int64_t wanted) { return row.rowid < wanted; });
    if (found == tables.contents.end() || found->rowid != rowid)
        return std::nullopt;
    return static_cast<uint32_t>(found - tables.contents.begin());
}

}  // namespace quillet
