// A lookup that fails is not a lookup that found nothing. Each case makes the engine refuse one
// read (through an authorizer, so the rest of the database keeps working) and checks that the
// operation returns the engine's sentence instead of its "not found" answer, its defaults or a
// second row for the same folder.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/project_creation.h"
#include "workspace/project_rows.h"
#include "workspace/settings_store.h"
#include "workspace/sources.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// What the engine is told to refuse: reading one column, or calling one SQL function.
struct Refusal {
    std::string table_or_function;
    std::string column;  // empty for a function
};

int refuse(void* data, int action, const char* first, const char* second, const char*,
           const char*) {
    const auto& refusal = *static_cast<const Refusal*>(data);
    if (action == SQLITE_READ && first != nullptr && second != nullptr &&
        refusal.table_or_function == first && refusal.column == second)
        return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && refusal.column.empty() && second != nullptr &&
        refusal.table_or_function == second)
        return SQLITE_DENY;
    return SQLITE_OK;
}

class FailedLookups : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        testing::WorkspaceFixture::SetUp();
        m_work = fs::canonical(m_disk.path()) / "Work";
        fs::create_directories(m_work / "Alpha");
        auto added = add_library_source(workspace(), m_work.string());
        ASSERT_TRUE(added) << added.error();
        m_source_id = added->sources[0].id;
        m_project_id = added->projects[0].id;
    }

    // Installs or clears the refusal on the main connection. Setting an authorizer expires the
    // cached statements, so statements prepared before are checked again at their next use.
    void set_refusal(const Refusal* refusal) {
        auto database = lock_database(workspace());
        ASSERT_TRUE(database) << database.error();
        sqlite3_set_authorizer((*database)->handle(), refusal != nullptr ? refuse : nullptr,
                               const_cast<Refusal*>(refusal));
    }

    fs::path m_work;
    std::string m_source_id;
    std::string m_project_id;

private:
    testing::TempFolder m_disk;
};

TEST_F(FailedLookups, ReturnTheEngineSentence) {
    struct Case {
        std::string name;
        Refusal refusal;
        std::function<std::string()> run;
        std::string expected;
    };
    auto error_of = [](const auto& result) { return result ? "ok" : result.error(); };
    const Case cases[] = {
        // Taken for "no match", the scan added a second row for the folder.
        {"scan's project lookup",
         {"mrv_lower", ""},
         [&] { return error_of(reconcile_library(workspace())); },
         "not authorized to use function: mrv_lower"},
        // Taken for "no stored settings", the defaults replaced the user's exclusions.
        {"settings read",
         {"kv", "value"},
         [&] { return error_of(load_settings(workspace())); },
         "access to kv.value is prohibited"},
        {"source read",
         {"sources", "json"},
         [&] { return error_of(set_library_source_connected(workspace(), m_source_id, false)); },
         "access to sources.json is prohibited"},
        {"project read",
         {"projects", "json"},
         [&] { return error_of(load_project(workspace(), m_project_id)); },
         "access to projects.json is prohibited"},
        {"template read",
         {"templates", "json"},
         [&] {
             return error_of(create_project(workspace(), SourceId{m_source_id}, "Beta",
                                            TemplateId{"default"}, ""));
         },
         "access to templates.json is prohibited"},
    };
    for (const auto& test_case : cases) {
        set_refusal(&test_case.refusal);
        std::string outcome = test_case.run();
        set_refusal(nullptr);
        EXPECT_EQ(outcome, test_case.expected) << test_case.name;
    }
    // Nothing was added or changed by the failed operations.
    EXPECT_EQ(query("SELECT count(*) FROM projects"), "1");
    EXPECT_EQ(query("SELECT connected FROM sources"), "1");
    EXPECT_FALSE(fs::exists(m_work / "Beta"));
}

}  // namespace
}  // namespace quillet
