// The source commands through the command table on a real workspace: prepare, approve and
// discard, JSON in and JSON or sentence out, sharing the state's registries.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "assistant/xlsx_package.h"
#include "base/json_value.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/app_state.h"
#include "support/recording_shell.h"
#include "support/workspace_fixture.h"
#include "word/docx_package.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

class AssistantSourceCommands : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        std::filesystem::create_directory(m_project.base() / "other");
        add_project("p2", source, "other");
        m_state = app_state_over(workspace());
    }

    commands::CommandReply call(const std::string& name, const std::string& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }
    // A member of the reply's JSON, written back as text.
    static std::string member(const commands::CommandReply& reply, const char* name) {
        auto value = json::parse_json(reply.text);
        EXPECT_TRUE(value) << reply.text;
        const json::JsonValue* found = value ? value->find(name) : nullptr;
        return found ? json::write_json(*found) : "<none>";
    }
    size_t prepared() { return (*m_state->prepared_sources->lock())->size(); }

    ProjectFolder m_project;
    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<RecordingShell> m_shell = std::make_shared<RecordingShell>();
};

TEST_F(AssistantSourceCommands, PrepareAndDiscard) {
    m_project.file("docs/a.md", "a");
    m_project.file("docs/run.exe", "");
    auto ready = call("prepare_assistant_sources", R"({"projectId":"p1","paths":["docs\\"]})");
    ASSERT_TRUE(ready.ok()) << ready.text;
    std::string id = member(ready, "sources").substr(8, 36);
    EXPECT_EQ(
        ready.text,
        R"({"status":"ready","sources":[{"id":")" + id +
            R"(","path":"docs","directory":true,"fileCount":1,"files":["docs/a.md"],"warnings":["Skipped unsupported file: docs/run.exe"]}]})");
    EXPECT_EQ(prepared(), 1u);

    const std::string ids = R"(","sourceIds":[")" + id + R"(","unknown"]})";
    for (const char* project : {"p2", "p1"}) {
        auto discarded =
            call("discard_assistant_sources", R"({"projectId":")" + std::string(project) + ids);
        ASSERT_TRUE(discarded.ok()) << discarded.text;
        EXPECT_EQ(discarded.text, "null");
    }
    EXPECT_EQ(prepared(), 0u);

    auto empty = call("prepare_assistant_sources", R"({"projectId":"p1","paths":[]})");
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(empty.text, "Choose between 1 and 64 files or folders.");
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(AssistantSourceCommands, ApprovalRoundTrip) {
    m_project.file(".env", "MODE=1");
    auto waiting = call("prepare_assistant_sources", R"({"projectId":"p1","paths":[".env"]})");
    ASSERT_TRUE(waiting.ok()) << waiting.text;
    std::string approval = member(waiting, "approval");
    std::string id = approval.substr(7, 36);
    EXPECT_EQ(approval,
              R"({"id":")" + id + R"(","kind":"excluded","paths":[".env"],"totalPaths":1})");

    auto answer = [&](const char* project, bool allow) {
        return call("approve_assistant_sources", std::string(R"({"projectId":")") + project +
                                                     R"(","approvalId":")" + id + R"(","allow":)" +
                                                     (allow ? "true" : "false") + "}");
    };
    EXPECT_EQ(answer("p2", true).text,
              "This source permission request belongs to another project.");
    auto allowed = answer("p1", true);
    ASSERT_TRUE(allowed.ok()) << allowed.text;
    EXPECT_EQ(member(allowed, "status"), R"("ready")");
    auto again = answer("p1", false);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.text,
              "This source permission request has expired or was already answered. Include the "
              "sources again.");

    waiting = call("prepare_assistant_sources", R"({"projectId":"p1","paths":[".env"]})");
    id = member(waiting, "approval").substr(7, 36);
    EXPECT_EQ(answer("p1", false).text, R"({"status":"cancelled"})");
    EXPECT_EQ(prepared(), 1u);
}

// A spreadsheet of one sheet whose cell A1 holds `text`.
std::string one_cell_workbook(const std::string& text) {
    return xlsx_package({{"Data", R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" +
                                      xml_escaped(text) + "</t></is></c></row>"}})
        .bytes();
}

// A Word document holding one picture described by `description`.
std::string pictured_document(const std::string& description) {
    return DocxPackage().body(picture_paragraph(xml_escaped(description))).bytes();
}

