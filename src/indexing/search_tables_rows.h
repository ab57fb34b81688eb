// The pieces that a full read of the search tables and an update of them both build rows with:
// the text store, a name row made from a `files` row, the folder order of the name rows and the
// lookups derived from the rows. Private to search_tables.cpp and search_tables_update.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "indexing/search_tables.h"

namespace quillet {

// Appends texts to the store, reusing the bytes of an equal text just stored for the same row.
class TextStore {
public:
    explicit TextStore(std::string& text) : m_text(text) {}

    TextSpan add(std::string_view value) {
        TextSpan span{static_cast<uint32_t>(m_text.size()), static_cast<uint32_t>(value.size())};
        m_text.append(value);
        return span;
    }

    // `value` again when it equals the text at `span`, else a new copy.
    TextSpan add_or_reuse(std::string_view value, TextSpan span) {
        if (std::string_view(m_text.data() + span.offset, span.size) == value)
            return span;
        return add(value);
    }

    // `value` as the tail of `whole` when it ends that text, else a new copy.
    TextSpan add_as_tail(std::string_view value, TextSpan whole) {
        std::string_view stored(m_text.data() + whole.offset, whole.size);
        if (stored.ends_with(value))
            return TextSpan{whole.offset + whole.size - static_cast<uint32_t>(value.size()),
                            static_cast<uint32_t>(value.size())};
        return add(value);
    }

private:
    std::string& m_text;
};

// The sum of the varints of a `docsize` entry: the row's tokens over every column.
uint32_t token_total(std::string_view blob);

// Paths compared as the name rows are sorted: byte by byte, with the separator first.
int compare_tree_order(std::string_view a, std::string_view b);

// Whether name row `a` comes before `b` in folder order: by project, then by path with the
// separator first.
bool before_in_tree(const SearchTables& tables, const NameRow& a, const NameRow& b);

// Links each name row (in folder order) to the folders that hold it: subtree_end and
// paths_from_names.
void link_folders(SearchTables& tables);

// The direct lookup of content rows by row id (content_at), when the ids are dense enough.
void index_contents(SearchTables& tables);

// A name row of one `files` row, its texts added to `store`; nullopt when the name or path is not
// valid UTF-8 or does not fold (rows the tables cannot hold).
std::optional<NameRow> make_name_row(TextStore& store, TrigramFold& fold, uint32_t project,
                                     const std::string& path, const std::string& name,
                                     bool directory, int64_t depth);

}  // namespace quillet
