// The SQLite wrapper. Every failure leaves through Connection::error_text, so the sentence a
// caller sees is always the engine's own message for the connection, never a bare code.
#include "base/sqlite.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace quillet::sqlite {

// Lends out compiled SQL and returns it to a per-connection cache. Connection::prepare hands out a
// Statement, the caller binds, steps and reads columns through it, and its destructor either frees
// the cache entry for the next use or finalises a private copy. Transaction brackets such work
// with BEGIN and COMMIT, and rolls back on destruction if the engine is still inside one. Both
// handles keep a plain pointer to their Connection, so it must neither move nor close while they
// are in use.
Statement::Statement(Connection& connection, sqlite3_stmt* statement, bool* in_use)
    : m_connection(&connection), m_statement(statement), m_in_use(in_use) {}

// Emptying both pointers in the source makes its destructor return at once, so the statement is
// released by one handle only.
Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection),
      m_statement(std::exchange(other.m_statement, nullptr)),
      m_in_use(std::exchange(other.m_in_use, nullptr)) {}

Statement::~Statement() {
    if (m_statement == nullptr)
        return;
    if (m_in_use == nullptr) {
        sqlite3_finalize(m_statement);
        return;
    }
    // A reset ends the run, and the locks it held, but keeps the bound values, hence the separate
    // clearing. Its return code only repeats the error of the last step, which step() has already
    // reported.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    *m_in_use = false;
}

Result<void> Statement::bind(int index, std::string_view text) {
    // A null data pointer would bind SQL NULL; an empty text must stay an empty text.
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the caller's text may go away before
    // the first step. Bind before stepping: the engine refuses a bind on a statement that was
    // stepped and not reset, and this handle resets only in its destructor.
    int code =
        sqlite3_bind_text64(m_statement, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK)
        return fail(m_connection->error_text(code));
    return {};
}

Result<void> Statement::bind(int index, int64_t value) {
    int code = sqlite3_bind_int64(m_statement, index, value);
    if (code != SQLITE_OK)
        return fail(m_connection->error_text(code));
    return {};
}

Result<void> Statement::bind_null(int index) {
    int code = sqlite3_bind_null(m_statement, index);
    if (code != SQLITE_OK)
        return fail(m_connection->error_text(code));
    return {};
}

Result<bool> Statement::step() {
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return fail(m_connection->error_text(code));
}

Result<void> Statement::run() {
    while (TRY(step())) {
    }
    return {};
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// Converts instead of failing: the text "12" reads as 12 and NULL as 0. int64_at refuses both.
int64_t Statement::column_int64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string Statement::column_text(int column) const {
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    if (text == nullptr)
        return {};
    // The length is asked for after the text, so it counts the UTF-8 bytes of that same value, and
    // embedded zero bytes survive. A NULL column and an empty text both come back empty; is_null
    // tells them apart.
    int length = sqlite3_column_bytes(m_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

namespace {

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "null";
    }
}

}  // namespace

// Must run before the value is read, because a column read may convert the value and leave its
// reported type undefined. An integer in column 0 named "title", read through text_at, gives
// "Column 0 (title) holds integer where text was expected."
Result<void> Statement::expect_storage_class(int column, int type) const {
    int actual = sqlite3_column_type(m_statement, column);
    if (actual == type)
        return {};
    const char* name = sqlite3_column_name(m_statement, column);
    return fail("Column " + std::to_string(column) + " (" + (name != nullptr ? name : "?") +
                ") holds " + storage_class_name(actual) + " where " + storage_class_name(type) +
                " was expected.");
}

Result<std::string> Statement::text_at(int column) const {
    TRY(expect_storage_class(column, SQLITE_TEXT));
    return column_text(column);
}

Result<std::optional<std::string>> Statement::optional_text_at(int column) const {
    if (is_null(column))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(text_at(column)));
}

Result<int64_t> Statement::int64_at(int column) const {
    TRY(expect_storage_class(column, SQLITE_INTEGER));
    return column_int64(column);
}

