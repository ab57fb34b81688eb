// A thin SQLite wrapper: one owned connection, statements prepared once per connection and
// reused, typed binds and column reads, and one place that turns an SQLite code into the
// sentence the user sees (the engine's own message). Every connection enforces foreign keys,
// because the system library leaves them off and the schema relies on cascades.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillet::sqlite {

class Connection;

// The engine's flags, spelled out so callers need not include sqlite3.h.
enum class OpenMode {
    ReadWriteCreate,  // READWRITE | CREATE | URI | NOMUTEX
    ReadWrite,        // READWRITE | URI | NOMUTEX
};

// One use of a prepared statement. The statement itself stays cached in its connection; this
// handle binds, steps and reads, and resets the statement and clears its bindings when it goes
// away, so the next user starts clean. A statement whose cached copy is already in use (a
// nested use of the same SQL) gets a private copy that is finalised with the handle.
// Not copyable; lives no longer than its connection.
class Statement {
public:
    // `in_use` is the cache's busy flag (cleared on release), or null for a private copy that
    // this handle finalises.
    Statement(Connection& connection, sqlite3_stmt* statement, bool* in_use);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds ?index (1-based). Fails with the engine's message.
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, int64_t value);
    Result<void> bind_null(int index);

    // Binds the value, or SQL NULL when it is empty.
    template <typename Value>
    Result<void> bind(int index, const std::optional<Value>& value) {
        if (!value)
            return bind_null(index);
        return bind(index, *value);
    }

    // Binds every argument in order to ?1, ?2, ... (an empty optional binds NULL).
    template <typename... Values>
    Result<void> bind_all(const Values&... values) {
        int index = 0;
        Result<void> result;
        ((result ? (result = bind(++index, values), 0) : 0), ...);
        return result;
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    // Fails with the engine's message.
    Result<bool> step();

    // Steps until done, ignoring any rows. Fails with the engine's message.
    Result<void> run();

    // Typed reads of the current row (0-based column).
    bool is_null(int column) const;
    int64_t column_int64(int column) const;
    std::string column_text(int column) const;

    // Checked reads: the column must hold exactly that storage class (an optional text also
    // accepts NULL), otherwise they fail with a sentence naming the column and both classes,
    // for code that must not take a number for a text or the other way round.
    Result<std::string> text_at(int column) const;
    Result<std::optional<std::string>> optional_text_at(int column) const;
    Result<int64_t> int64_at(int column) const;

private:
    // Fails unless the column's storage class is `type` (an SQLITE_* type code).
    Result<void> expect_storage_class(int column, int type) const;

    Connection* m_connection;
    sqlite3_stmt* m_statement;
    bool* m_in_use;
};

// How a transaction takes its locks: DEFERRED waits for the first statement, IMMEDIATE takes
// the write lock at once (so a later write cannot fail on another connection's writer).
enum class TransactionMode {
    Deferred,
    Immediate,
};

// An open transaction on a connection. Made by Transaction::begin; ends with commit(), or with
// ROLLBACK when the handle goes away while the connection is still inside a transaction (no
// commit, or a failed one), so an early return or a failed step leaves nothing behind.
// Not copyable; lives no longer than its connection, on the thread that uses the connection.
class Transaction {
public:
    // Runs "BEGIN DEFERRED" or "BEGIN IMMEDIATE". Fails with the engine's message.
    static Result<Transaction> begin(Connection& connection, TransactionMode mode);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Runs "COMMIT". Fails with the engine's message; the destructor then rolls back.
    Result<void> commit();

private:
    explicit Transaction(Connection& connection) : m_connection(&connection) {}
    Connection* m_connection;
};

// One owned SQLite connection. Not thread-safe: the owner serialises its use (the workspace's
// database lock does this for the main connection).
class Connection {
public:
    // Opens (and with ReadWriteCreate creates) the file, then turns foreign keys on. Fails with
    // the engine's message; the half-opened handle is closed.
    static Result<Connection> open(const std::string& path, OpenMode mode);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements without parameters (sqlite3_exec). Fails with the engine's
    // message.
    Result<void> execute(std::string_view sql);

    // The cached statement for this exact SQL text, prepared on first use. Fails with the
    // engine's message when the text does not compile.
    Result<Statement> prepare(std::string_view sql);

    // Convenience: prepare, bind every value, step to the end.
    template <typename... Values>
    Result<void> run(std::string_view sql, const Values&... values) {
        auto statement = TRY(prepare(sql));
        TRY(statement.bind_all(values...));
        return statement.run();
    }

    // The first column of the first row as text, or nothing when there is no row.
    template <typename... Values>
    Result<std::optional<std::string>> query_text(std::string_view sql, const Values&... values) {
        auto statement = TRY(prepare(sql));
        TRY(statement.bind_all(values...));
        if (!TRY(statement.step()))
            return std::optional<std::string>();
        return std::optional<std::string>(statement.column_text(0));
    }

    // The first column of the first row as an integer; fails when there is no row.
    template <typename... Values>
    Result<int64_t> query_int64(std::string_view sql, const Values&... values) {
        auto statement = TRY(prepare(sql));
        TRY(statement.bind_all(values...));
        if (!TRY(statement.step()))
            return fail("The query returned no row.");
        return statement.column_int64(0);
    }

    // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    int64_t changes() const;

    // Busy timeout in milliseconds. Fails with the engine's message.
    Result<void> set_busy_timeout(int milliseconds);

    // The sentence for an SQLite result code on this connection: the engine's current message,
    // or the generic text of the code when the connection holds none.
    std::string error_text(int code) const;

    sqlite3* handle() const { return m_database; }

private:
    explicit Connection(sqlite3* database) : m_database(database) {}
    void close();

    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    struct CachedStatement {
        std::unique_ptr<sqlite3_stmt, StatementDeleter> statement;
        bool in_use = false;
    };

    sqlite3* m_database = nullptr;
    // Node-based, so the address of `in_use` stays valid while handles refer to it.
    std::map<std::string, std::unique_ptr<CachedStatement>, std::less<>> m_statements;
};

}  // namespace quillet::sqlite
