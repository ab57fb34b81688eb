// Brings the search tables to a later state of the index from the changes recorded on the way,
// without reading them in full. The rows the changes name are read again and decided first (each
// table row goes, changes kind or stays, and new rows come); the tables change only once nothing
// can fail, in three merges: the texts, the name rows and the content rows.
#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "indexing/search_tables.h"
#include "indexing/search_tables_rows.h"

namespace quillet {

namespace {

// Which rows of one project the changes may have touched.
struct ProjectDelta {
    bool whole = false;
    std::set<std::string, std::less<>> paths;
};

// The changes by project id.
using ProjectDeltas = std::map<std::string, ProjectDelta, std::less<>>;

// One project the changes name: its place among the tables' projects (past them when the tables
// do not know it) and its name rows in the tables, the run [first, last) in folder order.
struct ChangedProject {
    const std::string& id;
    const ProjectDelta& delta;
    uint32_t index = 0;
    uint32_t first = 0;
    uint32_t last = 0;
};

// A `files` row as read again for an update.
struct FreshName {
    std::string name;
    bool directory = false;
    int64_t depth = 0;
};

// A project's `files` rows as read again, by path.
using FreshNames = std::map<std::string, FreshName, std::less<>>;

// A `file_contents` row as read again for an update.
struct FreshContent {
    int64_t rowid = 0;
    std::string path;
};

// A kept name row whose kind or depth is no longer that of its `files` row.
struct Retyped {
    uint32_t row = 0;
    bool directory = false;
    uint32_t depth = 0;
};

// An update read and decided but not yet applied. The spans of added rows count into
// `added_text`, but for the path of an added content row that shares a kept name row's path.
struct TablesChange {
    std::vector<std::string> added_projects;  // ids the tables do not know, after theirs
    std::string added_text;
    std::vector<uint8_t> removed_names;  // by name row: 1 when it went
    size_t removed_name_count = 0;
    std::vector<Retyped> retyped;
    std::vector<NameRow> added_names;
    std::vector<uint8_t> removed_contents;    // by content row: 1 when it went
    std::vector<ContentRow> added_contents;   // of each project in turn, in the order read
    std::vector<bool> content_in_added_text;  // by added content row: its path is an added text
    uint64_t touched = 0;                     // rows removed or added
};

// The changes gathered by project: a project replaced whole stands for all its rows, another for
// the paths named (but the project's own row, which the tables leave out).
ProjectDeltas deltas_of(std::span<const IndexChange> changes) {
    ProjectDeltas deltas;
    for (const auto& change : changes) {
        if (change.scope == IndexChangeScope::NoRows)
            continue;
        ProjectDelta& delta = deltas[change.project_id];
        if (change.scope == IndexChangeScope::WholeProject) {
            delta.whole = true;
            delta.paths.clear();
        } else if (!delta.whole) {
            for (const auto& path : change.paths)
                if (!path.empty())
                    delta.paths.insert(path);
        }
    }
    return deltas;
}

// The index of project `id`: its place among the tables' projects, or past them, where the
// change adds it when the tables do not know it.
uint32_t project_index(const SearchTables& tables, TablesChange& change, const std::string& id) {
    for (uint32_t i = 0; i < tables.project_ids.size(); ++i)
        if (tables.project_ids[i] == id)
            return i;
    auto base = static_cast<uint32_t>(tables.project_ids.size());
    for (uint32_t i = 0; i < change.added_projects.size(); ++i)
        if (change.added_projects[i] == id)
            return base + i;
    change.added_projects.push_back(id);
    return base + static_cast<uint32_t>(change.added_projects.size() - 1);
}

// The project's run of name rows in the tables (empty for a project they do not know).
void find_project_run(const SearchTables& tables, ChangedProject& project) {
    auto first =
        std::lower_bound(tables.names.begin(), tables.names.end(), project.index,
                         [](const NameRow& row, uint32_t wanted) { return row.project < wanted; });
    auto last =
        std::upper_bound(first, tables.names.end(), project.index,
                         [](uint32_t wanted, const NameRow& row) { return wanted < row.project; });
    project.first = static_cast<uint32_t>(first - tables.names.begin());
    project.last = static_cast<uint32_t>(last - tables.names.begin());
}

// The index of the name row of `path` in the project's run, or project.last when there is none.
uint32_t find_in_run(const SearchTables& tables, const ChangedProject& project,
                     std::string_view path) {
    auto first = tables.names.begin() + project.first;
    auto last = tables.names.begin() + project.last;
    auto at = std::lower_bound(first, last, path, [&](const NameRow& row, std::string_view wanted) {
        return compare_tree_order(tables.at(row.path), wanted) < 0;
    });
    if (at == last || tables.at(at->path) != path)
        return project.last;
    return static_cast<uint32_t>(at - tables.names.begin());
}

// The project's `files` rows that the changes name, as they are now. Fails with the engine's
// message.
Result<FreshNames> read_fresh_names(sqlite::Connection& connection, const ChangedProject& project) {
    FreshNames fresh;
    if (project.delta.whole) {
        auto rows = TRY(connection.prepare(
            "SELECT path,name,directory,depth FROM files WHERE project_id=?1 AND path<>''"));
        TRY(rows.bind_all(project.id));
        while (TRY(rows.step()))
            fresh.emplace(
                rows.column_text(0),
                FreshName{rows.column_text(1), rows.column_int64(2) != 0, rows.column_int64(3)});
        return fresh;
    }
    for (const auto& path : project.delta.paths) {
        auto row = TRY(connection.prepare(
            "SELECT name,directory,depth FROM files WHERE project_id=?1 AND path=?2"));
        TRY(row.bind_all(project.id, path));
        if (TRY(row.step()))
            fresh.emplace(
                path, FreshName{row.column_text(0), row.column_int64(1) != 0, row.column_int64(2)});
    }
    return fresh;
}

// Decides a kept name row from its fresh row, which it uses up: without one the row went; with
// one it stays with its texts (they follow from its path), and only its kind or depth may change.
void settle_kept_name(const SearchTables& tables, uint32_t index, FreshNames& fresh,
                      TablesChange& change) {
    const NameRow& row = tables.names[index];
    auto found = fresh.find(tables.at(row.path));
    if (found == fresh.end()) {
        change.removed_names[index] = 1;
        ++change.removed_name_count;
        ++change.touched;
        return;
    }
    auto depth = static_cast<uint32_t>(found->second.depth);
    if (found->second.directory != row.directory || depth != row.depth)
        change.retyped.push_back(Retyped{index, found->second.directory, depth});
    fresh.erase(found);
}

// Decides every kept name row that the changes name; the fresh rows left are the added ones.
void settle_kept_names(const SearchTables& tables, const ChangedProject& project, FreshNames& fresh,
                       TablesChange& change) {
    if (project.delta.whole) {
        for (uint32_t at = project.first; at != project.last; ++at)
            settle_kept_name(tables, at, fresh, change);
        return;
    }
    for (const auto& path : project.delta.paths) {
        uint32_t at = find_in_run(tables, project, path);
        if (at != project.last)
            settle_kept_name(tables, at, fresh, change);
    }
}

// Adds a name row for each fresh row, in path order, its texts to the added texts; false when one
// cannot be held.
bool add_fresh_names(TrigramFold& fold, const ChangedProject& project, const FreshNames& fresh,
                     TablesChange& change) {
    TextStore store(change.added_text);
    for (const auto& [path, row] : fresh) {
        auto made =
            make_name_row(store, fold, project.index, path, row.name, row.directory, row.depth);
        if (!made)
            return false;
        change.added_names.push_back(*made);
        ++change.touched;
    }
    return true;
}

// The project's `file_contents` rows that the changes name, as they are now. Fails with the
// engine's message.
Result<std::vector<FreshContent>> read_fresh_contents(sqlite::Connection& connection,
                                                      const ChangedProject& project) {
    std::vector<FreshContent> fresh;
    if (project.delta.whole) {
        auto rows =
            TRY(connection.prepare("SELECT rowid,path FROM file_contents WHERE project_id=?1"));
        TRY(rows.bind_all(project.id));
        while (TRY(rows.step()))
            fresh.push_back(FreshContent{rows.column_int64(0), rows.column_text(1)});
        return fresh;
    }
    for (const auto& path : project.delta.paths) {
        auto rowid = TRY(
            connection.prepare("SELECT rowid FROM file_contents WHERE project_id=?1 AND path=?2"));
        TRY(rowid.bind_all(project.id, path));
        if (TRY(rowid.step()))
            fresh.push_back(FreshContent{rowid.column_int64(0), path});
    }
    return fresh;
}

// The token count of a content row, from its `file_text_docsize` entry; nullopt when it has none.
Result<std::optional<uint32_t>> token_count_of(sqlite::Connection& connection, int64_t rowid) {
    auto size = TRY(connection.query_text("SELECT sz FROM file_text_docsize WHERE id=?1", rowid));
    if (!size)
        return std::optional<uint32_t>();
    return std::optional<uint32_t>(token_total(*size));
}

// The added name row of `path` among `names` (in path order, their texts in `added_text`), or
// null.
const NameRow* find_added_name(std::string_view added_text, std::span<const NameRow> names,
                               std::string_view path) {
    auto path_of = [&](const NameRow& row) {
        return added_text.substr(row.path.offset, row.path.size);
    };
    auto at = std::lower_bound(
        names.begin(), names.end(), path,
        [&](const NameRow& row, std::string_view wanted) { return path_of(row) < wanted; });
    return at != names.end() && path_of(*at) == path ? &*at : nullptr;
}

// Adds a content row for each fresh one, sharing the path of its name row: a kept row's (in the
// store as it is) or one of the project's added rows' (those from `added_from` on, in the added
// texts); a path without a name row is added to the texts. False when a row has no token count.
// Fails with the engine's message.
Result<bool> add_fresh_contents(sqlite::Connection& connection, const SearchTables& tables,
                                const ChangedProject& project, std::span<const FreshContent> fresh,
                                size_t added_from, TablesChange& change) {
    TextStore store(change.added_text);
    // Their paths are read from the added texts at each lookup: adding a path may move them.
    std::span<const NameRow> added_names =
        std::span<const NameRow>(change.added_names).subspan(added_from);
    for (const FreshContent& content : fresh) {
        auto tokens = TRY(token_count_of(connection, content.rowid));
        if (!tokens)
            return false;
        ContentRow row{.rowid = content.rowid, .project = project.index, .tokens = *tokens};
        bool in_added_text = true;
        uint32_t kept = find_in_run(tables, project, content.path);
        if (kept != project.last && change.removed_names[kept] == 0) {
            row.path = tables.names[kept].path;
            in_added_text = false;
        } else if (const NameRow* added =
                       find_added_name(change.added_text, added_names, content.path)) {
            row.path = added->path;
        } else {
            row.path = store.add(content.path);
        }
        change.added_contents.push_back(row);
        change.content_in_added_text.push_back(in_added_text);
        ++change.touched;
    }
    return true;
}

// Marks the content rows that went: every row of a project replaced whole, and the rows at the
// paths named of the others.
void remove_changed_contents(const SearchTables& tables,
                             std::span<const ProjectDelta* const> delta_of, TablesChange& change) {
    change.removed_contents.assign(tables.contents.size(), 0);
    for (size_t i = 0; i < tables.contents.size(); ++i) {
        const ContentRow& row = tables.contents[i];
        const ProjectDelta* delta = row.project < delta_of.size() ? delta_of[row.project] : nullptr;
        if (delta != nullptr && (delta->whole || delta->paths.contains(tables.at(row.path)))) {
            change.removed_contents[i] = 1;
            ++change.touched;
        }
    }
}

// Reads again the rows that the changes name and decides what becomes of every row of the tables,
// leaving the tables as they are. Nullopt when they are to be read in full instead: a changed row
// cannot be held, or more than their share of rows changed since the last full read. Fails with
// the engine's message.
Result<std::optional<TablesChange>> read_tables_change(sqlite::Connection& connection,
                                                       TrigramFold& fold,
                                                       const SearchTables& tables,
                                                       const ProjectDeltas& deltas) {
    TablesChange change;
    change.removed_names.assign(tables.names.size(), 0);
    std::vector<const ProjectDelta*> delta_of;  // by project index
    for (const auto& [project_id, delta] : deltas) {
        ChangedProject project{.id = project_id, .delta = delta};
        project.index = project_index(tables, change, project_id);
        find_project_run(tables, project);
        if (delta_of.size() <= project.index)
            delta_of.resize(project.index + 1, nullptr);
        delta_of[project.index] = &delta;

        FreshNames fresh_names = TRY(read_fresh_names(connection, project));
        settle_kept_names(tables, project, fresh_names, change);
        size_t added_from = change.added_names.size();
        if (!add_fresh_names(fold, project, fresh_names, change))
            return std::optional<TablesChange>();
        auto fresh_contents = TRY(read_fresh_contents(connection, project));
        if (!TRY(add_fresh_contents(connection, tables, project, fresh_contents, added_from,
                                    change)))
            return std::optional<TablesChange>();
    }
    remove_changed_contents(tables, delta_of, change);
    uint64_t rows = tables.names.size() + tables.contents.size();
    if ((tables.changed_rows + change.touched) * SEARCH_TABLES_CHANGE_SHARE > rows)
        return std::optional<TablesChange>();
    return std::optional<TablesChange>(std::move(change));
}

// Every span of a name row.
constexpr size_t NAME_ROW_SPANS = 6;
std::array<TextSpan*, NAME_ROW_SPANS> spans_of(NameRow& row) {
    return {&row.path, &row.name, &row.lower_path, &row.lower_name, &row.fold_path, &row.fold_name};
}

void append_spans(std::vector<TextSpan*>& spans, NameRow& row) {
    auto row_spans = spans_of(row);
    spans.insert(spans.end(), row_spans.begin(), row_spans.end());
}

// Replaces `text` with the bytes that `spans` point into, in order, where a span's offset counts
// into `text` followed by `added`: bytes no span covers are dropped, a byte that several spans
// cover is kept once (so texts shared between spans stay shared), and every span is moved to its
// bytes' new place. The new store has no room to spare.
void compact_texts(std::string& text, std::string_view added, std::span<TextSpan* const> spans) {
    size_t total = text.size() + added.size();
    size_t words = (total + 63) / 64;
    std::vector<uint64_t> live(words, 0);
    for (const TextSpan* span : spans) {
        size_t at = span->offset;
        size_t end = at + span->size;
        while (at < end) {
            size_t bit = at % 64;
            size_t count = std::min<size_t>(64 - bit, end - at);
            live[at / 64] |= (count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1) << bit;
            at += count;
        }
    }
    // The live bytes ahead of each word.
    std::vector<uint32_t> ahead(words + 1, 0);
    for (size_t word = 0; word < words; ++word)
        ahead[word + 1] = ahead[word] + static_cast<uint32_t>(std::popcount(live[word]));

    std::string compacted;
    compacted.reserve(ahead[words]);
    auto copy = [&](size_t from, size_t to) {
        if (from < text.size()) {
            size_t stop = std::min(to, text.size());
            compacted.append(text, from, stop - from);
            from = stop;
        }
        if (from < to)
            compacted.append(added.substr(from - text.size(), to - from));
    };
    // Runs of live bytes, found a word at a time.
    size_t at = 0;
    while (at < total) {
        uint64_t alive = live[at / 64] >> (at % 64);
        if (alive == 0) {
            at = (at / 64 + 1) * 64;
            continue;
        }
        at += static_cast<size_t>(std::countr_zero(alive));
        size_t start = at;
        while (at < total) {
            uint64_t dead = ~live[at / 64] >> (at % 64);
            if (dead != 0) {
                at += static_cast<size_t>(std::countr_zero(dead));
                break;
            }
            at = (at / 64 + 1) * 64;
        }
        at = std::min(at, total);
        copy(start, at);
    }
    for (TextSpan* span : spans) {
        if (span->size == 0) {
            span->offset = 0;
            continue;
        }
        size_t word = span->offset / 64;
        uint64_t below = (uint64_t{1} << (span->offset % 64)) - 1;
        span->offset = ahead[word] + static_cast<uint32_t>(std::popcount(live[word] & below));
    }
    text.swap(compacted);
}

// Puts the added rows' texts after the store's. When rows went, or the added texts do not fit,
// the store is copied once into one of exactly the texts that rows still point into: the texts of
// rows that went are dropped there and then, and the store never holds more than a full read of
// the same rows would.
void merge_texts(SearchTables& tables, TablesChange& change) {
    auto shift = static_cast<uint32_t>(tables.text.size());
    for (auto& row : change.added_names)
        for (TextSpan* span : spans_of(row))
            span->offset += shift;
    for (size_t i = 0; i < change.added_contents.size(); ++i)
        if (change.content_in_added_text[i])
            change.added_contents[i].path.offset += shift;
    if (change.removed_name_count == 0 &&
        tables.text.capacity() - tables.text.size() >= change.added_text.size()) {
        tables.text.append(change.added_text);
        return;
    }
    std::vector<TextSpan*> spans;
    spans.reserve((tables.names.size() - change.removed_name_count + change.added_names.size()) *
                      NAME_ROW_SPANS +
                  tables.contents.size() + change.added_contents.size());
    for (size_t i = 0; i < tables.names.size(); ++i)
        if (change.removed_names[i] == 0)
            append_spans(spans, tables.names[i]);
    for (auto& row : change.added_names)
        append_spans(spans, row);
    for (size_t i = 0; i < tables.contents.size(); ++i)
        if (change.removed_contents[i] == 0)
            spans.push_back(&tables.contents[i].path);
    for (auto& row : change.added_contents)
        spans.push_back(&row.path);
    compact_texts(tables.text, change.added_text, spans);
}

// Gives kept name rows their new kinds and depths and merges the added rows in among the kept
// ones, in folder order. The kept rows keep their order, so the run indexes take their new places
// and the added rows' runs instead of being built again from every name. Needs the texts merged.
void merge_names(SearchTables& tables, TablesChange& change) {
    for (const auto& retyped : change.retyped) {
        tables.names[retyped.row].directory = retyped.directory;
        tables.names[retyped.row].depth = retyped.depth;
    }
    if (change.removed_name_count == 0 && change.added_names.empty()) {
        // Only kinds or depths changed: the folders are linked again; every name stays in place.
        if (!change.retyped.empty())
            link_folders(tables);
        return;
    }
    std::sort(change.added_names.begin(), change.added_names.end(),
              [&](const NameRow& a, const NameRow& b) { return before_in_tree(tables, a, b); });
    std::vector<NameRow> names;
    names.reserve(tables.names.size() - change.removed_name_count + change.added_names.size());
    std::vector<uint32_t> moved(tables.names.size(), GramIndex::NO_ROW);
    std::vector<std::pair<uint32_t, std::string_view>> added_folds;
    std::vector<std::pair<uint32_t, std::string_view>> added_lowers;
    auto added = change.added_names.cbegin();
    for (size_t i = 0; i <= tables.names.size(); ++i) {
        bool past_kept = i == tables.names.size();
        if (!past_kept && change.removed_names[i] != 0)
            continue;
        // The added rows that come before this kept row (all that are left, past the last one).
        for (; added != change.added_names.cend() &&
               (past_kept || before_in_tree(tables, *added, tables.names[i]));
             ++added) {
            auto at = static_cast<uint32_t>(names.size());
            names.push_back(*added);
            added_folds.emplace_back(at, tables.at(added->fold_name));
            added_lowers.emplace_back(at, tables.at(added->lower_name));
        }
        if (past_kept)
            break;
        moved[i] = static_cast<uint32_t>(names.size());
        names.push_back(tables.names[i]);
    }
    tables.names.swap(names);
    names = {};
    link_folders(tables);
    tables.fold_name_grams.update(moved, added_folds);
    tables.lower_name_grams.update(moved, added_lowers);
}

// Drops the content rows that went in place and puts the added ones after them, in a store of
// their exact size, then orders them by row id.
void merge_contents(SearchTables& tables, const TablesChange& change) {
    size_t content_count = tables.contents.size();
    size_t kept = 0;
    for (size_t i = 0; i < content_count; ++i)
        if (change.removed_contents[i] == 0)
            tables.contents[kept++] = tables.contents[i];
    tables.contents.resize(kept);
    size_t wanted = kept + change.added_contents.size();
    if (tables.contents.capacity() < wanted)
        tables.contents.reserve(wanted);
    tables.contents.insert(tables.contents.end(), change.added_contents.begin(),
                           change.added_contents.end());
    if (tables.contents.capacity() > wanted)
        tables.contents.shrink_to_fit();
    auto by_rowid = [](const ContentRow& a, const ContentRow& b) { return a.rowid < b.rowid; };
    if (!std::is_sorted(tables.contents.begin(), tables.contents.end(), by_rowid))
        std::sort(tables.contents.begin(), tables.contents.end(), by_rowid);
    if (kept != content_count || !change.added_contents.empty())
        index_contents(tables);
}

}  // namespace

Result<TablesUpdate> update_search_tables(sqlite::Connection& connection, TrigramFold& fold,
                                          SearchTables& tables,
                                          std::span<const IndexChange> changes) {
    ProjectDeltas deltas = deltas_of(changes);
    if (deltas.empty())
        return TablesUpdate::Updated;
    std::optional<TablesChange> change = TRY(read_tables_change(connection, fold, tables, deltas));
    if (!change)
        return TablesUpdate::ReadAgain;
    merge_texts(tables, *change);
    tables.project_ids.insert(tables.project_ids.end(), change->added_projects.begin(),
                              change->added_projects.end());
    merge_names(tables, *change);
    merge_contents(tables, *change);
    tables.changed_rows += change->touched;
    return TablesUpdate::Updated;
}

}  // namespace quillet