Result<Transaction> Transaction::begin(Connection& connection, TransactionMode mode) {
    // The handle is made only after BEGIN succeeded. If BEGIN fails because a transaction is
    // already open, no handle exists whose destructor could roll back that outer one.
    TRY(connection.execute(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE"
                                                              : "BEGIN DEFERRED"));
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)) {}

// Autocommit is 0 only inside a transaction, so after a successful COMMIT, or when the engine has
// already rolled back by itself, nothing is run. A destructor cannot return a failure, so the
// result is dropped.
Transaction::~Transaction() {
    // A failed COMMIT can leave the transaction open (a busy database); it is ended here too.
    if (m_connection != nullptr && sqlite3_get_autocommit(m_connection->handle()) == 0)
        (void)m_connection->execute("ROLLBACK");
}

Result<void> Transaction::commit() {
    return m_connection->execute("COMMIT");
}

void Connection::StatementDeleter::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Result<Connection> Connection::open(const std::string& path, OpenMode mode) {
    // SQLITE_OPEN_NOMUTEX leaves out the engine's lock on the connection, which is why callers
    // must serialise its use. With SQLITE_OPEN_URI, a path that starts with "file:" is read as a
    // URI.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is owned from here on, even when opening failed.
    Connection connection(raw);
    if (code != SQLITE_OK)
        return fail(connection.error_text(code));
    sqlite3_extended_result_codes(raw, 1);
    TRY(connection.execute("PRAGMA foreign_keys=ON;"));
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)),
      m_statements(std::move(other.m_statements)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this check, assigning a connection to itself would close the database it is meant to
    // keep.
    if (this != &other) {
        close();
        m_database = std::exchange(other.m_database, nullptr);
        m_statements = std::move(other.m_statements);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    // Cached statements are finalised first, since sqlite3_close_v2 puts off the real closing
    // until the last statement is gone.
    m_statements.clear();
    if (m_database != nullptr) {
        // Closing rolls back any transaction still open, so a failed script leaves nothing.
        sqlite3_close_v2(m_database);
        m_database = nullptr;
    }
}

Result<void> Connection::execute(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    std::string text(sql);
    int code = sqlite3_exec(m_database, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return fail(error_text(code));
    return {};
}

// Looks up the exact text, so a difference in spacing makes another entry. If the same SQL is
// prepared twice while the first handle lives, the second call finds the entry busy, compiles
// again and returns a copy with a null flag; once the first handle is gone, the cached one is lent
// again.
Result<Statement> Connection::prepare(std::string_view sql) {
    auto found = m_statements.find(sql);
    if (found != m_statements.end() && !found->second->in_use) {
        found->second->in_use = true;
        return Statement(*this, found->second->statement.get(), &found->second->in_use);
    }
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v3(m_database, sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(raw);
        return fail(error_text(code));
    }
    if (found != m_statements.end())
        return Statement(*this, raw, nullptr);  // nested use: a private copy
    auto cached = std::make_unique<CachedStatement>();
    cached->statement.reset(raw);
    cached->in_use = true;
    // Taken before the move below empties `cached`; the entry itself stays where it is on the
    // heap.
    bool* in_use = &cached->in_use;
    m_statements.emplace(std::string(sql), std::move(cached));
    return Statement(*this, raw, in_use);
}

// Rows changed by triggers or foreign key cascades are not counted.
int64_t Connection::changes() const {
    return sqlite3_changes64(m_database);
}

// Zero or a negative value turns waiting off, so a locked database fails at once.
Result<void> Connection::set_busy_timeout(int milliseconds) {
    int code = sqlite3_busy_timeout(m_database, milliseconds);
    if (code != SQLITE_OK)
        return fail(error_text(code));
    return {};
}

// Call it right after the failing call, since the next call on the connection may replace the
// message. Without a handle, as when opening ran out of memory, only the code's generic text is
// left.
std::string Connection::error_text(int code) const {
    if (m_database != nullptr && sqlite3_errcode(m_database) != SQLITE_OK)
        return sqlite3_errmsg(m_database);
    return sqlite3_errstr(code);
}

}  // namespace quillet::sqlite
