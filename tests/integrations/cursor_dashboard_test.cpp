// The Cursor dashboard provider on real settings files in a temporary folder: configuration
// checks, the file's refusals and limits, the groups and projects it builds (ids, names, colours,
// path statuses) and the descriptor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/json_codec.h"
#include "integrations/cursor_dashboard.h"
#include "integrations/cursor_settings.h"
#include "support/child_peak.h"
#include "support/temp_folder.h"

namespace quillet::cursor_dashboard {
namespace {

namespace fs = std::filesystem;
using quillet::testing::TempFolder;
using quillet::testing::write_bytes;

json::JsonValue config_for(const std::string& path) {
    return json::JsonValue::object({{"settingsPath", json::JsonValue::string(path)}});
}

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class CursorDashboard : public ::testing::Test {
protected:
    // The settings file with this content, loaded.
    Result<IntegrationWorkspace> load(const std::string& content) {
        write_bytes(settings(), content);
        return cursor_dashboard_provider().load_workspace(config_for(settings()));
    }
    // The groups of "dashboard.projectData" given as JSON text, loaded; fails the test on error.
    IntegrationWorkspace load_groups(const std::string& groups) {
        Result<IntegrationWorkspace> loaded = load(R"({"dashboard.projectData":)" + groups + "}");
        EXPECT_TRUE(loaded) << loaded.error();
        return loaded ? *loaded : IntegrationWorkspace{};
    }
    std::string error_of(const std::string& content) {
        Result<IntegrationWorkspace> loaded = load(content);
        return loaded ? "loaded" : loaded.error();
    }
    std::string settings() const { return (m_folder.path() / "settings.json").string(); }
    fs::path folder() const { return m_folder.path(); }

private:
    TempFolder m_folder;
};

TEST_F(CursorDashboard, ConfigurationChecks) {
    std::string long_path = "/" + std::string(MAX_SETTINGS_PATH_BYTES - 1, 'a');
    struct Case {
        json::JsonValue config;
        std::string expected;
    };
    const Case cases[] = {
        {json::JsonValue::array({json::JsonValue::string("/x")}),
         std::string(CHOOSE_SETTINGS_FILE)},
        {json::JsonValue::object(), std::string(CHOOSE_SETTINGS_FILE)},
        {json::JsonValue::null(), std::string(CHOOSE_SETTINGS_FILE)},
        {json::JsonValue::object({{"settingsPath", json::JsonValue::unsigned_integer(1)}}),
         std::string(CHOOSE_SETTINGS_FILE)},
        {json::JsonValue::object({{"settingsPath", json::JsonValue::string("/x")},
                                  {"extra", json::JsonValue::boolean(true)}}),
         std::string(CHOOSE_SETTINGS_FILE)},
        {config_for(""), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for(" \t\xE2\x80\x83"), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for("settings.json"), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for("~/settings.json"), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for(" /leading-space"), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for("C:\\Users\\settings.json"), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for(long_path + "a"), std::string(SETTINGS_PATH_NOT_ABSOLUTE)},
        {config_for(long_path), "ok"},
        {config_for("/home/u/.config/Cursor/User/settings.json "), "ok"},
    };
    for (const Case& test : cases) {
        Result<void> checked = cursor_dashboard_provider().normalize_config(test.config);
        EXPECT_EQ(checked ? "ok" : checked.error(), test.expected) << json::write_json(test.config);
    }
    // The path comes back as written, untrimmed.
    EXPECT_EQ(read_cursor_config(config_for("/a b ")).value(), "/a b ");
}

TEST_F(CursorDashboard, RefusesWhatIsNotARegularSettingsFile) {
    fs::create_directory(folder() / "dir");
    ASSERT_EQ(::mkfifo((folder() / "fifo").c_str(), 0600), 0);
    write_bytes(folder() / "real.json", R"({"dashboard.projectData":[]})");
    fs::create_symlink(folder() / "real.json", folder() / "link.json");
    fs::create_symlink(folder() / "dir", folder() / "dir-link");
    auto load_path = [&](const fs::path& path) {
        // Run elsewhere so that a FIFO that blocked would fail the test instead of hanging it.
        auto pending = std::async(std::launch::async, [path] {
            Result<IntegrationWorkspace> loaded =
                cursor_dashboard_provider().load_workspace(config_for(path.string()));
            return loaded ? std::string("loaded") : loaded.error();
        });
        if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return std::string("blocked");
        return pending.get();
    };
    EXPECT_EQ(load_path(folder() / "dir"), SETTINGS_NOT_A_FILE);
    EXPECT_EQ(load_path(folder() / "dir-link"), SETTINGS_NOT_A_FILE);
    EXPECT_EQ(load_path(folder() / "fifo"), SETTINGS_NOT_A_FILE);
    EXPECT_EQ(load_path(folder() / "missing.json"),
              "Cannot read Cursor settings file: No such file or directory (os error 2)");
    EXPECT_EQ(load_path(folder() / "real.json" / "below"),
              "Cannot read Cursor settings file: Not a directory (os error 20)");
    EXPECT_EQ(load_path(folder() / "link.json"), "loaded");
    EXPECT_EQ(load_path(std::string("/tmp\0/x", 7)),
              "Cannot read Cursor settings file: Invalid argument (os error 22)");
}

TEST_F(CursorDashboard, ReadsUpToSixteenMebibytes) {
    std::string document = R"({"dashboard.projectData":[]})";
    std::string exact = document + std::string(MAX_SETTINGS_BYTES - document.size(), ' ');
    ASSERT_EQ(exact.size(), 16777216u);
    EXPECT_EQ(error_of(exact), "loaded");
    EXPECT_EQ(error_of(exact + " "), "Cursor settings exceed the 16 MB read limit.");
}

TEST_F(CursorDashboard, DocumentRefusals) {
    const std::string invalid(INVALID_SETTINGS_JSON);
    const std::pair<std::string, std::string> cases[] = {
        {"{\"a\":\"\xFF\"}", "Cursor settings must be UTF-8."},
        {"\xEF\xBB\xBF\xFF{}", "Cursor settings must be UTF-8."},
        {R"({"dashboard.projectData":[],"x":'single'})", invalid},
        {"", invalid},
        {"\xEF\xBB\xBF", invalid},
        {"{} trailing", invalid},
        {"{}", "Cursor settings do not contain dashboard.projectData."},
        {R"({"dashboard.projectData":null})",
         "Cursor settings do not contain dashboard.projectData."},
        {R"({"dashboard.projectData":{}})",
         "dashboard.projectData must be an array of project groups."},
        {R"({"dashboard.projectData":"groups"})",
         "dashboard.projectData must be an array of project groups."},
        {R"([[]])", "loaded"},
        {R"([{}])", "dashboard.projectData must be an array of project groups."},
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(error_of(content), expected) << content;
}

TEST_F(CursorDashboard, ByteOrderMarksCommentsAndTrailingCommasLoad) {
    Result<IntegrationWorkspace> loaded = load(
        "\xEF\xBB\xBF\xEF\xBB\xBF// Cursor settings\n{\n  \"editor.fontSize\": 13, /* kept */\n"
        "  \"dashboard.projectData\": [\n    {\"groupName\": \"Work\", \"projects\": [\n"
        "      {\"path\": \"/srv/a\",}, // first\n    ],},\n  ],\n}\n");
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->groups.size(), 1u);
    EXPECT_EQ(loaded->groups[0].name, "Work");
    ASSERT_EQ(loaded->groups[0].projects.size(), 1u);
    EXPECT_EQ(loaded->groups[0].projects[0].name, "a");
}

TEST_F(CursorDashboard, GroupAndProjectLimitsCountEntriesBeforeSkipping) {
    auto repeated = [](size_t count, const std::string& entry) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i)
            text += (i == 0 ? "" : ",") + entry;
        return text + "]";
    };
    auto document = [](const std::string& groups) {
        return R"({"dashboard.projectData":)" + groups + "}";
    };
    IntegrationWorkspace all_skipped = load_groups(repeated(1000, "42"));
    EXPECT_TRUE(all_skipped.groups.empty());
    EXPECT_EQ(
        all_skipped.warnings,
        std::vector<std::string>{"Skipped 1000 malformed groups or projects without a path."});
    EXPECT_EQ(error_of(document(repeated(1001, "42"))), "Dashboard exceeds the 1,000 group limit.");

