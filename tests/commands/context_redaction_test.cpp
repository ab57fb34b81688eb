// What the program gathers on its own for a model, as the loopback endpoint receives it: the
// overview document of a project chat and of the one-shot question, and the overview documents
// and index excerpts of the global assistant. Credentials in them arrive as "[redacted]" unless
// the project's access mode is Full (in the global assistant always), and the overview's byte
// limit counts the redacted text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ai/memory_keyring.h"
#include "assistant/access_modes.h"
#include "base/json_codec.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "fake_openai/fake_openai.h"
#include "indexing/index_fixture.h"
#include "runtime/runtime.h"
#include "support/app_state.h"
#include "support/eventually.h"
#include "workspace/settings_store.h"

namespace quillet::testing {
namespace {

using Json = nlohmann::json;

const std::string API_KEY = "sk-proj-Q7wX9rT2mK4vB8nZ1pL6";
const std::string AWS_KEY_ID = "AKIAQUILLETCANARY123";
const std::string ADDRESS = "canary.owner@example.com";

std::string canaries() {
    return "Deploy with " + API_KEY + " and " + AWS_KEY_ID + ".\nAsk " + ADDRESS + ".\n";
}

// The contents of a request's messages, one after another.
std::string sent_text(const FakeRequest& request) {
    std::string text;
    const Json body = Json::parse(request.body);
    for (const Json& message : body["messages"])
        text += message["content"].get<std::string>() + "\n";
    return text;
}

// The body holds `text` as written or as escaped inside a JSON string.
bool holds(const std::string& body, const std::string& text) {
    std::string escaped = Json(text).dump();
    return body.find(text) != std::string::npos ||
           body.find(escaped.substr(1, escaped.size() - 2)) != std::string::npos;
}

class ContextRedaction : public IndexFixture {
protected:
    void SetUp() override {
        IndexFixture::SetUp();
        ASSERT_TRUE(m_fake.listening());
        m_alpha = make_project("p1", "alpha");
        m_beta = make_project("p2", "beta");
        write(m_alpha, "PROJECT.md", "# Alpha overview\n" + canaries());
        write(m_alpha, "docs/plan2.md", "# Lighthouse plan\n" + canaries());
        write(m_beta, "PROJECT.md", "# Beta overview\n" + canaries());
        auto indexed = refresh(IndexForce::Full);
        ASSERT_TRUE(indexed) << indexed.error();

        m_state = app_state_over(workspace());
        std::filesystem::create_directories(data_folder() / "ai");
        m_state->ai_store = std::make_shared<AiStore>((data_folder() / "ai").string());
        set_app_keyring(std::make_shared<MemoryKeyring>());
        auto settings = load_settings(workspace());
        ASSERT_TRUE(settings) << settings.error();
        settings->ai_providers.clear();  // rebuilt from the base URL and model when read
        settings->ai_base_url = m_fake.origin() + "/v1";
        settings->ai_model = "m";
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        ASSERT_TRUE(kv_write(*database, "settings", json::write_json(*settings)));
    }
    void TearDown() override {
        // Every turn must be gone before the workspace it points at.
        EXPECT_TRUE(eventually([&] {
            return m_state->running_chats->lock().value()->empty() &&
                   runtime::Runtime::shared().busy_blocking_threads() == 0;
        }));
        set_app_keyring(nullptr);
    }

    void set_modes(AccessMode mode) {
        for (const char* project : {"p1", "p2"}) {
            auto stored = store_assistant_access(workspace(), project, mode);
            ASSERT_TRUE(stored) << stored.error();
        }
    }

    commands::CommandReply call(const std::string& name, const Json& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle()};
        return commands::testing::call(commands::command_table(), environment, name,
                                       arguments.dump());
    }

