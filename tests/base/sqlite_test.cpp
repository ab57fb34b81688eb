// The SQLite wrapper: foreign keys on every connection, cached statements that start clean for
// each use, a nested use of the same statement, the engine's messages as error texts,
// transactions that roll back unless committed, and optional values bound as NULL.
#include "base/sqlite.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_folder.h"

namespace quillet::sqlite {
namespace {

TEST(SqliteConnection, EnforcesForeignKeysAndReportsEngineMessages) {
    testing::TempFolder folder;
    auto connection = Connection::open((folder.path() / "db").string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->execute(
        "CREATE TABLE parent(id TEXT PRIMARY KEY); CREATE TABLE child(parent TEXT REFERENCES "
        "parent(id));"));
    auto orphan = connection->run("INSERT INTO child VALUES(?1)", "missing");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
    auto bad = connection->prepare("SELEKT 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "near \"SELEKT\": syntax error");
}

TEST(SqliteConnection, OpenWithoutCreateRefusesAMissingFile) {
    testing::TempFolder folder;
    auto connection = Connection::open((folder.path() / "none").string(), OpenMode::ReadWrite);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), "unable to open database file");
}

TEST(SqliteStatement, CachedStatementsStartCleanAndNestedUseGetsACopy) {
    testing::TempFolder folder;
    auto connection = Connection::open((folder.path() / "db").string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->execute("CREATE TABLE t(k TEXT, v INTEGER)"));
    for (int64_t i = 0; i < 3; ++i)
        ASSERT_TRUE(connection->run("INSERT INTO t VALUES(?1,?2)", "k" + std::to_string(i), i));

    const char* sql = "SELECT k, v FROM t WHERE v >= ?1 ORDER BY v";
    {
        auto outer = connection->prepare(sql);
        ASSERT_TRUE(outer);
        ASSERT_TRUE(outer->bind(1, int64_t{1}));
        ASSERT_TRUE(*outer->step());
        // The same text while the cached statement is mid-way: an independent copy.
        auto inner = connection->prepare(sql);
        ASSERT_TRUE(inner);
        ASSERT_TRUE(inner->bind(1, int64_t{0}));
        ASSERT_TRUE(*inner->step());
        EXPECT_EQ(inner->column_text(0), "k0");
        EXPECT_EQ(outer->column_text(0), "k1");
        EXPECT_EQ(outer->column_int64(1), 1);
    }
    // Released handles reset the statement: a new use starts at the first row, unbound (NULL
    // compares to nothing).
    auto again = connection->prepare(sql);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again->step());
    auto text = connection->query_text("SELECT v FROM t WHERE k=?1", "k2");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "2");
    EXPECT_EQ(*connection->query_text("SELECT v FROM t WHERE k=?1", "none"), std::nullopt);
    // An empty view without storage binds an empty text, not NULL.
    EXPECT_EQ(*connection->query_text("SELECT typeof(?1)", std::string_view()), "text");
}

class SqliteTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = (m_folder.path() / "db").string();
        auto opened = Connection::open(m_path, OpenMode::ReadWriteCreate);
        ASSERT_TRUE(opened) << opened.error();
        m_connection.emplace(std::move(opened).value());
        // A deferred foreign key fails at COMMIT, not at the insert.
        ASSERT_TRUE(m_connection->execute(
            "CREATE TABLE parent(id TEXT PRIMARY KEY); CREATE TABLE child(parent TEXT "
            "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    }

    int64_t rows(std::string_view table) {
        auto count = m_connection->query_int64("SELECT COUNT(*) FROM " + std::string(table));
        EXPECT_TRUE(count) << count.error();
        return count ? *count : -1;
    }

    testing::TempFolder m_folder;
    std::string m_path;
    std::optional<Connection> m_connection;
};

TEST_F(SqliteTransaction, CommitKeepsAndEveryOtherEndRollsBack) {
    {
        auto transaction = Transaction::begin(*m_connection, TransactionMode::Deferred);
        ASSERT_TRUE(transaction) << transaction.error();
        ASSERT_TRUE(m_connection->run("INSERT INTO parent VALUES('kept')"));
        ASSERT_TRUE(transaction->commit());
    }
    {
        // Leaving the scope early, as a failed step does, takes the insert back.
        auto transaction = Transaction::begin(*m_connection, TransactionMode::Immediate);
        ASSERT_TRUE(transaction) << transaction.error();
        ASSERT_TRUE(m_connection->run("INSERT INTO parent VALUES('dropped')"));
    }
    EXPECT_EQ(rows("parent"), 1);
    {
        // A COMMIT that fails leaves the transaction open; the handle still ends it.
        auto transaction = Transaction::begin(*m_connection, TransactionMode::Deferred);
        ASSERT_TRUE(transaction) << transaction.error();
        ASSERT_TRUE(m_connection->run("INSERT INTO parent VALUES('with-orphan')"));
        ASSERT_TRUE(m_connection->run("INSERT INTO child VALUES('missing')"));
        auto committed = transaction->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error(), "FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(rows("parent"), 1);
    EXPECT_EQ(rows("child"), 0);
    // The connection is out of any transaction again: a new one can begin.
    auto again = Transaction::begin(*m_connection, TransactionMode::Deferred);
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(again->commit());
}

TEST_F(SqliteTransaction, ImmediateTakesTheWriteLockAtBegin) {
    auto other = Connection::open(m_path, OpenMode::ReadWrite);
    ASSERT_TRUE(other) << other.error();
    auto deferred = Transaction::begin(*other, TransactionMode::Deferred);
    ASSERT_TRUE(deferred) << deferred.error();
    auto writer = Transaction::begin(*m_connection, TransactionMode::Immediate);
    ASSERT_TRUE(writer) << writer.error();
    // A deferred transaction holds no lock until it writes, so only its write is refused.
    auto write = other->run("INSERT INTO parent VALUES('late')");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), "database is locked");
}

TEST(SqliteStatement, EmptyOptionalsBindNull) {
    testing::TempFolder folder;
    auto connection = Connection::open((folder.path() / "db").string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->execute("CREATE TABLE t(k TEXT, v INTEGER)"));
    ASSERT_TRUE(connection->run("INSERT INTO t VALUES(?1,?2)", std::optional<std::string>(),
                                std::optional<int64_t>(7)));
    ASSERT_TRUE(connection->run("INSERT INTO t VALUES(?1,?2)", std::optional<std::string>(""),
                                std::optional<int64_t>()));
    auto shape = connection->query_text(
        "SELECT group_concat(quote(k)||':'||quote(v),' ') FROM (SELECT * FROM t ORDER BY rowid)");
    ASSERT_TRUE(shape) << shape.error();
    EXPECT_EQ(shape->value_or("<none>"), "NULL:7 '':NULL");
}

}  // namespace
}  // namespace quillet::sqlite