    // Projects count whether or not they have a path; ten groups of 2,000 reach the limit exactly.
    std::string full = R"({"projects":)" + repeated(2000, "{}") + "}";
    IntegrationWorkspace at_limit = load_groups(repeated(10, full));
    EXPECT_EQ(at_limit.groups.size(), 10u);
    EXPECT_EQ(at_limit.warnings, std::vector<std::string>{
                                     "Skipped 20000 malformed groups or projects without a path."});
    std::string over = repeated(10, full);
    over.insert(over.size() - 1, R"(,{"projects":[{}]})");
    EXPECT_EQ(error_of(document(over)), "Dashboard exceeds the 20,000 project limit.");
}

// The limits are counted while the text is read, yet each sentence keeps its place: a syntax
// error or a repeated key after the limit is still invalid JSON, and the group limit comes before
// the project limit wherever the projects stand.
TEST_F(CursorDashboard, LimitsCountedWhileReadingKeepTheirSentences) {
    auto repeated = [](size_t count, const std::string& entry) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i)
            text += (i == 0 ? "" : ",") + entry;
        return text + "]";
    };
    const std::string key = R"({"dashboard.projectData":)";
    const std::string many_groups = repeated(5000, "{}");
    const std::string many_projects = R"({"projects":)" + repeated(30000, "{}") + "}";
    const std::string invalid(INVALID_SETTINGS_JSON);
    const std::string groups = "Dashboard exceeds the 1,000 group limit.";
    const std::string projects = "Dashboard exceeds the 20,000 project limit.";
    const std::pair<std::string, std::string> cases[] = {
        {key + many_groups + "}", groups},
        {key + many_groups + "} x", invalid},
        {key + many_groups + R"(,"dashboard.projectData":[]})", invalid},
        {key + "[" + many_projects + "]}", projects},
        {key + "[" + many_projects + "," + many_groups.substr(1) + "}", groups},
        {key + "[" + many_projects + "]," + R"("x":[1,,]})", invalid},
        // Only a group's last "projects" counts, and entries under other members not at all.
        {key + R"([{"projects":)" + repeated(30000, "{}") + R"(,"projects":[]}]})", "loaded"},
        {key + R"([{"other":)" + repeated(30000, "{}") + R"(,"projects":[]}]})", "loaded"},
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(error_of(content), expected) << content.substr(0, 60);
}

