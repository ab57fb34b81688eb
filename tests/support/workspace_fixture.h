// A real workspace in a temporary data folder, with helpers that put sources and projects into
// it as the library scan would, so tests of the library operations start from real rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json_codec.h"
#include "records/library.h"
#include "support/temp_folder.h"
#include "workspace/workspace_state.h"

namespace quillet::testing {

class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_workspace(m_folder.path());
        ASSERT_TRUE(opened) << opened.error();
        m_workspace = std::move(opened).value();
    }

    WorkspaceState& workspace() { return *m_workspace; }
    const std::filesystem::path& data_folder() const { return m_folder.path(); }

    // Closes the workspace and opens it again, as a restart of the program would.
    void reopen() {
        m_workspace.reset();
        auto opened = open_workspace(m_folder.path());
        ASSERT_TRUE(opened) << opened.error();
        m_workspace = std::move(opened).value();
    }

    // Runs SQL on the main connection under the database lock; fails the test on an error.
    void exec(const std::string& sql) {
        auto database = lock_database(*m_workspace);
        ASSERT_TRUE(database) << database.error();
        auto done = (*database)->execute(sql);
        ASSERT_TRUE(done) << done.error() << "\n" << sql;
    }

    // The first column of the first row, or "<none>".
    std::string query(const std::string& sql) {
        auto database = lock_database(*m_workspace);
        EXPECT_TRUE(database) << database.error();
        auto value = (*database)->query_text(sql);
        EXPECT_TRUE(value) << value.error();
        return value && value->has_value() ? **value : "<none>";
    }

    Source add_source(const std::string& id, const std::string& path, bool connected = true) {
        Source source;
        source.id = id;
        source.path = path;
        source.name = path.substr(path.find_last_of('/') + 1);
        source.available = true;
        source.connected = connected;
        std::string json = json::write_json(source);
        auto database = lock_database(*m_workspace);
        EXPECT_TRUE(database);
        auto done =
            (*database)->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,?4)", id,
                             path, json, int64_t{connected ? 1 : 0});
        EXPECT_TRUE(done) << done.error();
        return source;
    }

    void set_connected(const std::string& source_id, bool connected) {
        exec("UPDATE sources SET connected=" + std::string(connected ? "1" : "0") + " WHERE id='" +
             source_id + "'");
    }

    Project add_project(const std::string& id, const Source& source, const std::string& name) {
        Project project;
        project.id = id;
        project.source_id = source.id;
        project.path = source.path + "/" + name;
        project.name = name;
        project.color = "#a7b4d5";
        project.available = true;
        std::string json = json::write_json(project);
        auto database = lock_database(*m_workspace);
        EXPECT_TRUE(database);
        auto done =
            (*database)->run("INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4)", id,
                             source.id, project.path, json);
        EXPECT_TRUE(done) << done.error();
        return project;
    }

private:
    TempFolder m_folder;
    std::shared_ptr<WorkspaceState> m_workspace;
};

}  // namespace quillet::testing
