// The workspace database on real files: a new file's schema, each outcome of the version rule,
// the refusal that leaves a file untouched, a failed creation that leaves no objects, the repair
// of interrupted work, the cascades of a source deletion and the full-text triggers.
#include "workspace/workspace_db.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::TempFolder;

// Must name the same file that open_workspace_database uses inside its folder, or the tests would
// prepare and inspect a different one.
std::filesystem::path database_file(const TempFolder& folder) {
    return folder.path() / "workspace.sqlite3";
}

// A plain connection to the file, for preparing and inspecting it from the outside.
sqlite::Connection raw_connection(const TempFolder& folder) {
    // Opening this way skips the version rule, the repair and the switch to WAL. The mode creates
    // a missing file, which the tests that plant a foreign schema rely on.
    auto connection =
        sqlite::Connection::open(database_file(folder).string(), sqlite::OpenMode::ReadWriteCreate);
    EXPECT_TRUE(connection) << connection.error();
    return std::move(connection).value();
}

// Returns the first column of each row in the order of the query, so callers that compare whole
// lists need an ORDER BY or a single row.
std::vector<std::string> column_texts(sqlite::Connection& connection, const std::string& sql) {
    std::vector<std::string> texts;
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    while (true) {
        auto row = statement->step();
        EXPECT_TRUE(row) << row.error();
        // A step gives an error, false at the end of the rows, or true with a row. Stopping on the
        // first two keeps a failing statement from looping forever.
        if (!row || !*row)
            break;
        texts.push_back(statement->column_text(0));
    }
    return texts;
}

// The table name is joined into the SQL because SQLite cannot bind identifiers. A failed query
// returns -1, which no real count equals, so the caller's comparison fails too.
int64_t count(sqlite::Connection& connection, const std::string& table) {
    auto value = connection.query_int64("SELECT count(*) FROM " + table);
    EXPECT_TRUE(value) << value.error();
    return value.value_or(-1);
}

