// A workspace with a real source folder on disk and helpers to lay out project files, set the
// index settings, run passes and read back what the index holds.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "indexing/index_driver.h"
#include "indexing/index_statistics.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/kv_store.h"
#include "workspace/settings_store.h"

namespace quillet::testing {

// One row of `files` as the tests compare it.
struct FileRow {
    std::string path;
    std::string name;
    // Zero for a file and anything else for a folder, as PrintTo reads it.
    int64_t directory = 0;
    int64_t depth = 0;
    int64_t size = 0;
    std::string modified;
    int64_t content_state = 0;
    // All seven fields take part, so a change in any column makes two rows differ. PrintTo shows
    // four of them; rows that differ only in name, depth or content state look alike in a failure
    // message.
    bool operator==(const FileRow&) const = default;
};

// GoogleTest finds this function through the namespace of FileRow, so the two have to stay in the
// same one. It is inline because several test files include this header.
inline void PrintTo(const FileRow& row, std::ostream* out) {
    *out << '"' << row.path << "\" (" << (row.directory != 0 ? "folder" : "file") << ", "
         << row.size << " bytes, modified " << row.modified << ")";
}

// Tests lay out files with make_project and write, run refresh, and read the result back with
// stats_of, rows_of or content_of. The helpers that query the tables lock the database themselves,
// so a test should not hold that lock while it calls them.
class IndexFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        // The workspace has to be open before the source can be added and the settings saved.
        WorkspaceFixture::SetUp();
        m_source_dir = m_disk.path() / "source";
        std::filesystem::create_directories(m_source_dir);
        m_source = add_source("s1", m_source_dir.string());
        set_index_settings(plain_settings());
    }

    // No exclusion lists; the user's patterns exclude folders named "excluded" and *.bak files;
    // .gitignore rules followed.
    static IndexSettings plain_settings() {
        IndexSettings settings;
        settings.follow_gitignore = true;
        settings.folder_patterns = {"excluded"};
        settings.file_patterns = {"*.bak"};
        return settings;
    }

    // Loads all settings, replaces only the indexing part and writes everything back, so the other
    // settings survive. The change reaches the index with the next pass. A failed ASSERT leaves
    // this helper only; the calling test goes on.
    void set_index_settings(const IndexSettings& indexing) {
        auto settings = load_settings(workspace());
        ASSERT_TRUE(settings) << settings.error();
        settings->indexing = indexing;
        auto database = lock_database(workspace());
        ASSERT_TRUE(database) << database.error();
        auto saved = kv_write(*database, "settings", json::write_json(*settings));
        ASSERT_TRUE(saved) << saved.error();
    }

    // Creates the project folder and its row.
    Project make_project(const std::string& id, const std::string& name) {
        std::filesystem::create_directories(m_source_dir / name);
        return add_project(id, m_source, name);
    }

    // Taken from the project itself and not built from m_source_dir, so it also works for projects
    // of a second source.
    std::filesystem::path folder_of(const Project& project) const { return project.path; }

    // Writes a file (parents created) inside the project.
    void write(const Project& project, const std::string& relative, const std::string& bytes) {
        auto target = folder_of(project) / relative;
        std::filesystem::create_directories(target.parent_path());
        write_bytes(target, bytes);
    }

    // Sets the modification time of an entry (seconds since 1970; may be negative).
    void set_mtime(const std::filesystem::path& target, int64_t seconds) {
        // The call takes the access time first and the modification time second; both get the same
        // value, in whole seconds.
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // A symbolic link gets the new time itself, and its target keeps its own.
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // By default an incremental pass without a project filter. The force comes first here but last
    // in refresh_index, so that tests can ask for a forced pass without naming a filter.
    Result<IndexStatus> refresh(IndexForce force = IndexForce::Incremental,
                                std::optional<std::string> filter = std::nullopt) {
        return refresh_index(workspace(), filter, force);
    }

    // Statistics are loaded for all projects and searched by id. A missing project records a
    // failure and returns an empty record, so the test continues and its own comparisons fail as
    // well.
    ProjectIndexStats stats_of(const std::string& project_id) {
        auto all = load_index_statistics(workspace());
        EXPECT_TRUE(all) << all.error();
        for (auto& stats : all.value_or(std::vector<ProjectIndexStats>{}))
            if (stats.project_id == project_id)
                return stats;
        ADD_FAILURE() << "no statistics for " << project_id;
        return {};
    }

    std::vector<FileRow> rows_of(const std::string& project_id) {
        std::vector<FileRow> rows;
        auto database = lock_database(workspace());
        EXPECT_TRUE(database);
        // Sorting by path lets tests write down the expected rows in a fixed order. The column
        // numbers below follow this list, so a new column belongs at its end or the numbers must
        // move too.
        auto statement = (*database)->prepare(
            "SELECT path,name,directory,depth,size,modified,content_state FROM files WHERE "
            "project_id=?1 ORDER BY path");
        EXPECT_TRUE(statement);
        EXPECT_TRUE(statement->bind(1, project_id));
        while (statement->step().value_or(false))
            rows.push_back(FileRow{statement->column_text(0), statement->column_text(1),
                                   statement->column_int64(2), statement->column_int64(3),
                                   statement->column_int64(4), statement->column_text(5),
                                   statement->column_int64(6)});
        return rows;
    }

    // For tests that look at a few entries. The keys are paths relative to the project, such as
    // "sub/b.md".
    std::map<std::string, FileRow> rows_by_path(const std::string& project_id) {
        std::map<std::string, FileRow> rows;
        for (auto& row : rows_of(project_id))
            rows.emplace(row.path, row);
        return rows;
    }

    // The stored text of one file, or nullopt.
    std::optional<std::string> content_of(const std::string& project_id, const std::string& path) {
        auto database = lock_database(workspace());
        EXPECT_TRUE(database);
        // The result has two layers: an error if the query failed, and an empty optional if the
        // file has no stored text. Both come back as nullopt, but the failed query is also
        // reported by the check below.
        auto text = (*database)->query_text(
            "SELECT content FROM file_contents WHERE project_id=?1 AND path=?2", project_id, path);
        EXPECT_TRUE(text);
        return text.value_or(std::nullopt);
    }

    // Records every write to files and file_contents in the table audit(op, path).
    void install_audit() {
        // Call it once per workspace, as the table and triggers can only be created once, and
        // after the first pass if only later writes matter. Deletes log old.path because a deleted
        // row has no new values.
        exec(
            "CREATE TABLE audit(op TEXT, path TEXT);"
            "CREATE TRIGGER audit_fi AFTER INSERT ON files BEGIN INSERT INTO audit "
            "VALUES('insert files',new.path); END;"
            "CREATE TRIGGER audit_fu AFTER UPDATE ON files BEGIN INSERT INTO audit "
            "VALUES('update files',new.path); END;"
            "CREATE TRIGGER audit_fd AFTER DELETE ON files BEGIN INSERT INTO audit "
            "VALUES('delete files',old.path); END;"
            "CREATE TRIGGER audit_ci AFTER INSERT ON file_contents BEGIN INSERT INTO audit "
            "VALUES('insert text',new.path); END;"
            "CREATE TRIGGER audit_cd AFTER DELETE ON file_contents BEGIN INSERT INTO audit "
            "VALUES('delete text',old.path); END;");
    }

    // Returns lines such as "insert files plan.md" and then empties the table, so each call covers
    // only the writes since the one before.
    std::vector<std::string> audit_log() {
        std::vector<std::string> log;
        auto database = lock_database(workspace());
        EXPECT_TRUE(database);
        // Row ids grow with each insert, so this is the order in which the writes happened.
        auto statement = (*database)->prepare("SELECT op||' '||path FROM audit ORDER BY rowid");
        EXPECT_TRUE(statement);
        while (statement->step().value_or(false))
            log.push_back(statement->column_text(0));
        (void)(*database)->execute("DELETE FROM audit");
        return log;
    }

    const std::filesystem::path& source_dir() const { return m_source_dir; }
    const Source& source() const { return m_source; }

private:
    // The source folder and the project folders made by make_project lie under this one, so it has
    // to last as long as the fixture.
    TempFolder m_disk;
    std::filesystem::path m_source_dir;
    Source m_source;
};

}  // namespace quillet::testing