// A settings file of 16,777,215 bytes: as many empty groups as it holds, and as many empty
// projects in one group. Each load stays far below the memory that a tree of them would take.
TEST_F(CursorDashboard, AFileOfMillionsOfEntriesIsRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer shadow memory makes peak sizes meaningless";
#else
    constexpr size_t FILE_BYTES = 16'777'215;
    auto filled = [&](const std::string& head, const std::string& entry, const std::string& tail) {
        std::string text = head;
        text.reserve(FILE_BYTES);
        bool first = true;
        while (text.size() + 1 + entry.size() + tail.size() <= FILE_BYTES) {
            text += (first ? "" : ",") + entry;
            first = false;
        }
        text += tail;
        text.append(FILE_BYTES - text.size(), ' ');
        return text;
    };
    const std::pair<std::string, std::string> cases[] = {
        {filled(R"({"dashboard.projectData":[)", "[]", "]}"),
         "Dashboard exceeds the 1,000 group limit."},
        {filled(R"({"dashboard.projectData":[{"projects":[)", "{}", "]}]}"),
         "Dashboard exceeds the 20,000 project limit."},
    };
    for (const auto& [content, sentence] : cases) {
        ASSERT_EQ(content.size(), FILE_BYTES);
        write_bytes(settings(), content);
        quillet::testing::ChildPeak peak = quillet::testing::peak_growth_in_child([&] {
            Result<IntegrationWorkspace> loaded =
                cursor_dashboard_provider().load_workspace(config_for(settings()));
            return !loaded && loaded.error() == sentence;
        });
        EXPECT_TRUE(peak.ok) << sentence;
        EXPECT_LT(peak.growth_kib, 64 * 1024) << sentence;
    }
#endif
}