    // Sends one message with overview context in a new chat of the scope and returns what the
    // endpoint received for it.
    std::string chat_request(const Json& project, const std::string& prompt) {
        commands::CommandReply created = call("create_chat", {{"projectId", project}});
        EXPECT_TRUE(created.ok()) << created.text;
        size_t before = m_fake.requests().size();
        commands::CommandReply sent =
            call("send_chat_message", {{"chatId", Json::parse(created.text)["id"]},
                                       {"projectId", project},
                                       {"prompt", prompt},
                                       {"includeOverview", true}});
        EXPECT_TRUE(sent.ok()) << sent.text;
        // The turn is registered before the send returns and leaves when its reply is stored.
        EXPECT_TRUE(eventually([&] { return m_state->running_chats->lock().value()->empty(); }));
        std::vector<FakeRequest> requests = m_fake.requests();
        return requests.size() > before ? sent_text(requests[before]) : "";
    }

    // Prepares one file of p1 as the composer does and returns the source's id.
    Json attached_source(const std::string& path) {
        commands::CommandReply prepared =
            call("prepare_assistant_sources", {{"projectId", "p1"}, {"paths", {path}}});
        EXPECT_TRUE(prepared.ok()) << prepared.text;
        return prepared.ok() ? Json::parse(prepared.text)["sources"][0]["id"] : Json();
    }

    // Sends one message with these sources in the chat without project and returns the body the
    // endpoint received for it, or "" when it received no request.
    std::string global_turn(const Json& chat, const Json& sources) {
        size_t before = m_fake.requests().size();
        commands::CommandReply sent = call("send_chat_message", {{"chatId", chat},
                                                                 {"projectId", nullptr},
                                                                 {"prompt", "Summarise the brief."},
                                                                 {"includeOverview", false},
                                                                 {"sourceIds", sources}});
        EXPECT_TRUE(sent.ok()) << sent.text;
        EXPECT_TRUE(eventually([&] { return m_state->running_chats->lock().value()->empty(); }));
        std::vector<FakeRequest> requests = m_fake.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.size() > before ? requests.back().body : "";
    }

    std::string ask_ai_request(const std::string& prompt) {
        size_t before = m_fake.requests().size();
        commands::CommandReply reply =
            call("ask_ai", {{"projectId", "p1"}, {"prompt", prompt}, {"includeOverview", true}});
        EXPECT_TRUE(reply.ok()) << reply.text;
        std::vector<FakeRequest> requests = m_fake.requests();
        return requests.size() > before ? sent_text(requests[before]) : "";
    }

