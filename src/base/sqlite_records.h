// Reading stored records: rows whose first column holds a record's JSON, read with the strict
// record reader. Kept apart from the SQLite wrapper so that only code reading records pulls in
// the JSON codec. One bad row fails the whole read, so a caller never sees a partial list.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "base/json_codec.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace quillet::sqlite {

// Every row of `sql` (values bound to ?1, ?2, ...) as a T read from the first column, then
// passed with its row to `complete` (a callable taking T& and const Statement&) so the caller
// can take fields from other columns. Fails with the engine's message or the JSON reader's text
// for the first row that does not decode. The caller serialises use of the connection.
template <typename T, typename Complete, typename... Values>
Result<std::vector<T>> query_records_with(Connection& connection, Complete&& complete,
                                          std::string_view sql, const Values&... values) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(values...));
    std::vector<T> records;
    while (TRY(statement.step())) {
        T record = TRY(json::read_json<T>(statement.column_text(0)));
        complete(record, std::as_const(statement));
        records.push_back(std::move(record));
    }
    return records;
}

// Every row of `sql` as a T read from the first column; see query_records_with.
template <typename T, typename... Values>
Result<std::vector<T>> query_records(Connection& connection, std::string_view sql,
                                     const Values&... values) {
    return query_records_with<T>(connection, [](T&, const Statement&) {}, sql, values...);
}

}  // namespace quillet::sqlite