TEST_F(CursorDashboard, IdsFollowBasesAndOccurrencesAndStayAcrossReloads) {
    // Known answers: SHA-256 over (u64 LE length, bytes) of each part.
    EXPECT_EQ(cursor_entry_id({"ab", "c"}),
              "43ee655579de01ca739b3f95c1c2d3f46d353b2c0df818064ea594506cdb2617");
    EXPECT_EQ(cursor_entry_id({"a", "bc"}),
              "9a8acca1b6c6c0befd3fbc756aed625da998c998f7252e738c4ef061906b9b21");

    const std::string groups =
        R"([{"projects":[{"path":"/srv/a"},{"path":" /srv/a "},{"path":"/srv/b","id":"x"}]},)"
        R"( {"groupName":"  ","projects":[]},)"
        R"( {"groupName":"Work","id":"w","projects":[{"path":"/srv/c","id":" x "}]},)"
        R"( {"groupName":"Other","id":" w ","projects":[]}])";
    IntegrationWorkspace first = load_groups(groups);
    ASSERT_EQ(first.groups.size(), 4u);
    const std::string ungrouped0 =
        "736d990c34c09d59ad8788c2ee91525699c26de893512a0e72d6140edb3d76af";
    const std::string ungrouped1 =
        "ef12c79597cb208d9d179a369efc3ce272453d7a576697b44edc03dbf7017052";
    EXPECT_EQ(first.groups[0].id, ungrouped0);
    EXPECT_EQ(first.groups[1].id, ungrouped1);
    EXPECT_EQ(first.groups[1].name, "Ungrouped projects");
    EXPECT_EQ(first.groups[0].projects[0].id,
              "2ef430594f4e99544764ec757fdaad1de53b2d9bd8ba5955277f616a08d97efd");
    // The same trimmed path twice: occurrence 0 and 1 of one base.
    EXPECT_EQ(first.groups[0].projects[1].id, cursor_entry_id({ungrouped0, "/srv/a", "1"}));
    EXPECT_EQ(first.groups[0].projects[2].id, cursor_entry_id({ungrouped0, "x", "0"}));
    EXPECT_EQ(first.groups[2].id, cursor_entry_id({"w", "0"}));
    EXPECT_EQ(first.groups[3].id, cursor_entry_id({"w", "1"}));
    // A project's id depends on its group's id.
    EXPECT_EQ(first.groups[2].projects[0].id, cursor_entry_id({first.groups[2].id, "x", "0"}));

    EXPECT_EQ(load_groups(groups).groups, first.groups);
}

TEST_F(CursorDashboard, SkipsMalformedEntriesWithOneWarning) {
    IntegrationWorkspace loaded = load_groups(
        R"([42, {"groupName":"No projects"}, {"projects":"none"},)"
        R"( {"projects":[{"name":"no path"}, {"path":"   "}, {"path":7}, "text", {"path":"/srv/a"}]}])");
    EXPECT_EQ(loaded.warnings,
              std::vector<std::string>{"Skipped 7 malformed groups or projects without a path."});
    ASSERT_EQ(loaded.groups.size(), 1u);
    EXPECT_EQ(loaded.groups[0].projects.size(), 1u);

    IntegrationWorkspace example =
        load_groups(R"([42, {"groupName":"g"}, {"projects":[{"name":"no path"}]}])");
    EXPECT_EQ(example.warnings,
              std::vector<std::string>{"Skipped 3 malformed groups or projects without a path."});
    EXPECT_EQ(example.groups.size(), 1u);
    EXPECT_TRUE(example.groups[0].projects.empty());
}