    FakeOpenAi m_fake;
    Project m_alpha;
    Project m_beta;
    std::shared_ptr<runtime::AppState> m_state;
};

TEST_F(ContextRedaction, CredentialsReachTheEndpointOnlyFromAFullAccessProjectsOwnOverview) {
    enum class Route { ProjectChat, AskAi, GlobalChat };
    struct Case {
        Route route;
        AccessMode mode;
        bool credentials_sent;
        std::vector<std::string> gathered;  // texts that show which documents were sent
    };
    const std::vector<std::string> project_texts{"# Alpha overview"};
    // The other project's overview and the excerpt of an ordinary document come along.
    const std::vector<std::string> global_texts{"# Alpha overview", "# Beta overview",
                                                R"("path":"docs/plan2.md")"};
    const std::vector<Case> cases{
        {Route::ProjectChat, AccessMode::ReadOnly, false, project_texts},
        {Route::ProjectChat, AccessMode::Write, false, project_texts},
        {Route::ProjectChat, AccessMode::Full, true, project_texts},
        {Route::AskAi, AccessMode::ReadOnly, false, project_texts},
        {Route::AskAi, AccessMode::Write, false, project_texts},
        {Route::AskAi, AccessMode::Full, true, project_texts},
        {Route::GlobalChat, AccessMode::ReadOnly, false, global_texts},
        {Route::GlobalChat, AccessMode::Write, false, global_texts},
        {Route::GlobalChat, AccessMode::Full, false, global_texts},
    };
    for (const Case& c : cases) {
        set_modes(c.mode);
        std::string body;
        switch (c.route) {
            case Route::ProjectChat:
                body = chat_request("p1", "What is the plan?");
                break;
            case Route::AskAi:
                body = ask_ai_request("What is the plan?");
                break;
            case Route::GlobalChat:
                body = chat_request(nullptr, "Where is the lighthouse plan?");
                break;
        }
        const char* routes[] = {"project chat", "ask_ai", "global chat"};
        std::string label =
            std::string(routes[static_cast<int>(c.route)]) + ", " + json::write_json(c.mode);
        for (const std::string& text : c.gathered)
            EXPECT_NE(body.find(text), std::string::npos) << label << ": " << text << "\n" << body;
        for (const std::string& credential : {API_KEY, AWS_KEY_ID}) {
            EXPECT_EQ(body.find(credential) != std::string::npos, c.credentials_sent)
                << label << ": " << credential;
        }
        // The rest of the line goes with the first credential; the next line is kept.
        EXPECT_EQ(holds(body, "Deploy with [redacted]\nAsk "), !c.credentials_sent) << label;
        // An address is no credential; it is sent as written.
        EXPECT_NE(body.find(ADDRESS), std::string::npos) << label;
    }
}

TEST_F(ContextRedaction, EachCredentialGoesWithTheRestOfItsLineAndTheTextBeforeItStays) {
    struct Line {
        std::string text;
        std::string kept;  // what stays before "[redacted]"
        std::vector<std::string> secrets;
    };
    const std::vector<Line> lines{
        {R"(curl -H "Authorization: Bearer q7Yd2LmX9pR4sT1vW8zA3bC6eF0gH5jK" https://api.example.org/v1)",
         R"(curl -H ")",
         {"q7Yd2LmX9pR4sT1vW8zA3bC6eF0gH5jK", "api.example.org"}},
        {"header Authorization: Basic dXNlcjpoNHJkLXBhc3M5OQ== end",
         "header ",
         {"dXNlcjpoNHJkLXBhc3M5OQ=="}},
        {"$db = ['password' => 'Tr0ub4dor3xyz'];", "$db = ['", {"Tr0ub4dor3xyz"}},
        {"set admin_password := Zq8vLm3nBxW1", "set ", {"Zq8vLm3nBxW1"}},
        {R"(smtp password = "correct horse battery staple")",
         "smtp ",
         {"correct", "horse battery staple"}},
        {"aws AKIAQUILLETCANARY999 wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "aws ",
         {"AKIAQUILLETCANARY999", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}},
        {"keys ghp_Q7wX9rT2mK4vB8nZ1pL6 then xoxb-998877665544-Qm3v",
         "keys ",
         {"ghp_Q7wX9rT2mK4vB8nZ1pL6", "xoxb-998877665544-Qm3v"}},
        {"aws_secret_access_key = vT4k/Ju8MnQ2r7XsY1wZp0LbE3dGhC6fA9iK5oN",
         "next line kept\n",
         {"vT4k/Ju8MnQ2r7XsY1wZp0LbE3dGhC6fA9iK5oN"}},
        // A secrets manager's export: JSON inside a JSON string, every quote escaped.
        {R"({"SecretString":"{\"username\": \"admin\", \"password\": \"Wm4qZt8RcX2n\"}"})",
         R"({"SecretString":"{\"username\": \"admin\", \")",
         {"Wm4qZt8RcX2n"}},
        // A container's log line: JSON three levels deep.
        {R"({"log": "{\"body\": \"{\\\"client_secret\\\": \\\"Jt6sNw3bHq9v\\\"}\"}\n"})",
         R"({"log": "{\"body\": \"{\\\")",
         {"Jt6sNw3bHq9v"}},
        // Notes in Markdown: a bold label, and an underscore escaped as the Word conversion does.
        {"- **Password**: Rv8mKq2Tz5Ln", "- **", {"Rv8mKq2Tz5Ln"}},
        {R"(Set **access\_token**= Pz3wHs7Yc1Qd)", "Set **", {"Pz3wHs7Yc1Qd"}},
    };
    std::string text;
    for (const Line& line : lines)
        text += line.text + "\nnext line kept\n";
    write(m_alpha, "PROJECT.md", "# Alpha overview\n" + text);
    write(m_alpha, "docs/plan2.md", "# Lighthouse plan\n" + text);
    write(m_beta, "PROJECT.md", "# Beta overview\n" + text);
    auto indexed = refresh(IndexForce::Full);
    ASSERT_TRUE(indexed) << indexed.error();
    set_modes(AccessMode::ReadOnly);