TEST(OpenWorkspaceDatabase, CreatesTheWholeSchemaInAMissingFolder) {
    TempFolder folder;
    // Neither "a" nor "b" exists yet, so opening has to create both levels before SQLite can
    // create the file.
    auto nested = folder.path() / "a" / "b";
    auto connection = open_workspace_database(nested);
    ASSERT_TRUE(connection) << connection.error();

    EXPECT_EQ(*connection->query_int64("PRAGMA user_version"), 1);
    EXPECT_EQ(*connection->query_text("PRAGMA journal_mode"), "wal");
    // SQLite keeps this setting per connection and not in the file, so it has to be switched on at
    // each open. Without it the cascades would silently do nothing.
    EXPECT_EQ(*connection->query_int64("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(column_texts(*connection, "SELECT key || '=' || value FROM kv"),
              std::vector<std::string>{"onboarding.v1=pending"});

    // The filters drop SQLite's own objects and the shadow tables that FTS5 creates beside each
    // virtual table, such as file_text_data. The triggers named files_names_... still pass,
    // because of the extra "s". Sorting by rowid lists the objects in the order of their creation,
    // so moving a statement in the schema changes this result.
    auto names = column_texts(*connection,
                              "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE "
                              "'sqlite_%' AND name NOT LIKE 'file_text_%' AND name NOT LIKE "
                              "'file_names_%' ORDER BY rowid");
    std::vector<std::string> expected = {
        "table sources",
        "index sources_connected",
        "table projects",
        "index projects_source",
        "table templates",
        "table kv",
        "table files",
        "index files_name",
        "index files_folders",
        "table file_contents",
        "table file_text",
        "trigger contents_insert",
        "trigger contents_delete",
        "trigger contents_update",
        "table file_names",
        "trigger files_names_insert",
        "trigger files_names_delete",
        "trigger files_names_update",
        "table project_indexes",
        "table inspector_write_access",
        "table chats",
        "index chats_scope",
        "index chats_archive_scope",
        "table chat_selection",
        "table chat_messages",
        "index chat_messages_chat",
        "index chat_messages_pending",
        "table chat_message_sources",
        "table assistant_access",
        "table chat_file_actions",
        "index chat_file_actions_message",
    };
    EXPECT_EQ(names, expected);
    // SQLite keeps the text of the statement, so even its line breaks and indentation count here.
    // The content option makes the index read its values from files, which is why triggers have to
    // keep the two in step. The trigram tokenizer lets a search match inside a name, given at
    // least three characters.
    EXPECT_EQ(*connection->query_text("SELECT sql FROM sqlite_master WHERE name='file_names'"),
              "CREATE VIRTUAL TABLE file_names USING fts5(\n    name,\n    path,\n    "
              "content='files',\n    content_rowid='rowid',\n    tokenize='trigram'\n)");
}

TEST(OpenWorkspaceDatabase, AppliesTheVersionRule) {
    struct Case {
        int64_t version;
        std::string error;  // empty: opens
    };
    const std::string prerelease =
        "This workspace database is from a pre-release build and cannot be upgraded. Remove "
        "workspace.sqlite3 from the app data folder to start with an empty library.";
    const std::string newer =
        "This workspace database was created by a newer version of Quillet. Update the app "
        "before opening it.";
    // Versions 1 and 7 open, and both read 1 afterwards. The values 2 and 6, just inside that gap,
    // are refused as pre-release, as are negative ones, and 8 is the first that counts as newer.
    // Zero is left out because a file at version 0 is treated as one still to be created, as
    // FailedCreationLeavesNoSchemaObjects shows.
    const Case cases[] = {
        {1, ""},          {7, ""},    {2, prerelease},    {6, prerelease},
        {-1, prerelease}, {8, newer}, {1'000'000, newer}, {-2'000'000'000, prerelease},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.version);
        TempFolder folder;
        {
            // A full schema without the onboarding row, then the version under test.
            auto connection = open_workspace_database(folder.path());
            ASSERT_TRUE(connection) << connection.error();
            // Deleting the onboarding row makes a wrongly repeated first-time setup visible: the
            // row would come back and the count below would not be 0.
            ASSERT_TRUE(connection->execute(
                "DELETE FROM kv; PRAGMA user_version=" + std::to_string(test_case.version) + ";"));
        }
        // The block above has closed the only connection, at which point SQLite folds the WAL into
        // the main file. Read any earlier, the bytes could lack the version just set.
        std::string before = testing::read_bytes(database_file(folder));
        auto opened = open_workspace_database(folder.path());
        if (test_case.error.empty()) {
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_EQ(*opened->query_int64("PRAGMA user_version"), 1);
            // Only a newly created database gets the onboarding row.
            EXPECT_EQ(count(*opened, "kv"), 0);
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), test_case.error);
            // Comparing whole files also catches changes that no query would show, such as a
            // rewritten header.
            EXPECT_EQ(testing::read_bytes(database_file(folder)), before);
        }
    }
}

TEST(OpenWorkspaceDatabase, RefusedFileIsNotSwitchedToWal) {
    TempFolder folder;
    {
        auto connection = raw_connection(folder);
        // A file made this way keeps SQLite's default rollback journal, and version 9 is refused
        // as newer.
        ASSERT_TRUE(connection.execute("CREATE TABLE t(x); PRAGMA user_version=9;"));
    }
    std::string before = testing::read_bytes(database_file(folder));
    auto opened = open_workspace_database(folder.path());
    ASSERT_FALSE(opened);
    // WAL mode is recorded in the file header, so switching to it before checking the version
    // would already change these bytes.
    EXPECT_EQ(testing::read_bytes(database_file(folder)), before);
    auto connection = raw_connection(folder);
    EXPECT_EQ(*connection.query_text("PRAGMA journal_mode"), "delete");
}

TEST(OpenWorkspaceDatabase, FailedCreationLeavesNoSchemaObjects) {
    TempFolder folder;
    {
        auto connection = raw_connection(folder);
        // The version stays 0, so opening goes on to create the schema and collides with this
        // table. In the creation order sources and its index come before projects, so both have
        // been made by the time the error occurs.
        ASSERT_TRUE(connection.execute("CREATE TABLE projects(x)"));
    }
    auto opened = open_workspace_database(folder.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              "Cannot create the workspace database: table projects already exists");
    auto connection = raw_connection(folder);
    // The planted table is all that remains. The objects created before the collision must be
    // undone together with the rest, or the next attempt would fail on sources instead.
    EXPECT_EQ(column_texts(connection, "SELECT name FROM sqlite_master"),
              std::vector<std::string>{"projects"});
    EXPECT_EQ(*connection.query_int64("PRAGMA user_version"), 0);
}