TEST_F(CursorDashboard, NamesAndColours) {
    IntegrationWorkspace loaded = load_groups(R"json([{"projects":[
        {"path":"/data/Clients/Alpha/"},
        {"path":"D:\\Work\\Alpha\\"},
        {"path":"///"},
        {"path":"/srv/x","name":"  Named  "},
        {"path":"/srv/y","name":" "},
        {"path":"/srv/c1","color":"#ABC"},
        {"path":"/srv/c2","color":" #a1b2 "},
        {"path":"/srv/c3","color":"#a1b2c"},
        {"path":"/srv/c4","color":"red"},
        {"path":"/srv/c5","color":"#A1B2C3D4"},
        {"path":"/srv/c6","color":"var(--vscode-gitDecoration-addedResourceForeground)"},
        {"path":"/srv/c7","color":"var(--vscode-gitDecoration-deletedResourceForeground)"},
        {"path":"/srv/c8","color":" var(--vscode-gitDecoration-modifiedResourceForeground) "},
        {"path":"/srv/c9","color":"VAR(--vscode-gitDecoration-addedResourceForeground)"},
        {"path":"/srv/c10","color":7},
        {"path":"/srv/c11","color":"#"},
        {"path":"/srv/c12","color":"#ggg"}
    ]}])json");
    ASSERT_EQ(loaded.groups.size(), 1u);
    std::vector<std::string> names;
    std::vector<std::string> colors;
    for (const IntegrationProject& project : loaded.groups[0].projects) {
        names.push_back(project.name);
        colors.push_back(project.color);
    }
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"Alpha", "Alpha", "///", "Named", "y"}));
    EXPECT_EQ(std::vector<std::string>(colors.begin() + 5, colors.end()),
              (std::vector<std::string>{"#ABC", "#a1b2", "#b4c6ec", "#b4c6ec", "#A1B2C3D4",
                                        "#83c99c", "#e88585", "#e9b466", "#b4c6ec", "#b4c6ec",
                                        "#b4c6ec", "#b4c6ec"}));
    EXPECT_EQ(colors[0], "#b4c6ec");
}

TEST_F(CursorDashboard, PathStatusesOnRealFolders) {
    fs::create_directory(folder() / "project");
    write_bytes(folder() / "file.txt", "x");
    fs::create_symlink(folder() / "project", folder() / "project-link");
    fs::create_symlink(folder() / "gone", folder() / "dangling");
    std::string base = folder().string();
    std::string projects;
    for (std::string path : {base + "/project", base + "/project-link", base + "/missing",
                             base + "/dangling", base + "/file.txt/below", base + "/file.txt",
                             std::string("Work/Alpha"), std::string("/with\\u0000nul")}) {
        projects += std::string(projects.empty() ? "" : ",") + R"({"path":")" + path + R"("})";
    }
    IntegrationWorkspace loaded = load_groups(R"([{"projects":[)" + projects + "]}]");
    std::vector<std::pair<std::string, std::string>> statuses;
    for (const IntegrationProject& project : loaded.groups.at(0).projects) {
        statuses.emplace_back(std::string(json::enum_name(project.path_status)),
                              project.path_message);
    }
    EXPECT_EQ(statuses, (std::vector<std::pair<std::string, std::string>>{
                            {"available", "Folder exists"},
                            {"available", "Folder exists"},
                            {"missing", "Folder not found"},
                            {"missing", "Folder not found"},
                            {"missing", "Folder not found"},
                            {"not-directory", "Path is not a folder"},
                            {"invalid", "Project path must be absolute"},
                            {"missing", "Folder not found"},
                        }));
}

TEST_F(CursorDashboard, AFolderThatCannotBeExaminedIsUnavailable) {
    std::string path = (folder() / "locked" / "project").string();
    fs::create_directories(path);
    std::optional<ScopedPathExaminer> seam;
    if (::geteuid() == 0) {
        // Permissions do not stop root; the seam reports what a locked parent would.
        seam.emplace([](const std::string&, struct stat&) { return EACCES; });
    } else {
        fs::permissions(folder() / "locked", fs::perms::none);
    }
    IntegrationWorkspace loaded = load_groups(R"([{"projects":[{"path":")" + path + R"("}]}])");
    fs::permissions(folder() / "locked", fs::perms::owner_all);
    ASSERT_EQ(loaded.groups.at(0).projects.size(), 1u);
    EXPECT_EQ(loaded.groups[0].projects[0].path_status, ProjectPathStatus::Unavailable);
    EXPECT_EQ(loaded.groups[0].projects[0].path_message, "Folder could not be accessed");
}

