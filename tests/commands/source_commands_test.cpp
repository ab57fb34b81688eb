// The library-structure commands through the command table, on a real workspace.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "records/library_snapshot.h"
#include "support/app_state.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Runs the source, project, template and link commands against a workspace whose state is shared
// with a recording shell. Commands that change the library can start a reconciliation in the
// background, which reports itself to the shell as an event, so tests poll the recorded events
// before they count them. Links go to one of two openers held by the shell: this one, which keeps
// the targets, or one that throws. The fixture waits for a running reconciliation at teardown
// because it works on the fixture's workspace.
class RecordingOpener : public DefaultOpener {
public:
    Result<void> open(const std::string& target) override {
        opened.push_back(target);
        return {};
    }
    std::vector<std::string> opened;
};

// An opener whose step fails by an exception, as a crashing platform call would.
class ThrowingOpener : public DefaultOpener {
public:
    Result<void> open(const std::string&) override { throw std::runtime_error("opener crashed"); }
};

// Stands in for the desktop shell. Events can arrive from a background thread while the test
// polls, so both emit and count take the mutex.
class RecordingShell : public runtime::ShellApp {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mutex);
        // Event name and payload are joined by one space, so an event with a null payload is
        // counted as "library-changed null".
        events.push_back(std::string(event) + " " + payload_json);
    }
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    // No command in these tests may ask for a dialog; one that did would end the test process at
    // once.
    runtime::Dialogs& dialogs() override { std::abort(); }
    DefaultOpener& opener() override {
        // Read at each call, so a test can switch to the failing opener midway.
        if (throwing)
            return throwing_opener;
        return recording_opener;
    }

    size_t count(const std::string& event) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }

    std::mutex mutex;
    std::vector<std::string> events;
    RecordingOpener recording_opener;
    ThrowingOpener throwing_opener;
    bool throwing = false;
};

class SourceCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        testing::WorkspaceFixture::SetUp();
        m_state = quillet::testing::app_state_over(workspace());
        // The temporary path is made canonical before "Work" is appended, so links in it are
        // already resolved in the paths the tests pass and check.
        m_work = fs::canonical(m_disk.path()) / "Work";
        // The folder Alpha becomes the one project that scanning the source is expected to find.
        fs::create_directories(m_work / "Alpha");
    }

    void TearDown() override {
        // A requested reconciliation runs on the blocking pool; let it finish before the
        // workspace goes away.
        testing::wait_until_reconciled(*m_state);
    }

    // Builds a new environment for each call; what persists between calls is the shared state and
    // shell.
    commands::CommandReply call(const std::string& name, const std::string& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }

    // Polls up to 12,000 times at 10 ms, which is about two minutes. Running out of time is not
    // reported here, so callers check the condition again afterwards.
    static void wait_until(const std::function<bool()>& done) {
        for (int i = 0; i < 12000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<RecordingShell> m_shell = std::make_shared<RecordingShell>();
    fs::path m_work;

private:
    testing::TempFolder m_disk;
};

TEST_F(SourceCommands, AddSourceScansAndRequestsAReconciliation) {
    auto added = call("add_source", R"({"path":")" + m_work.string() + R"("})");
    ASSERT_TRUE(added.ok()) << added.text;
    auto snapshot = json::read_json<LibrarySnapshot>(added.text).value();
    ASSERT_EQ(snapshot.projects.size(), 1u);
    EXPECT_EQ(snapshot.projects[0].name, "Alpha");
    wait_until([&] { return m_shell->count("library-changed null") > 0; });
    // The wait ends at the first event; this check adds that one added source causes one event,
    // not several.
    EXPECT_EQ(m_shell->count("library-changed null"), 1u);

    auto again = call("add_source", R"({"path":")" + m_work.string() + R"("})");
    EXPECT_EQ(again.text, "This source is already connected.");
    EXPECT_EQ(call("add_source", "{}").text, "Missing argument \"path\" for command add_source.");
}

TEST_F(SourceCommands, DisconnectingRequestsNothing) {
    auto added = call("add_source", R"({"path":")" + m_work.string() + R"("})");
    ASSERT_TRUE(added.ok());
    // The event of the added source must have arrived before the disconnect, or it would be
    // mistaken for one that the disconnect caused.
    wait_until([&] { return m_shell->count("library-changed null") == 1; });
    std::string id = json::read_json<LibrarySnapshot>(added.text)->sources[0].id;
    auto off = call("set_source_connected", R"({"id":")" + id + R"(","connected":false})");
    ASSERT_TRUE(off.ok()) << off.text;
    // There is no event to wait for when none is expected, so the test allows a short time for a
    // stray one and then compares the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_shell->count("library-changed null"), 1u);
    EXPECT_EQ(call("remove_source", R"({"id":"nope"})").text, "Saved source not found.");
    // A source that is already disconnected can still be removed by its id.
    EXPECT_TRUE(call("remove_source", R"({"id":")" + id + R"("})").ok());
}

TEST_F(SourceCommands, ProjectsAndTemplates) {
    auto added = call("add_source", R"({"path":")" + m_work.string() + R"("})");
    ASSERT_TRUE(added.ok());
    std::string source_id = json::read_json<LibrarySnapshot>(added.text)->sources[0].id;
    auto created =
        call("create_project", R"({"sourceId":")" + source_id +
                                   R"(","name":"Beta","templateId":"default","client":""})");
    ASSERT_TRUE(created.ok()) << created.text;
    EXPECT_TRUE(fs::exists(m_work / "Beta" / "PROJECT.md"));

    auto saved = call("save_template",
                      R"({"template":{"id":"","name":"Mini","directories":["A"],"files":[]}})");
    ASSERT_TRUE(saved.ok()) << saved.text;
    // The template was sent with an empty id; the reply carries the one it was given, which the
    // deletion then uses.
    std::string id = json::read_json<Template>(saved.text)->id;
    EXPECT_EQ(call("delete_template", R"({"id":")" + id + R"("})").text, "null");
    EXPECT_EQ(call("delete_template", R"({"id":"default"})").text,
              "Keep the standard template; you can edit it or create another.");
}

