// A program killed while it renders a Word document leaves neither the renderer nor the private
// copy behind: the test host is SIGKILLed while a scripted LibreOffice (and the office process it
// started) hangs, the renderer's whole tree ends on its own, and the working folder that the host
// could not remove, like an agent's abandoned run folder, is gone after the next start. Nothing
// lands in the system temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/child_process.h"
#include "app/temp_dir.h"
#include "base/work_folder.h"
#include "support/build_paths.h"
#include "support/endpoint_settings.h"
#include "support/eventually.h"
#include "support/proc_files.h"
#include "support/scripted_renderers.h"
#include "test_host/http_client.h"
#include "word/docx_package.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The ".tmp" working folders directly in `root`.
std::vector<std::string> work_folders(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error))
        if (WORK_FOLDER_NAME.matches(entry.path().filename().string()))
            found.push_back(entry.path().filename().string());
    return found;
}

// One run of the test host on the test's data folder, with the scripted renderers first on its
// search path and a temporary folder of its own.
class Host {
public:
    Host(const TempDir& root, const ScriptedRenderers& renderers) {
        std::map<std::string, std::string> environment = child_environment({
            {"QUILLET_DATA_DIR", root / "data"},
            {"TMPDIR", root / "tmp"},
            {"PATH", renderers.search_path()},
        });
        m_process = std::make_unique<RunningProcess>(build_dir() + "/quillet-test-host",
                                                     std::vector<std::string>{}, environment);
        std::optional<std::string> line = m_process->first_line();
        std::smatch match;
        static const std::regex shape(
            "^quillet-test-host listening on http://127\\.0\\.0\\.1:([0-9]+)/ token "
            "([0-9a-f]+)$");
        if (line && std::regex_match(*line, match, shape)) {
            m_port = static_cast<uint16_t>(std::stoi(match[1]));
            m_token = match[2];
        }
    }
    bool listening() const { return m_port != 0; }
    // The command's value; an empty object when it failed (the failure is reported).
    json call(const std::string& command, const json& arguments) {
        HttpResult result = send(command, arguments);
        json answer = json::parse(result.body, nullptr, false);
        if (answer.is_discarded() || !answer.value("ok", false)) {
            ADD_FAILURE() << command << ": " << result.body;
            return json::object();
        }
        return answer["value"];
    }
    HttpResult send(const std::string& command, const json& arguments) {
        return http_request(m_port, "POST", "/__ipc/" + command, {{"X-Quillet-Token", m_token}},
                            arguments.dump());
    }
    void kill() { m_process->kill(); }

private:
    std::unique_ptr<RunningProcess> m_process;
    uint16_t m_port = 0;
    std::string m_token;
};

TEST(RenderKill, AKilledProgramLeavesNoRendererAndNoWorkingFolder) {
    TempDir root;
    fs::create_directories(root / "tmp");
    fs::path project = fs::path(root / "library") / "Report";
    fs::create_directories(project);
    std::ofstream(project / "doc.docx", std::ios::binary)
        << DocxPackage().body(paragraph("Quarterly figures")).bytes();
    ScriptedRenderers renderers(root / "bin");
    renderers.set("libreoffice", "tree");

    auto host = std::make_unique<Host>(root, renderers);
    ASSERT_TRUE(host->listening());
    json snapshot = host->call("add_source", {{"path", root / "library"}});
    ASSERT_TRUE(snapshot.contains("projects"));
    std::string project_id = snapshot["projects"][0]["id"];
    json settings = host->call("bootstrap", json::object())["settings"];
    host->call("save_settings",
               {{"settings", with_local_endpoint(settings, "http://127.0.0.1:9/v1", "vision")}});
    host->call("set_ai_selection",
               {{"mode", "wordParser"}, {"choice", {{"provider", "local"}, {"model", "vision"}}}});

    // The reply never comes: the host is killed while LibreOffice hangs.
    auto preparation = std::async(std::launch::async, [&] {
        return host->send("prepare_word_document",
                          {{"projectId", project_id}, {"path", "doc.docx"}, {"instructions", ""}});
    });
    std::optional<std::pair<long, long>> tree;
    ASSERT_TRUE(eventually([&] { return (tree = renderers.tree("libreoffice")).has_value(); }));
    fs::path word_work = fs::path(root / "data") / "word-work";
    EXPECT_EQ(work_folders(word_work).size(), 1u);
    // An agent's run folder that a killed run left, as far as the program can tell.
    fs::path agent_leftover = fs::path(root / "data") / "ai" / "codex" / "work" / ".tmpQx7Lm2";
    fs::create_directories(agent_leftover);

    host->kill();
    EXPECT_EQ(preparation.get().status, 0);
    EXPECT_TRUE(eventually([&] { return process_gone(tree->first) && process_gone(tree->second); }))
        << "the renderer " << tree->first << " or its child " << tree->second << " outlived it";
    EXPECT_EQ(work_folders(word_work).size(), 1u) << "nothing could remove it after the kill";

    host = std::make_unique<Host>(root, renderers);
    ASSERT_TRUE(host->listening());
    EXPECT_TRUE(work_folders(word_work).empty());
    EXPECT_FALSE(fs::exists(agent_leftover));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
}  // namespace quillet::testing