// The credentials question reads each file as it holds it: in the JSON form of an extraction a
// quoted key reads `\"password\":`, and so does every key of JSON inside a JSON string and of a
// spreadsheet's cells, which the extraction writes as JSON strings.
TEST_F(AssistantSourceCommands, CredentialsQuestionReadsTheTextAsTheFileHoldsIt) {
    struct Case {
        const char* path;
        std::string content;
        const char* mode;
        const char* expected;  // the status, and the approval's kind when one is asked
    };
    const std::string quoted_json = R"({"db":{"password":"Hx7pQ2vLm9rT"}})";
    const Case cases[] = {
        {"config.json", quoted_json, "readOnly", "credentials"},
        {"keys.json", R"({"api_key":"Zk81nQ4wPbY3"})", "readOnly", "credentials"},
        {"app.json", "{\n  \"client_secret\": \"Rt5mWq2Lx8Vd\"\n}\n", "readOnly", "credentials"},
        {"quoted.yaml", "\"password\": !!str |\n  Hx7pQ2vLm9rT\n", "readOnly", "credentials"},
        {"explicit.yml", "? password\n: Hx7pQ2vLm9rT\n", "readOnly", "credentials"},
        {"settings.ini", "PASSWORD=\"Hx7pQ2vLm9rT\"\n", "readOnly", "credentials"},
        {"package.json", R"({"name":"demo","port":8080,"tokens":["a","b"]})", "readOnly", "ready"},
        {"word.docx", DocxPackage().body(paragraph(R"({"api_key": "Zk81nQ4wPbY3"})")).bytes(),
         "readOnly", "credentials"},
        {"users.csv",
         "id,data\n"
         R"(1,"{""user"":""bob"",""password"":""Hx7pQ2vLm9rT""}")"
         "\n",
         "readOnly", "credentials"},
        {"roles.csv",
         "id,data\n"
         R"(1,"{""user"":""bob"",""role"":""admin""}")"
         "\n",
         "readOnly", "ready"},
        {"cell.xlsx", one_cell_workbook(R"({"password":"Hx7pQ2vLm9rT"})"), "readOnly",
         "credentials"},
        {"keys.xlsx", one_cell_workbook(R"("api_key": "Zk81nQ4wPbY3")"), "readOnly", "credentials"},
        {"export.json",
         R"({"SecretString":"{\"username\": \"admin\", \"password\": \"Hx7pQ2vLm9rT\"}"})",
         "readOnly", "credentials"},
        {"events.jsonl",
         "{\"event\":\"start\"}\n"
         R"({"event":"login","body":"{\"user\":\"bob\",\"token\":\"Zk81nQ4wPbY3\"}"})"
         "\n",
         "readOnly", "credentials"},
        {"pictured.docx", pictured_document(R"(api_key = "Zk81nQ4wPbY3")"), "readOnly",
         "credentials"},
        // JSON held in a JSON string inside a cell, which the extraction writes as a JSON string
        // once more: three backslashes before each quote. A container's log line holds the same
        // three levels in the file itself.
        {"events.tsv",
         "date\tevent\n"
         "2026-01-02\t"
         R"({"event": "login", "body": "{\"token\": \"Zk81nQ4wPbY3\"}"})"
         "\n",
         "readOnly", "credentials"},
        {"auth.csv",
         "id,data\n"
         R"(1,"{""msg"": ""auth"", ""body"": ""{\""client_secret\"": \""Rt5mWq2Lx8Vd\""}""}")"
         "\n",
         "readOnly", "credentials"},
        {"auth.xlsx",
         one_cell_workbook(R"({"msg": "auth", "body": "{\"client_secret\": \"Rt5mWq2Lx8Vd\"}"})"),
         "readOnly", "credentials"},
        {"container.log",
         R"({"log": "{\"body\": \"{\\\"client_secret\\\": \\\"Rt5mWq2Lx8Vd\\\"}\"}\n"})"
         "\n",
         "readOnly", "credentials"},
        {"nested.tsv",
         "date\tevent\n"
         "2026-01-02\t"
         R"({"event": "login", "body": "{\"user\": \"bob\", \"tokens\": 3}"})"
         "\n",
         "readOnly", "ready"},
        // Markdown notes: a bold label, and an underscore escaped as Markdown exports write it.
        {"notes.md", "# Access\n\n- **Password**: Hx7pQ2vLm9rT\n", "readOnly", "credentials"},
        {"export.md", "Set `API\\_KEY=Zk81nQ4wPbY3` first.\n", "readOnly", "credentials"},
        // A key name as a cloud dashboard shows it, and in bold in a Word paragraph.
        {"keys.md", "AWS Secret access key: wJalrXUtnFEMI/K7MDENG\n", "readOnly", "credentials"},
        {"keys.docx",
         DocxPackage()
             .body("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Secret key</w:t></w:r>"
                   R"(<w:r><w:t xml:space="preserve">: Zk81nQ4wPbY3</w:t></w:r></w:p>)")
             .bytes(),
         "readOnly", "credentials"},
        // Program code: a method named for a token, and a docstring that describes a password
        // parameter.
        {"session.py",
         "class Session:\n"
         "    def refresh_token(self, user):\n"
         "        \"\"\"Renews the user's session.\n\n"
         "        Args:\n"
         "            password (str, optional): The user's password.\n"
         "        \"\"\"\n"
         "        return self._renew(user)\n",
         "readOnly", "ready"},
        // A runbook's value after a note, and a console block that ends with a prompt.
        {"runbook.md", "## Database\n\nPassword (prod): Xk9;t1}xMMd\n", "readOnly", "credentials"},
        {"console.md",
         "```console\n$ ssh-keygen -t ed25519\nEnter passphrase (empty for no passphrase):\n```\n",
         "readOnly", "ready"},
        {"full.json", quoted_json, "full", "ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_project.file(c.path, c.content);
        auto mode = call("set_assistant_access",
                         R"({"projectId":"p1","mode":")" + std::string(c.mode) + R"("})");
        ASSERT_TRUE(mode.ok()) << mode.text;
        auto prepared = call("prepare_assistant_sources",
                             R"({"projectId":"p1","paths":[")" + std::string(c.path) + R"("]})");
        ASSERT_TRUE(prepared.ok()) << prepared.text;
        std::string status = member(prepared, "status");
        if (status == R"("approvalRequired")") {
            auto approval = json::parse_json(member(prepared, "approval"));
            ASSERT_TRUE(approval);
            const std::string* kind = json::string_member(&*approval, "kind");
            status = kind != nullptr ? *kind : "<no kind>";
            // Declined, so the waiting requests stay below their limit.
            const std::string* id = json::string_member(&*approval, "id");
            ASSERT_NE(id, nullptr);
            auto declined =
                call("approve_assistant_sources",
                     R"({"projectId":"p1","approvalId":")" + *id + R"(","allow":false})");
            EXPECT_TRUE(declined.ok()) << declined.text;
        } else {
            status = status.substr(1, status.size() - 2);
        }
        EXPECT_EQ(status, c.expected);
    }
}