// A template entry of the temporary form, or inside a folder of that form, would be hidden from the
// listing and removed by the next write into its folder, so it is refused when saved; a stored
// template that already holds one makes no project at all.
TEST_F(SourceCommands, TemplatesRefuseTemporaryNamesAtEveryLevel) {
    const std::string reserved = "That name is reserved for Quillet's temporary files.";
    const char* entries[] = {
        R"("directories":[".quillet-abc123.tmp"],"files":[])",
        R"("directories":["Docs/.quillet-abc123.tmp"],"files":[])",
        R"("directories":[],"files":[{"path":"notes/.quillet-abc123.tmp/minutes.md","content":""}])",
        R"("directories":[],"files":[{"path":"Docs\\.quillet-Z9y8X7.tmp","content":""}])",
    };
    for (const char* entry : entries) {
        // Each entry supplies the rest of the template object, and the two closing braces end the
        // template and the arguments.
        auto saved = call("save_template",
                          std::string(R"({"template":{"id":"","name":"T",)") + entry + "}}");
        EXPECT_EQ(saved.text, reserved) << entry;
    }
    // The count is still one after four refused saves, so none of them added a row.
    EXPECT_EQ(query("SELECT count(*) FROM templates"), "1");

    auto added = call("add_source", R"({"path":")" + m_work.string() + R"("})");
    ASSERT_TRUE(added.ok()) << added.text;
    std::string source_id = json::read_json<LibrarySnapshot>(added.text)->sources[0].id;
    // Writes the row directly, because save_template would refuse it. This is how the test gets a
    // stored template with a reserved name.
    exec(R"(INSERT INTO templates(id,json) VALUES('kept','{"id":"kept","name":"Kept",)"
         R"("directories":["Docs"],"files":[{"path":"notes/.quillet-abc123.tmp/minutes.md",)"
         R"("content":"x"}]}'))");
    auto created =
        call("create_project", R"({"sourceId":")" + source_id +
                                   R"(","name":"Gamma","templateId":"kept","client":""})");
    EXPECT_EQ(created.text, reserved);
    // The template also lists the acceptable folder "Docs", yet not even the project folder
    // exists, so the refusal comes before anything is left on disk.
    EXPECT_FALSE(fs::exists(m_work / "Gamma"));
}

TEST_F(SourceCommands, OpenExternalUrlOpensOnlyWebLinks) {
    EXPECT_EQ(call("open_external_url", R"({"url":"https://Example.com"})").text, "null");
    EXPECT_EQ(call("open_external_url", R"({"url":"file:///etc/passwd"})").text,
              "Only HTTP and HTTPS web links without embedded credentials can be opened.");
    // The target is the normalised link, with the host in lower case and a slash as its path. The
    // single entry also shows that the file link never reached the opener.
    EXPECT_EQ(m_shell->recording_opener.opened, std::vector<std::string>{"https://example.com/"});
    // A failed background task is reported by its own text, without the usual prefix.
    m_shell->throwing = true;
    EXPECT_EQ(call("open_external_url", R"({"url":"https://example.com"})").text,
              "the task panicked: opener crashed");
}

}  // namespace
}  // namespace quillet
