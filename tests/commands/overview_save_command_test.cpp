// The inspector's grant and the save of PROJECT.md through the command table, on a real
// workspace and project folder with scripted confirmations: each dialog answer, create and
// replace, every conflict between scan and save, the wrong kinds of PROJECT.md, the grant gone
// with its source or withdrawn while the user decides, and a save racing a grant change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "inspector/overview_save.h"
#include "support/project_commands.h"
#include "workspace/project_file_access.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using runtime::ConfirmAnswer;

// The tests follow a save through its gates in order: the content, the project and its grant, the
// user's question, then the grant again and the state of PROJECT.md on disk. The sentence in the
// reply tells which gate stopped it, and the shell's list of questions tells whether the user was
// asked. A save names the revision seen at the scan, or none if there was no file, and both must
// still hold when it writes. grant() switches access on without a question, so tests of later
// gates start with an empty list.
constexpr std::string_view GRANT_OFF =
    "Enable inspector full access for this project before saving.";
// Given when the grant was present before the question but is gone at the time of writing. A grant
// that was missing from the start gives GRANT_OFF instead.
constexpr std::string_view REVOKED =
    "Enable AI write access for this project before applying a draft.";
// Covers a file that appeared or vanished since the scan. One that exists with other content gets
// a different sentence.
constexpr std::string_view CHANGED =
    "CONFLICT: PROJECT.md changed after inspection. Inspect the project again.";
constexpr std::string_view WRONG_KIND =
    "PROJECT.md must be a visible, regular file inside the project.";
constexpr std::string_view BAD_CONTENT = "Provide a nonempty Markdown draft under 128 KiB.";

class OverviewSave : public testing::ProjectCommandFixture {
protected:
    // Called from the main window unless told otherwise.
    commands::CommandReply call(
        const std::string& name, const std::string& arguments,
        runtime::WindowHandle window = std::make_shared<testing::MainWindow>()) {
        // This overload hides the fixture's own call, so that the commands in these tests carry a
        // window. Passing a null pointer plays a caller that has none.
        return call_from(std::move(window), name, arguments);
    }

    commands::CommandReply set_access(bool enabled) {
        return call("set_inspector_write_access", std::string(R"({"projectId":"p1","enabled":)") +
                                                      (enabled ? "true" : "false") + "}");
    }

    // The content goes through the JSON writer because the tests send line breaks and even a nul.
    // A missing revision is sent as null and says that the scan found no file.
    commands::CommandReply save(const std::string& content,
                                const std::optional<std::string>& revision) {
        return call("apply_project_overview",
                    R"({"projectId":"p1","content":)" + json::write_json(content) +
                        R"(,"revision":)" + (revision ? json::write_json(*revision) : "null") +
                        "}");
    }

    void grant() { ASSERT_TRUE(write_inspector_write_access(workspace(), "p1", WriteAccess::On)); }
    // Counts the rows of all projects, as text: "1" after a grant, "0" once it is gone.
    std::string grants() { return query("SELECT count(*) FROM inspector_write_access"); }
    // The revision of the file as it is on disk now, so the file must exist when this is called.
    std::string revision() {
        return read_file(workspace(), ProjectId{"p1"}, ProjectPath{"PROJECT.md"}).value().revision;
    }
    std::string overview() { return testing::read_bytes(m_project.at("PROJECT.md")); }
    std::string location() const { return m_project.root() + "/PROJECT.md"; }
};