    const std::pair<std::string, std::string> routes[] = {
        {"read-only project chat", chat_request("p1", "What is the plan?")},
        {"ask_ai", ask_ai_request("Summarise.")},
        {"global chat", chat_request(nullptr, "Where is the lighthouse plan?")},
    };
    for (const auto& [route, body] : routes) {
        for (const char* heading : {"# Alpha overview", "# Lighthouse plan", "# Beta overview"}) {
            if (route != "global chat" && heading != std::string("# Alpha overview"))
                continue;
            ASSERT_NE(body.find(heading), std::string::npos) << route << ": " << heading;
        }
        for (const Line& line : lines) {
            EXPECT_TRUE(holds(body, line.kept + "[redacted]\nnext line kept"))
                << route << ": " << line.text << "\n"
                << body;
            for (const std::string& secret : line.secrets)
                EXPECT_EQ(body.find(secret), std::string::npos) << route << ": " << secret;
        }
    }
}

// A runbook in Markdown: names in words, a note after the name, values on the line after a bold
// label or in a code block below it, two fenced values in a row, and a sentence that only
// mentions a fence.
TEST_F(ContextRedaction, ARunbooksLabelsLoseTheirValuesOnTheProjectChat) {
    write(m_alpha, "PROJECT.md",
          "# Alpha runbook\n"
          "AWS Secret Access Key: Vq3nLm8TzK4w\nkept 1\n"
          "**Password (staging)**: Hr5tBn2XcQ7y\nkept 2\n"
          "**Password:**\nJm6wPq1ZsE8d\nkept 3\n"
          "API token:\n```text\nKx4vRb9NfT2h\nLy7cWd3GpU5j\n```\nkept 4\n"
          "Password (prod): Xk9;t1}xMMd  # rotate monthly\nkept 5\n"
          "**Password (prod):**\ncorrect horse battery staple\nkept 6\n"
          "DB password: ```\nPq2nVc8LmR4t\n```\n\nAPI token:\n~~~\nTz6hYw1KsD9f\n~~~\nkept 7\n"
          "Write it as Password: ``` then the value.\n\nkept 8\n");
    auto indexed = refresh(IndexForce::Full);
    ASSERT_TRUE(indexed) << indexed.error();
    set_modes(AccessMode::ReadOnly);

    std::string body = chat_request("p1", "What is the plan?");
    EXPECT_TRUE(holds(body,
                      "# Alpha runbook\nAWS [redacted]\nkept 1\n**[redacted]\nkept 2\n"
                      "**[redacted]\nkept 3\nAPI [redacted]\n```\nkept 4\n[redacted]\nkept 5\n"
                      "**[redacted]\nkept 6\nDB [redacted]\n```\n\nAPI [redacted]\n~~~\nkept 7\n"
                      "Write it as [redacted]\n\nkept 8"))
        << body;
    for (const char* secret :
         {"Vq3nLm8TzK4w", "Hr5tBn2XcQ7y", "Jm6wPq1ZsE8d", "Kx4vRb9NfT2h", "Ly7cWd3GpU5j",
          "Xk9;t1}xMMd", "correct horse", "Pq2nVc8LmR4t", "Tz6hYw1KsD9f"})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret << "\n" << body;
}

TEST_F(ContextRedaction, TheGlobalCatalogsNamesAndLabelsAreRedacted) {
    const std::string slack = "xoxp-4455667788-Qm3vTz9w";
    Project keyed = make_project("p3", "proj-AKIAIOSFODNN7EXAMPLE");
    commands::CommandReply labelled =
        call("update_project", {{"id", "p3"},
                                {"patch",
                                 {{"alias", "alias " + slack},
                                  {"client", "client " + slack},
                                  {"tags", {"plain", "tag " + slack}}}}});
    ASSERT_TRUE(labelled.ok()) << labelled.text;
    write(keyed, "PROJECT.md", "# Keyed overview\n");
    auto indexed = refresh(IndexForce::Full);
    ASSERT_TRUE(indexed) << indexed.error();

    std::string body = chat_request(nullptr, "Which projects are there?");
    for (const char* kept : {R"("name":"proj-[redacted]")", R"("project":"proj-[redacted]")",
                             R"("alias":"alias [redacted]")", R"("client":"client [redacted]")",
                             R"("plain","tag [redacted]")"})
        EXPECT_TRUE(holds(body, kept)) << kept << "\n" << body;
    EXPECT_NE(body.find("# Keyed overview"), std::string::npos) << body;
    for (const std::string& secret : {std::string("AKIAIOSFODNN7EXAMPLE"), slack})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret << "\n" << body;
}