TEST(OpenWorkspaceDatabase, ReportsAnUncreatableDataFolder) {
    TempFolder folder;
    // A regular file in the middle of the path makes the creation of the folder fail whatever the
    // user's permissions are, so the test gives the same result for root.
    testing::write_bytes(folder.path() / "plain-file", "x");
    auto opened = open_workspace_database(folder.path() / "plain-file" / "data");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Cannot create app data folder: Not a directory (os error 20)");
}

TEST(OpenWorkspaceDatabase, ReportsAFileThatIsNotADatabase) {
    TempFolder folder;
    // The content must not be empty, since SQLite accepts a file of zero bytes as a new database.
    // These bytes lack the SQLite header, and the engine's own message is passed on unchanged.
    testing::write_bytes(database_file(folder), std::string(4096, 'x'));
    auto opened = open_workspace_database(folder.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "file is not a database");
}

// One source with one project and one row in every table that hangs off a project.
void insert_library(sqlite::Connection& connection) {
    // Parents come before children because foreign keys are enforced on each insert. The rows also
    // set up the repair test: a1 waits on the pending message m2, while a2 and a3 belong to the
    // finished m3, with a2 caught in the middle of its write. A chat accepts one pending message,
    // so m2 has to be the only one. A failed assertion here leaves only this helper, and the
    // calling test continues.
    ASSERT_TRUE(connection.execute(R"sql(
        INSERT INTO sources(id,path,json) VALUES('s1','/data/src','{}');
        INSERT INTO projects(id,source_id,path,json) VALUES('p1','s1','/data/src/One','{}');
        INSERT INTO files(project_id,path,name,directory,depth) VALUES('p1','','One',1,0);
        INSERT INTO files(project_id,path,name,size) VALUES('p1','notes.md','notes.md',5);
        INSERT INTO file_contents(project_id,path,content) VALUES('p1','notes.md','hello world');
        INSERT INTO project_indexes(project_id,json) VALUES('p1','{"status":"running","message":""}');
        INSERT INTO inspector_write_access(project_id) VALUES('p1');
        INSERT INTO assistant_access(project_id,mode) VALUES('p1','write');
        INSERT INTO chats(id,project_id,title,updated_at) VALUES('c1','p1','Chat',1);
        INSERT INTO chat_selection(scope,chat_id) VALUES('p1','c1');
        INSERT INTO chat_messages(id,chat_id,role,content,status,created_at)
            VALUES('m1','c1','user','question','complete',1),
                  ('m2','c1','assistant','','pending',2),
                  ('m3','c1','assistant','done','complete',3);
        INSERT INTO chat_message_sources(message_id,metadata,evidence) VALUES('m1','[]','');
        INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,status,content,reason,created_at)
            VALUES('a1','p1','c1','m2','a.md','pending','x','r',1),
                  ('a2','p1','c1','m3','b.md','applying','x','r',2),
                  ('a3','p1','c1','m3','c.md','pending','x','r',3);
    )sql"));
}

TEST(OpenWorkspaceDatabase, RepairsInterruptedWorkAtTheNextStart) {
    TempFolder folder;
    {
        auto connection = open_workspace_database(folder.path());
        ASSERT_TRUE(connection) << connection.error();
        // Leaving this block closes the connection with the work still marked as running, just as
        // if the app had ended there.
        insert_library(*connection);
    }
    // The repair runs inside this second open, so its results are visible to the first query.
    auto connection = open_workspace_database(folder.path());
    ASSERT_TRUE(connection) << connection.error();
    // Only status and message change: a running index becomes an error whose text tells that the
    // committed index is kept.
    EXPECT_EQ(*connection->query_text("SELECT json FROM project_indexes"),
              R"({"status":"error","message":"The previous indexing pass was interrupted; its )"
              R"(committed index is retained."})");
    // Only the pending m2 is touched. It becomes stopped, and its empty content is replaced by the
    // explanation.
    EXPECT_EQ(column_texts(*connection,
                           "SELECT id || ':' || status || ':' || content FROM chat_messages "
                           "ORDER BY id"),
              (std::vector<std::string>{"m1:complete:question",
                                        "m2:stopped:The app closed before this request finished.",
                                        "m3:complete:done"}));
    // a1 and a3 were both pending, and the state of their message separates them: m2 never
    // finished, so a1 fails, while a3 stays pending under the complete m3. a2 fails with a
    // different text, because its write may or may not have reached the file. The dash stands for
    // an error that is NULL.
    EXPECT_EQ(
        column_texts(*connection,
                     "SELECT id || ':' || status || ':' || ifnull(error,'-') FROM "
                     "chat_file_actions ORDER BY id"),
        (std::vector<std::string>{
            "a1:failed:This assistant response stopped before its file changes were finalized. "
            "Request the change again.",
            "a2:failed:The app closed while this write was in progress. The file may already "
            "contain the proposed content; review it before requesting another change.",
            "a3:pending:-"}));
}

