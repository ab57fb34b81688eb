// The SQLite wrapper: foreign keys on every connection, cached statements that start clean for
// each use, a nested use of the same statement, and the engine's messages as error texts.
#include "base/sqlite.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillet::sqlite