TEST_F(CursorDashboard, EachDistinctPathIsExaminedOncePerLoad) {
    std::mutex mutex;
    std::map<std::string, int> examined;
    ScopedPathExaminer seam([&](const std::string& path, struct stat& metadata) {
        std::lock_guard lock(mutex);
        ++examined[path];
        metadata.st_mode = S_IFDIR;
        return 0;
    });
    IntegrationWorkspace loaded = load_groups(
        R"([{"projects":[{"path":"/srv/shared"},{"path":"/srv/own"}]},)"
        R"( {"projects":[{"path":" /srv/shared"}]}, {"projects":[{"path":"/srv/shared"},)"
        R"( {"path":"relative/path"}]}])");
    EXPECT_EQ(examined, (std::map<std::string, int>{{"/srv/own", 1}, {"/srv/shared", 1}}));
    for (size_t group : {0, 1, 2})
        EXPECT_EQ(loaded.groups.at(group).projects.at(0).path_status, ProjectPathStatus::Available);
    load_groups(R"([{"projects":[{"path":"/srv/shared"}]}])");
    EXPECT_EQ(examined["/srv/shared"], 2);  // a new load examines again
}

TEST_F(CursorDashboard, EmptyWorkspaceIsWrittenWithEveryKey) {
    ScopedClockOverride clock([] { return int64_t{1765700000123}; });
    EXPECT_EQ(json::write_json(load_groups("[]")),
              R"({"groups":[],"warnings":[],"checkedAt":1765700000123})");
    IntegrationWorkspace one = load_groups(R"([{"projects":[{"path":"rel"}]}])");
    EXPECT_EQ(json::write_json(one.groups.at(0).projects.at(0)),
              R"({"id":")" + one.groups[0].projects[0].id +
                  R"(","name":"rel","path":"rel","color":"#b4c6ec","pathStatus":"invalid",)"
                  R"("pathMessage":"Project path must be absolute"})");
}

TEST(CursorDashboardDescriptor, IsWrittenExactlyWithTheDefaultSettingsPath) {
    ScopedEnvironment config_home("XDG_CONFIG_HOME", "/home/ana/.config-x");
    EXPECT_EQ(
        json::write_json(cursor_dashboard_provider().describe()),
        R"({"id":"cursor-dashboard","name":"Cursor dashboard","description":"Bring your Cursor )"
        R"(project groups into a separate workspace, with their names, paths and colors.",)"
        R"("configVersion":1,"capabilities":["workspace"],"permissions":["Read )"
        R"(dashboard.projectData from the selected settings file","Check project folder )"
        R"(availability","Open a project folder when you select it"],"fields":[{"key":)"
        R"("settingsPath","label":"Settings file","kind":"file","defaultValue":)"
        R"("/home/ana/.config-x/Cursor/User/settings.json","help":"Only dashboard.projectData )"
        R"(is used. Cursor settings are never modified.","extensions":["json","jsonc"]}]})");
}

TEST(CursorDashboardDescriptor, DefaultSettingsPathFollowsTheEnvironment) {
    struct Case {
        const char* config_home;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/cfg/", "/home/ana", "/cfg/Cursor/User/settings.json"},
        {"relative", "/home/ana", "/home/ana/.config/Cursor/User/settings.json"},
        {"", "/home/ana/", "/home/ana/.config/Cursor/User/settings.json"},
        {nullptr, "/home/b\xFFo", "/home/b\xEF\xBF\xBDo/.config/Cursor/User/settings.json"},
        {nullptr, nullptr, ""},
        {"relative", "", ""},
    };
    for (const Case& test : cases) {
        ScopedEnvironment config_home("XDG_CONFIG_HOME", test.config_home);
        ScopedEnvironment home("HOME", test.home);
        EXPECT_EQ(default_settings_path(), test.expected);
        EXPECT_EQ(describe().fields.at(0).default_value, test.expected);
    }
}

}  // namespace
}  // namespace quillet::cursor_dashboard