TEST(OpenWorkspaceDatabase, DeletingASourceCascadesEverywhere) {
    TempFolder folder;
    auto connection = open_workspace_database(folder.path());
    ASSERT_TRUE(connection) << connection.error();
    insert_library(*connection);
    // Proves that the word can be found beforehand; otherwise the zero after the deletion would
    // mean nothing.
    ASSERT_EQ(
        *connection->query_int64("SELECT count(*) FROM file_text WHERE file_text MATCH 'hello'"),
        1);
    // A single delete at the top has to reach the chat tables through projects, chats and
    // messages, several levels down.
    ASSERT_TRUE(connection->run("DELETE FROM sources WHERE id='s1'"));
    for (const char* table :
         {"projects", "files", "file_contents", "project_indexes", "inspector_write_access",
          "assistant_access", "chats", "chat_selection", "chat_messages", "chat_message_sources",
          "chat_file_actions"}) {
        EXPECT_EQ(count(*connection, table), 0) << table;
    }
    // SQLite also fires delete triggers for rows removed by a cascade, and the full-text indexes
    // depend on that to lose their entries.
    EXPECT_EQ(
        *connection->query_int64("SELECT count(*) FROM file_text WHERE file_text MATCH 'hello'"),
        0);
    EXPECT_EQ(
        *connection->query_int64("SELECT count(*) FROM file_names WHERE file_names MATCH 'notes'"),
        0);
    // FTS5 takes an insert into the column named after the table as a command, not as a row. This
    // one fails if the index is inconsistent, which a search without hits would not reveal.
    EXPECT_TRUE(connection->run("INSERT INTO file_text(file_text) VALUES('integrity-check')"));
    EXPECT_TRUE(connection->run("INSERT INTO file_names(file_names) VALUES('integrity-check')"));
}

TEST(OpenWorkspaceDatabase, FullTextTablesFollowTheirContent) {
    TempFolder folder;
    auto connection = open_workspace_database(folder.path());
    ASSERT_TRUE(connection) << connection.error();
    insert_library(*connection);
    // The table name appears twice because FTS5 accepts it on the left of MATCH to search all
    // columns at once.
    auto hits = [&](const std::string& table, const std::string& query) {
        return *connection->query_int64("SELECT count(*) FROM " + table + " WHERE " + table +
                                        " MATCH '" + query + "'");
    };
    // An update has to remove the old words as well as add the new ones, so both are searched for.
    ASSERT_TRUE(connection->run("UPDATE file_contents SET content='goodbye moon'"));
    EXPECT_EQ(hits("file_text", "hello"), 0);
    EXPECT_EQ(hits("file_text", "moon"), 1);
    // This update leaves name and path alone. The rename after it then shows that the index is
    // still in step, with "notes" gone and "plan" found.
    ASSERT_TRUE(connection->run("UPDATE files SET size=9 WHERE path='notes.md'"));
    ASSERT_TRUE(
        connection->run("UPDATE files SET name='plan.md',path='plan.md' WHERE "
                        "path='notes.md'"));
    // Both search words have at least three characters, the shortest that a trigram index can
    // match.
    EXPECT_EQ(hits("file_names", "notes"), 0);
    EXPECT_EQ(hits("file_names", "plan"), 1);
    ASSERT_TRUE(connection->run("DELETE FROM file_contents"));
    EXPECT_EQ(hits("file_text", "moon"), 0);
    EXPECT_TRUE(connection->run("INSERT INTO file_text(file_text) VALUES('integrity-check')"));
    EXPECT_TRUE(connection->run("INSERT INTO file_names(file_names) VALUES('integrity-check')"));
}