// A document that holds a private key is not available to AI context: no line of the key's body
// (which matches no pattern on its own) reaches the endpoint, whatever the opening's case.
TEST_F(ContextRedaction, ADocumentHoldingAPrivateKeyIsNeverSent) {
    struct Block {
        const char* kind;
        std::string text;
        std::vector<std::string> body;
    };
    const Block blocks[] = {
        {"PuTTY",
         "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: eddsa-key\n"
         "Public-Lines: 1\nAAAAC3NzaC1lZDI1NTE5AAAAIBq8Xq0d\nPrivate-Lines: 1\n"
         "AAAAIGx5c3RlcnNlZWRvZnRoZWtleWZvcnRlc3RpbmdvbmzQ\n"
         "Private-MAC: 5f3c9a0e4b7d2c18e6a9f04b3d7c2e1a\n",
         {"AAAAIGx5c3RlcnNlZWRvZnRoZWtleWZvcnRlc3RpbmdvbmzQ", "5f3c9a0e4b7d2c18e6a9f04b3d7c2e1a"}},
        {"lower-case PEM",
         "-----begin rsa private key-----\n"
         "MIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf9Cnzj4p4WGeKLs1Pt8Qu\n"
         "KUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ==\n-----end rsa private key-----\n",
         {"MIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf9Cnzj4p4WGeKLs1Pt8Qu",
          "KUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ=="}},
        {"PGP",
         "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGV0c3QBCADm8vQ2Lr7kP1xZ\n=Xy4u\n"
         "-----END PGP PRIVATE KEY BLOCK-----\n",
         {"lQOYBGV0c3QBCADm8vQ2Lr7kP1xZ", "=Xy4u"}},
    };
    set_modes(AccessMode::ReadOnly);
    for (const Block& block : blocks) {
        write(m_alpha, "PROJECT.md", "# Alpha overview\n" + block.text + "after the key\n");
        write(m_alpha, "docs/plan2.md", "# Lighthouse plan\n" + block.text + "after the key\n");
        write(m_beta, "PROJECT.md", "# Beta overview\n" + block.text + "after the key\n");
        auto indexed = refresh(IndexForce::Full);
        ASSERT_TRUE(indexed) << indexed.error();

        const std::pair<std::string, std::string> routes[] = {
            {"read-only project chat", chat_request("p1", "What is the plan?")},
            {"global chat", chat_request(nullptr, "Where is the lighthouse plan?")},
        };
        for (const auto& [route, body] : routes) {
            ASSERT_FALSE(body.empty()) << block.kind << ", " << route;
            for (const std::string& line : block.body)
                EXPECT_EQ(body.find(line), std::string::npos) << block.kind << ", " << route;
            EXPECT_EQ(body.find("after the key"), std::string::npos) << block.kind << ", " << route;
        }
        EXPECT_NE(routes[0].second.find("No readable, non-excluded root PROJECT.md or README"),
                  std::string::npos)
            << block.kind;
        EXPECT_NE(routes[1].second.find("No documentation was found within the context budget."),
                  std::string::npos)
            << block.kind;
    }
}