TEST_F(OverviewSave, TheGrantIsAskedForOnlyWhenEnabling) {
    // The shell records a question as one string with its parts joined by bars. Comparing it whole
    // also checks the folder shown to the user.
    const std::string question =
        "Enable inspector full access?|Project folder\n" + m_project.root() +
        "\n\nAllow the inspector to save approved PROJECT.md drafts for this project? Each save "
        "still requires confirmation.|3";
    struct Step {
        bool enabled;
        std::optional<ConfirmAnswer> answer;  // none: no question expected
        std::string result;
        std::string rows;
    };
    // The steps share one project, so their order matters. No and Cancel leave access off, the
    // first Yes adds the row and a second Yes does not add another. Answering No while access is
    // on keeps it on: only disabling withdraws it, and doing that twice is harmless.
    const Step steps[] = {
        {false, std::nullopt, "false", "0"},         {true, ConfirmAnswer::No, "false", "0"},
        {true, ConfirmAnswer::Cancel, "false", "0"}, {true, ConfirmAnswer::Yes, "true", "1"},
        {true, ConfirmAnswer::Yes, "true", "1"},     {true, ConfirmAnswer::No, "true", "1"},
        {false, std::nullopt, "false", "0"},         {false, std::nullopt, "false", "0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.result + " after " + (step.enabled ? "enabling" : "disabling"));
        // Each step compares the complete list, so questions from the step before must be gone.
        m_shell->asked.clear();
        if (step.answer)
            m_shell->answers = {*step.answer};
        commands::CommandReply reply = set_access(step.enabled);
        ASSERT_TRUE(reply.ok()) << reply.text;
        EXPECT_EQ(reply.text, step.result);
        EXPECT_EQ(grants(), step.rows);
        EXPECT_EQ(m_shell->asked,
                  step.answer ? std::vector<std::string>{question} : std::vector<std::string>{});
        // Reading the setting back must agree with what the change reported.
        EXPECT_EQ(call("get_inspector_write_access", R"({"projectId":"p1"})").text, step.result);
    }

    EXPECT_EQ(call("get_inspector_write_access", R"({"projectId":"gone"})").text,
              "Project not found. Refresh your library.");
    m_shell->asked.clear();
    EXPECT_EQ(call("set_inspector_write_access", R"({"projectId":"gone","enabled":true})").text,
              "Project not found. Refresh your library.");
    // An unknown project is refused before the user is asked anything.
    EXPECT_TRUE(m_shell->asked.empty());
    EXPECT_EQ(
        call("set_inspector_write_access", R"({"projectId":"p1","enabled":true})", nullptr).text,
        "Command set_inspector_write_access needs its calling window, which is not "
        "available.");
}

TEST_F(OverviewSave, CreatesAndReplacesOnlyAfterYes) {
    // Without the grant the save stops before the question, so the list of questions stays empty.
    EXPECT_EQ(save("# A\n", std::nullopt).text, GRANT_OFF);
    EXPECT_TRUE(m_shell->asked.empty());
    grant();

    const std::string create =
        "Create PROJECT.md?|Create this file with the reviewed draft?\n\n" + location() + "|3";
    m_shell->answers = {ConfirmAnswer::No};
    commands::CommandReply declined = save("# A\n", std::nullopt);
    // Declining is not an error: the command succeeds with null and writes nothing.
    EXPECT_EQ(declined.text, "null");
    EXPECT_FALSE(fs::exists(m_project.at("PROJECT.md")));

    m_shell->answers = {ConfirmAnswer::Yes};
    commands::CommandReply created = save("# A\n", std::nullopt);
    ASSERT_TRUE(created.ok()) << created.text;
    // The returned revision must equal the one read from the new file, so a client can use it for
    // its next save.
    EXPECT_EQ(created.text,
              R"({"path":"PROJECT.md","content":"# A\n","revision":")" + revision() + R"("})");
    EXPECT_EQ(overview(), "# A\n");
    // Both attempts asked the same question, the declined one too.
    EXPECT_EQ(m_shell->asked, (std::vector<std::string>{create, create}));

    m_shell->asked.clear();
    const std::string replace =
        "Replace PROJECT.md?|Replace this file with the reviewed draft?\n\n" + location() + "|3";
    m_shell->answers = {ConfirmAnswer::Cancel};
    // The revision matches the disk, so Cancel alone is what keeps the old content.
    EXPECT_EQ(save("# B\n", revision()).text, "null");
    EXPECT_EQ(overview(), "# A\n");
    m_shell->answers = {ConfirmAnswer::Yes};
    commands::CommandReply replaced = save("# B\n", revision());
    ASSERT_TRUE(replaced.ok()) << replaced.text;
    EXPECT_EQ(overview(), "# B\n");
    EXPECT_EQ(m_shell->asked, (std::vector<std::string>{replace, replace}));
}

TEST_F(OverviewSave, TheContentIsCheckedBeforeAnythingElse) {
    struct Case {
        std::string content;
        bool accepted;
    };
    // An ideographic space, U+3000, counts as blank just like ASCII whitespace. The explicit
    // length 4 keeps the trailing nul in the string. The limit includes its end: 128 * 1024 =
    // 131,072 bytes pass and 131,073 do not.
    const Case cases[] = {
        {"", false},
        {" \n\t\r\n", false},
        {"\u3000", false},
        {std::string("# A\0", 4), false},
        {std::string(131'073, 'a'), false},
        {std::string(131'072, 'a'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.size());
        // Checked before the grant: refused content never reaches the grant's sentence.
        commands::CommandReply reply = save(c.content, std::nullopt);
        // No grant exists in this test, so accepted content shows itself by getting as far as the
        // grant's refusal.
        EXPECT_EQ(reply.text, c.accepted ? std::string(GRANT_OFF) : std::string(BAD_CONTENT));
    }
    EXPECT_TRUE(m_shell->asked.empty());
}

TEST_F(OverviewSave, ChangesBetweenScanAndSaveAreConflicts) {
    grant();
    m_project.file("PROJECT.md", "scanned");
    // All the cases that name a revision use this one, taken from the content "scanned".
    const std::string scanned = revision();
    struct Case {
        const char* name;
        std::function<void()> change;  // what happened on disk after the scan
        // What the caller claims to have seen at the scan; none means there was no file.
        std::optional<std::string> revision;
        std::string error;
    };
    // The link's target holds the same bytes as the scanned file, so only its kind can be the
    // reason for refusal. A plain open of the fifo for reading would wait for a writer, so the
    // kind has to be found out without one.
    const Case cases[] = {
        {"created", [&] { m_project.file("PROJECT.md", "new"); }, std::nullopt,
         std::string(CHANGED)},
        {"deleted", [&] { fs::remove(m_project.at("PROJECT.md")); }, scanned, std::string(CHANGED)},
        {"edited", [&] { m_project.file("PROJECT.md", "edited"); }, scanned,
         "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it."},
        {"folder", [&] { fs::create_directory(m_project.at("PROJECT.md")); }, scanned,
         std::string(WRONG_KIND)},
        {"link",
         [&] {
             m_project.file("other.md", "scanned");
             fs::create_symlink("other.md", m_project.at("PROJECT.md"));
         },
         scanned, std::string(WRONG_KIND)},
        {"fifo", [&] { ::mkfifo(m_project.at("PROJECT.md").c_str(), 0600); }, std::nullopt,
         std::string(WRONG_KIND)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the last case left, be it a file, a folder, a link or a fifo. For a link
        // it removes the link and not its target.
        fs::remove_all(m_project.at("PROJECT.md"));
        c.change();
        m_shell->answers = {ConfirmAnswer::Yes};
        commands::CommandReply reply = save("# Draft\n", c.revision);
        EXPECT_FALSE(reply.ok());
        EXPECT_EQ(reply.text, c.error);
        // The question comes first: each conflict is found only after the user said Yes.
        EXPECT_EQ(m_shell->asked.size(), 1u);
        m_shell->asked.clear();
    }
    // Nothing was written through the link.
    EXPECT_EQ(testing::read_bytes(m_project.at("other.md")), "scanned");
}

TEST_F(OverviewSave, AGrantWithdrawnWhileTheUserDecidesStopsTheSave) {
    grant();
    m_shell->answers = {ConfirmAnswer::Yes};
    // The grant changes while the question is open: no lock may be held meanwhile.
    m_shell->while_asking = [this] {
        ASSERT_TRUE(write_inspector_write_access(workspace(), "p1", WriteAccess::Off));
    };
    // The sentence shows that the first check passed and that the grant was looked up again after
    // the answer.
    EXPECT_EQ(save("# A\n", std::nullopt).text, REVOKED);
    EXPECT_FALSE(fs::exists(m_project.at("PROJECT.md")));
}

TEST_F(OverviewSave, RemovingTheSourceRemovesTheGrant) {
    grant();
    ASSERT_EQ(grants(), "1");
    commands::CommandReply removed = call("remove_source", R"({"id":"s1"})");
    ASSERT_TRUE(removed.ok()) << removed.text;
    // The grant belongs to a project of the removed source and must not outlive it.
    EXPECT_EQ(grants(), "0");
    m_shell->answers = {ConfirmAnswer::Yes};
    EXPECT_EQ(save("# A\n", std::nullopt).text, "Project not found. Refresh your library.");
    // The waiting Yes is never used, because the missing project is noticed before the question.
    EXPECT_TRUE(m_shell->asked.empty());
}

TEST_F(OverviewSave, ASaveRacingAGrantChangeHasOneConsistentOutcome) {
    // Nothing decides which thread wins, so repeated rounds give both orders a chance to occur.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fs::remove(m_project.at("PROJECT.md"));
        // Needed in each round, since the round before ended with the grant withdrawn.
        grant();
        std::promise<void> go;
        // Both threads wait on the same future, so set_value releases them together.
        std::shared_future<void> start = go.get_future().share();
        auto saving = std::async(std::launch::async, [&] {
            start.wait();
            // Calls the save below the command, without the user's question, so that only the
            // grant and the write compete.
            return save_project_overview(workspace(), "p1", "# Raced\n", std::nullopt);
        });
        auto revoking = std::async(std::launch::async, [&] {
            start.wait();
            return write_inspector_write_access(workspace(), "p1", WriteAccess::Off);
        });
        go.set_value();
        // Both results are collected before the disk and the grant are looked at, so neither
        // thread is still working.
        Result<FileContent> saved = saving.get();
        ASSERT_TRUE(revoking.get());
        if (saved) {
            // Either the save came first and its content is complete, or the withdrawal did and
            // there is no file at all. A refused save that leaves a file behind would fail here.
            EXPECT_EQ(overview(), "# Raced\n");
        } else {
            EXPECT_EQ(saved.error(), REVOKED);
            EXPECT_FALSE(fs::exists(m_project.at("PROJECT.md")));
        }
        // The grant is gone whichever came first, as a save must not bring it back.
        EXPECT_EQ(grants(), "0");
    }
}

}  // namespace
}  // namespace quillet