TEST(OpenWorkspaceDatabase, AChatHoldsAtMostOnePendingMessage) {
    TempFolder folder;
    auto connection = open_workspace_database(folder.path());
    ASSERT_TRUE(connection) << connection.error();
    // The chat has no project, which the schema allows, so no source or project row is needed
    // first.
    ASSERT_TRUE(
        connection->execute("INSERT INTO chats(id,title,updated_at) VALUES('c','t',1); INSERT INTO "
                            "chat_messages(id,chat_id,role,content,status,created_at) "
                            "VALUES('m1','c','assistant','','pending',1)"));
    auto second = connection->run(
        "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) "
        "VALUES('m2','c','assistant','','pending',2)");
    ASSERT_FALSE(second);
    // The message names chat_id alone, yet insert_library stores two complete messages beside a
    // pending one in the same chat. The uniqueness therefore covers pending rows only.
    EXPECT_EQ(second.error(), "UNIQUE constraint failed: chat_messages.chat_id");
}

TEST(OpenWorkspaceDatabase, ASecondaryConnectionSharesTheFileAndItsRules) {
    TempFolder folder;
    // A secondary connection does not create the database, so the main one has to be opened first.
    auto missing = open_secondary_connection(folder.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "unable to open database file");

    auto main_connection = open_workspace_database(folder.path());
    ASSERT_TRUE(main_connection) << main_connection.error();
    auto secondary = open_secondary_connection(folder.path());
    ASSERT_TRUE(secondary) << secondary.error();
    // Written through one connection and read through the other, which shows that both use the
    // same file.
    ASSERT_TRUE(secondary->run("INSERT INTO kv(key,value) VALUES('k','v')"));
    EXPECT_EQ(*main_connection->query_text("SELECT value FROM kv WHERE key='k'"), "v");
    // No source has the id "none". The refusal shows that this connection switches on foreign keys
    // for itself, since the main connection's setting does not carry over.
    auto orphan =
        secondary->run("INSERT INTO projects(id,source_id,path,json) VALUES('p','none','/x','{}')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
    // SQL functions belong to the connection that registered them, and this one has no mrv_lower.
    // Statements that need it must run on the main connection.
    EXPECT_FALSE(secondary->query_text("SELECT mrv_lower('A')"));
}

TEST(MrvLower, FoldsTextAndRefusesOtherTypes) {
    TempFolder folder;
    auto connection = open_workspace_database(folder.path());
    ASSERT_TRUE(connection) << connection.error();
    struct Case {
        std::string argument;  // an SQL expression
        std::string result;    // the text, or the statement's error
        bool fails;
    };
    const Case cases[] = {
        {"'ÄBC'", "äbc", false},
        {"'ΟΔΟΣ ΟΔΟΣ'", "οδος οδος", false},
        {"'İ'", "i\xCC\x87", false},
        {"''", "", false},
        {"NULL", "Invalid function parameter type Null at index 0", true},
        {"42", "Invalid function parameter type Integer at index 0", true},
        {"1.5", "Invalid function parameter type Real at index 0", true},
        {"x'41'", "Invalid function parameter type Blob at index 0", true},
        {"CAST(x'ff41' AS TEXT)", "Invalid function parameter: text is not valid UTF-8 at index 0",
         true},
    };
    for (const auto& test_case : cases) {
        // The argument is joined in as an SQL expression so that each literal keeps its own type,
        // including NULL and blob.
        auto value = connection->query_text("SELECT mrv_lower(" + test_case.argument + ")");
        if (test_case.fails) {
            ASSERT_FALSE(value) << test_case.argument;
            EXPECT_EQ(value.error(), test_case.result);
        } else {
            ASSERT_TRUE(value) << value.error();
            // The first dereference unwraps the result of the query, the second the text inside
            // it.
            EXPECT_EQ(**value, test_case.result) << test_case.argument;
        }
    }
    EXPECT_EQ(*connection->query_text("SELECT typeof(mrv_lower('A'))"), "text");
}

}  // namespace
}  // namespace quillet