TEST_F(AssistantSourceCommands, DiscardWaitsForTheRegistryOffTheDispatchingThread) {
    m_project.file("docs/a.md", "a");
    auto ready = call("prepare_assistant_sources", R"({"projectId":"p1","paths":["docs/a.md"]})");
    ASSERT_TRUE(ready.ok()) << ready.text;
    std::string arguments =
        R"({"projectId":"p1","sourceIds":[")" + member(ready, "sources").substr(8, 36) + R"("]})";

    commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
    using Started = std::optional<std::future<commands::CommandReply>>;
    std::future<Started> dispatching;
    Started reply;
    {
        // Held as a send holds it across its database write, which may wait out the busy
        // time-out. The call is dispatched from a thread of its own, since a dispatcher that
        // waited for the lock would never return here.
        auto held = m_state->prepared_sources->lock();
        ASSERT_TRUE(held);
        dispatching = std::async(std::launch::async, [&] {
            return commands::testing::start_call(commands::command_table(), environment,
                                                 "discard_assistant_sources", arguments);
        });
        if (dispatching.wait_for(std::chrono::minutes(2)) == std::future_status::ready) {
            reply = dispatching.get();
            ASSERT_TRUE(reply);
            EXPECT_NE(reply->wait_for(std::chrono::seconds(0)), std::future_status::ready);
        }
    }
    ASSERT_TRUE(reply) << "the dispatching thread waited for the prepared-sources lock";
    ASSERT_EQ(reply->wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(reply->get().text, "null");
    EXPECT_EQ(prepared(), 0u);
}

}  // namespace
}  // namespace quillet::testing