TEST_F(ContextRedaction, ACredentialContinuedOnTheNextLinesGoesWhole) {
    write(
        m_alpha, "PROJECT.md",
        "# Alpha overview\ndb:\n  password: |\n    s3cr3tPassValue\nnext: kept\n"
        "curl -H \"Authorization: Bearer \\\n  q7Yd2LmX9pR4sT1vW8zA3bC6\" https://api.example.org\n"
        "after curl\nvault:\n  db_password: !vault |\n    $ANSIBLE_VAULT;1.1;AES256\n    "
        "Zq81\nafter vault\n"
        "store:\n  password: !!str\n    |\n      Hx7pSplitValue\n  user: kept\n"
        "header:\n  token:\n    &a >-\n    Qv9HeaderAlone\n  user: kept\n"
        "column:\n  password:\n  |\n    Wq4HeaderColumn\n  user: kept\n");
    set_modes(AccessMode::ReadOnly);
    std::string body = chat_request("p1", "What is the plan?");
    EXPECT_TRUE(holds(body,
                      "db:\n  [redacted]\nnext: kept\ncurl -H \"[redacted]\nafter curl\n"
                      "vault:\n  [redacted]\nafter vault\nstore:\n  [redacted]\n  user: kept\n"
                      "header:\n  [redacted]\n  user: kept\ncolumn:\n  [redacted]\n  user: kept"))
        << body;
    for (const char* secret : {"s3cr3tPassValue", "q7Yd2LmX9pR4sT1vW8zA3bC6", "ANSIBLE", "Zq81",
                               "Hx7pSplitValue", "Qv9HeaderAlone", "Wq4HeaderColumn"})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
}

// The project's own name in a project chat's heading and the label of the one-shot question
// follow the rule of the documents: redacted unless the project grants full access.
TEST_F(ContextRedaction, TheProjectsNameAndLabelInHeadingsFollowTheAccessRule) {
    const std::string slack = "xoxp-4455667788-Qm3vTz9w";
    Project keyed = make_project("p3", "proj-AKIAIOSFODNN7EXAMPLE");
    write(keyed, "PROJECT.md", "# Keyed overview\n");
    commands::CommandReply labelled =
        call("update_project", {{"id", "p1"}, {"patch", {{"alias", "alias " + slack}}}});
    ASSERT_TRUE(labelled.ok()) << labelled.text;

    for (AccessMode mode : {AccessMode::ReadOnly, AccessMode::Write, AccessMode::Full}) {
        set_modes(mode);
        auto stored = store_assistant_access(workspace(), "p3", mode);
        ASSERT_TRUE(stored) << stored.error();
        bool kept = mode == AccessMode::Full;
        std::string label = json::write_json(mode);

        std::string chat = chat_request("p3", "What is it?");
        ASSERT_NE(chat.find("# Keyed overview"), std::string::npos) << label << "\n" << chat;
        std::string name = kept ? "proj-AKIAIOSFODNN7EXAMPLE" : "proj-[redacted]";
        EXPECT_NE(chat.find("Workspace reference. Current project: \"" + name + "\"."),
                  std::string::npos)
            << label << "\n"
            << chat;
        EXPECT_TRUE(holds(chat, R"("project":")" + name + "\"")) << label << "\n" << chat;
        EXPECT_EQ(chat.find("AKIAIOSFODNN7EXAMPLE") != std::string::npos, kept) << label;

        std::string asked = ask_ai_request("Summarise.");
        std::string alias = kept ? "alias " + slack : "alias [redacted]";
        EXPECT_NE(asked.find("Reference overview for project " + alias + ":\n<project-overview>"),
                  std::string::npos)
            << label << "\n"
            << asked;
        EXPECT_EQ(asked.find(slack) != std::string::npos, kept) << label;
    }
}

// A source attached in the global assistant names its project as the catalog beside it does:
// redacted, on the turn that attaches it and on every later turn that sends it again. The chat
// shows the label as written, and the file's own text goes as attached.
TEST_F(ContextRedaction, AnAttachedSourcesProjectLabelFollowsTheGlobalCatalog) {
    const std::string slack = "xoxp-4455667788-Qm3vTz9w";
    commands::CommandReply labelled =
        call("update_project", {{"id", "p1"}, {"patch", {{"alias", "Demo " + slack}}}});
    ASSERT_TRUE(labelled.ok()) << labelled.text;
    write(m_alpha, "Docs/brief.md", "The launch moves to May.\n");
    Json source = attached_source("Docs/brief.md");
    commands::CommandReply created = call("create_chat", {{"projectId", nullptr}});
    ASSERT_TRUE(created.ok()) << created.text;
    Json chat = Json::parse(created.text)["id"];

    for (const Json& sources : {Json::array({source}), Json::array()}) {
        std::string body = global_turn(chat, sources);
        for (const char* kept :
             {R"("alias":"Demo [redacted]")", R"("path":"Demo [redacted] / Docs/brief.md")",
              R"("project":"Demo [redacted]")", "The launch moves to May."})
            EXPECT_TRUE(holds(body, kept)) << kept << "\n" << body;
        EXPECT_EQ(body.find(slack), std::string::npos) << body;
    }

    commands::CommandReply shown = call("get_chat", {{"chatId", chat}, {"projectId", nullptr}});
    ASSERT_TRUE(shown.ok()) << shown.text;
    EXPECT_EQ(Json::parse(shown.text)["messages"][0]["sources"][0]["path"],
              "Demo " + slack + " / Docs/brief.md");
}

// The same file attached twice in one message, before and after its project's alias took a
// credential: the send carries the file once, with the first selection, so the second selection
// sends no file of its own. Its path must still reach the endpoint without the credential, on the
// turn that attaches it and on the next.
TEST_F(ContextRedaction, ASelectionWithoutFilesOfItsOwnCarriesNoLabelCredential) {
    const std::string github = "ghp_R2x9Lm4Qv7Tz8Wk3Yb6N";
    write(m_alpha, "docs/brief.md", "The launch moves to May.\n");
    Json sources = Json::array();
    for (const std::string& alias : {std::string("Demo"), "Demo / " + github}) {
        commands::CommandReply labelled =
            call("update_project", {{"id", "p1"}, {"patch", {{"alias", alias}}}});
        ASSERT_TRUE(labelled.ok()) << labelled.text;
        sources.push_back(attached_source("docs/brief.md"));
    }
    commands::CommandReply created = call("create_chat", {{"projectId", nullptr}});
    ASSERT_TRUE(created.ok()) << created.text;
    Json chat = Json::parse(created.text)["id"];

    for (const Json& attached : {sources, Json::array()}) {
        std::string body = global_turn(chat, attached);
        for (const char* kept : {R"("path":"Demo / docs/brief.md")",
                                 R"("path":"Demo / [redacted]")", "The launch moves to May."})
            EXPECT_TRUE(holds(body, kept)) << kept << "\n" << body;
        EXPECT_EQ(body.find(github), std::string::npos) << body;
    }

    commands::CommandReply shown = call("get_chat", {{"chatId", chat}, {"projectId", nullptr}});
    ASSERT_TRUE(shown.ok()) << shown.text;
    EXPECT_EQ(Json::parse(shown.text)["messages"][0]["sources"][1]["path"],
              "Demo / " + github + " / docs/brief.md");
}

TEST_F(ContextRedaction, TheOverviewLimitCountsTheRedactedText) {
    // 31,990 bytes of words and a 48-byte key: 32,038 bytes on disk, exactly 32,000 redacted.
    std::string words;
    while (words.size() < 31'990)
        words += "plan ";
    const std::string key = "sk-proj-" + std::string(40, 'k');
    write(m_alpha, "PROJECT.md", words + key);

    set_modes(AccessMode::ReadOnly);
    std::string body = ask_ai_request("Summarise.");
    EXPECT_NE(body.find(words + "[redacted]\n</project-overview>"), std::string::npos);
    EXPECT_EQ(body.find(key), std::string::npos);

    set_modes(AccessMode::Full);
    size_t before = m_fake.requests().size();
    EXPECT_EQ(
        call("ask_ai", {{"projectId", "p1"}, {"prompt", "Summarise."}, {"includeOverview", true}})
            .text,
        "PROJECT.md is too large for overview context (32,000 byte maximum). Turn off "
        "overview context or shorten the file.");
    EXPECT_EQ(m_fake.requests().size(), before);
}

}  // namespace
}  // namespace quillet::testing
