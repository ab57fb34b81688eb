// The test host as a process on a real loopback port: its refusals, a command round trip with a
// scripted dialog, the log of the fakes, events on the stream, its choice of keyring, a chat
// reply whose file write lands on disk while the fake endpoint of this process answers, and a
// chat in a session without any keyring.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "ai/api_keys.h"
#include "app/assets.h"
#include "app/child_process.h"
#include "app/temp_dir.h"
#include "fake_openai/fake_openai.h"
#include "platform/keyring/secret_service_keyring.h"
#include "test_host/http_client.h"

#include "support/build_paths.h"
#include "support/endpoint_settings.h"

namespace quillet::testing {
namespace {

class TestHost : public ::testing::Test {
protected:
    // Command-line arguments of the host under test.
    virtual std::vector<std::string> host_arguments() const { return {}; }
    // Environment variables of the host beyond its data folder.
    virtual std::map<std::string, std::string> host_environment() const { return {}; }

    void SetUp() override {
        auto environment = host_environment();
        environment["QUILLET_DATA_DIR"] = m_root / "data";
        m_host = std::make_unique<RunningProcess>(build_dir() + "/quillet-test-host",
                                                  host_arguments(), child_environment(environment));
        std::optional<std::string> line = m_host->first_line();
        ASSERT_TRUE(line);
        std::smatch match;
        static const std::regex shape(
            "^quillet-test-host listening on http://127\\.0\\.0\\.1:([0-9]+)/ token "
            "([0-9a-f]+)$");
        ASSERT_TRUE(std::regex_match(*line, match, shape)) << *line;
        m_port = static_cast<uint16_t>(std::stoi(match[1]));
        m_token = match[2];
    }

    HttpResult post(const std::string& path, const std::string& body,
                    std::map<std::string, std::string> headers = {}) {
        if (!headers.contains("X-Quillet-Token"))
            headers["X-Quillet-Token"] = m_token;
        return http_request(m_port, "POST", path, headers, body);
    }

    // A request head for this host, with the token unless `with_token` is false.
    std::string head(const std::string& request_line, const std::string& more_headers = "",
                     bool with_token = true) const {
        return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n" +
               (with_token ? "X-Quillet-Token: " + m_token + "\r\n" : "") + more_headers + "\r\n";
    }

    TempDir m_root;
    std::unique_ptr<RunningProcess> m_host;
    uint16_t m_port = 0;
    std::string m_token;
};

TEST_F(TestHost, RefusesRequestsWithoutTokenOrFromOtherHostsAndOrigins) {
    std::string origin = "http://127.0.0.1:" + std::to_string(m_port);
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;
        int status;
    };
    const Case cases[] = {
        {"no token", "POST", "/__ipc/choose_directory", {}, 403},
        {"wrong token",
         "POST",
         "/__ipc/choose_directory",
         {{"X-Quillet-Token", "0" + m_token}},
         403},
        {"token in the query of a command",
         "POST",
         "/__ipc/choose_directory?token=" + m_token,
         {},
         403},
        {"log without token", "GET", "/__test/log", {}, 403},
        {"dialogs without token", "POST", "/__test/dialogs", {}, 403},
        {"events without token", "GET", "/__ipc/events", {}, 403},
        {"events with a wrong token", "GET", "/__ipc/events?token=abc", {}, 403},
        {"host name",
         "GET",
         "/__test/log",
         {{"Host", "localhost:" + std::to_string(m_port)}, {"X-Quillet-Token", m_token}},
         403},
        {"other port",
         "GET",
         "/__test/log",
         {{"Host", "127.0.0.1:1"}, {"X-Quillet-Token", m_token}},
         403},
        {"foreign origin",
         "GET",
         "/__test/log",
         {{"Origin", "http://evil.example"}, {"X-Quillet-Token", m_token}},
         403},
        {"null origin",
         "GET",
         "/__test/log",
         {{"Origin", "null"}, {"X-Quillet-Token", m_token}},
         403},
        {"own origin",
         "GET",
         "/__test/log",
         {{"Origin", origin}, {"X-Quillet-Token", m_token}},
         200},
        {"the front end needs no token", "GET", "/", {}, 200},
        {"nor a foreign origin", "GET", "/", {{"Origin", "http://evil.example"}}, 403},
    };
    for (const Case& c : cases) {
        HttpResult result = http_request(m_port, c.method, c.target, c.headers);
        EXPECT_EQ(result.status, c.status) << c.what;
    }
    // A refused call does no work: no dialog was shown.
    HttpResult log = http_request(m_port, "GET", "/__test/log", {{"X-Quillet-Token", m_token}});
    EXPECT_EQ(log.body, R"({"dialogs":[],"opened":[],"launched":[]})");
}

TEST_F(TestHost, ACommandRoundTripWithScriptedDialogs) {
    HttpResult queued = post("/__test/dialogs", R"({"answers":["/home/user/projects",null]})");
    EXPECT_EQ(queued.status, 200);

    HttpResult chosen = post("/__ipc/choose_directory", "");
    EXPECT_EQ(chosen.status, 200);
    EXPECT_EQ(chosen.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(chosen.body, R"({"ok":true,"value":"/home/user/projects"})");
    // A null answer and an empty queue are both a cancelled picker.
    EXPECT_EQ(post("/__ipc/choose_directory", "{}").body, R"({"ok":true,"value":null})");
    EXPECT_EQ(post("/__ipc/choose_directory", R"({"extra":1})").body,
              R"({"ok":true,"value":null})");

    HttpResult log = http_request(m_port, "GET", "/__test/log", {{"X-Quillet-Token", m_token}});
    std::string entry =
        R"({"kind":"directory","title":"Choose a project source directory","text":""})";
    EXPECT_EQ(log.body, "{\"dialogs\":[" + entry + "," + entry + "," + entry +
                            "],\"opened\":[],\"launched\":[]}");

    // An inline command answers in the same shape.
    HttpResult defaults = post("/__ipc/index_defaults", "");
    EXPECT_TRUE(defaults.body.starts_with(R"({"ok":true,"value":{"followGitignore":true,)"))
        << defaults.body;

    // Unknown names answer in the same shape.
    EXPECT_EQ(post("/__ipc/choose_Directory", "{}").body,
              R"({"ok":false,"error":"Command not found: choose_Directory"})");
    EXPECT_EQ(post("/__test/dialogs", R"({"answer":[]})").status, 400);
}

TEST_F(TestHost, AnIntegrationProjectOpensAsItsCanonicalFolder) {
    namespace fs = std::filesystem;
    std::string root = fs::canonical(m_root.path()).string();
    fs::create_directories(root + "/real/Alpha");
    fs::create_directory_symlink(root + "/real", root + "/linked");
    write_text_file(root + "/cursor.json", R"({"dashboard.projectData":[{"projects":[{"path":")" +
                                               root + R"(/linked/Alpha"}]}]})");
    std::string id = "0b7e4a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d";
    std::string saved = post("/__ipc/save_integration",
                             R"({"integration":{"id":")" + id +
                                 R"(","providerId":"cursor-dashboard","name":"Cursor",)"
                                 R"("enabled":true,"configVersion":1,"config":{"settingsPath":")" +
                                 root + R"(/cursor.json"}}})")
                            .body;
    ASSERT_TRUE(saved.starts_with(R"({"ok":true,)")) << saved;
    std::string loaded = post("/__ipc/integration_workspace", R"({"id":")" + id + R"("})").body;
    std::smatch project;
    ASSERT_TRUE(std::regex_search(loaded, project,
                                  std::regex(R"re("projects":\[\{"id":"([0-9a-f]{64})")re")))
        << loaded;
    EXPECT_EQ(post("/__ipc/open_integration_project",
                   R"({"id":")" + id + R"(","projectId":")" + project[1].str() + R"("})")
                  .body,
              R"({"ok":true,"value":null})");
    EXPECT_EQ(post("/__ipc/choose_integration_file",
                   R"({"providerId":"cursor-dashboard","fieldKey":"settingsPath"})")
                  .body,
              R"({"ok":true,"value":null})");

    HttpResult log = http_request(m_port, "GET", "/__test/log", {{"X-Quillet-Token", m_token}});
    EXPECT_EQ(log.body, R"({"dialogs":[{"kind":"file","title":"Choose an integration settings )"
                        R"(file","text":""}],"opened":[")" +
                            root + R"(/real/Alpha"],"launched":[]})");
}

TEST_F(TestHost, EventsArriveOnTheStream) {
    EventStream stream(m_port, "/__ipc/events?token=" + m_token);
    std::optional<std::string> head = stream.head();
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK")) << *head;
    EXPECT_NE(head->find("Content-Type: text/event-stream"), std::string::npos) << *head;
    ASSERT_TRUE(stream.read_until(": connected\n\n"));

    EXPECT_EQ(
        post("/__test/emit", R"({"event":"maintenance-error","payload":"Disk \"full\""})").status,
        200);
    EXPECT_EQ(post("/__test/emit", R"({"event":"library-changed"})").status, 200);
    std::optional<std::string> events = stream.read_until("event: library-changed\ndata: null\n\n");
    ASSERT_TRUE(events);
    EXPECT_EQ(*events,
              ": connected\n\nevent: maintenance-error\ndata: \"Disk \\\"full\\\"\"\n\n"
              "event: library-changed\ndata: null\n\n");
}

TEST_F(TestHost, ServesTheEmbeddedFrontEndWithItsPolicy) {
    HttpResult page = http_request(m_port, "GET", "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], app::content_type_for("/index.html"));
    EXPECT_EQ(page.headers["content-security-policy"], app::CONTENT_SECURITY_POLICY);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    // Unknown paths fall back to the entry page, as in the desktop program.
    EXPECT_EQ(http_request(m_port, "GET", "/projects/42").body, page.body);
    EXPECT_EQ(http_request(m_port, "POST", "/").status, 405);
}

TEST_F(TestHost, RefusesRequestsBeyondItsLimits) {
    std::map<std::string, std::string> token{{"X-Quillet-Token", m_token}};
    auto with = [&](std::string name, std::string value) {
        auto headers = token;
        headers[name] = value;
        return headers;
    };
    EXPECT_EQ(http_request(m_port, "GET", "/__test/log", with("X-Filler", std::string(20000, 'a')))
                  .status,
              431);
    EXPECT_EQ(
        http_request(m_port, "POST", "/__ipc/choose_directory", with("Content-Length", "67108865"))
            .status,
        413);
    EXPECT_EQ(http_request(m_port, "POST", "/__ipc/choose_directory",
                           with("Transfer-Encoding", "chunked"))
                  .status,
              501);
    EXPECT_EQ(http_request(m_port, "GET", "/__ipc/choose_directory", token).status, 405);
    // The host still answers afterwards.
    EXPECT_EQ(http_request(m_port, "GET", "/__test/log", token).status, 200);
}

TEST_F(TestHost, ArgumentsAreReadToTheEndOfTheBody) {
    // A NUL byte does not end the text: what follows it makes the body malformed, so the command
    // answers as it does for any body that is not JSON.
    std::string trailing("{\"query\":\"x\"}\0{\"b\":2", 20);
    HttpResult after_nul = post("/__ipc/search_folders", trailing);
    HttpResult malformed = post("/__ipc/search_folders", "not json");
    EXPECT_TRUE(malformed.body.starts_with(R"({"ok":false,"error":)")) << malformed.body;
    EXPECT_EQ(after_nul.body, malformed.body);
    EXPECT_TRUE(
        post("/__ipc/search_folders", R"({"query":"x"})").body.starts_with(R"({"ok":true)"));
}

TEST_F(TestHost, ChecksTheHeadBeforeWaitingForTheBody) {
    // Each head announces a body that never comes: the refusal must not wait for it.
    const std::string huge = "Content-Length: 60000000\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::string status_line;
        std::string body;
    };
    const Case cases[] = {
        {"no token", head("POST /__ipc/choose_directory HTTP/1.1", huge, false),
         "HTTP/1.1 403 Forbidden", "missing or wrong token"},
        {"foreign origin",
         head("POST /__ipc/choose_directory HTTP/1.1", "Origin: http://evil.example\r\n" + huge),
         "HTTP/1.1 403 Forbidden", "origin not allowed"},
        {"foreign host",
         "POST /__ipc/choose_directory HTTP/1.1\r\nHost: localhost\r\n" + huge + "\r\n",
         "HTTP/1.1 403 Forbidden", "host not allowed"},
        // A second Host header is refused even when the first one is right.
        {"two hosts",
         head("POST /__ipc/choose_directory HTTP/1.1", "Host: evil.example\r\n" + huge),
         "HTTP/1.1 400 Bad Request", "more than one Host header"},
        {"body over the limit",
         head("POST /__ipc/choose_directory HTTP/1.1", "Content-Length: 67108865\r\n"),
         "HTTP/1.1 413 Payload Too Large", "the request body exceeds 64 MiB"},
    };
    for (const Case& c : cases) {
        RawConnection connection(m_port);
        ASSERT_TRUE(connection.send(c.request)) << c.what;
        std::optional<std::string> reply = connection.read_until_closed();
        ASSERT_TRUE(reply) << c.what << ": the host did not answer and close";
        EXPECT_TRUE(reply->starts_with(c.status_line + "\r\n")) << c.what << ": " << *reply;
        EXPECT_TRUE(reply->ends_with("\r\n\r\n" + c.body)) << c.what << ": " << *reply;
    }
    // A body that arrives in pieces is read whole.
    RawConnection pieces(m_port);
    std::string body = R"({"answers":["/a"]})";
    ASSERT_TRUE(pieces.send(
        head("POST /__test/dialogs HTTP/1.1",
             "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
        body.substr(0, 5)));
    ASSERT_TRUE(pieces.send(body.substr(5)));
    std::optional<std::string> queued = pieces.read_until_closed();
    ASSERT_TRUE(queued);
    EXPECT_TRUE(queued->starts_with("HTTP/1.1 200 OK\r\n")) << *queued;
    EXPECT_EQ(post("/__ipc/choose_directory", "").body, R"({"ok":true,"value":"/a"})");
}

TEST_F(TestHost, EchoesACommandNameOfRawBytesAsUtf8) {
    EXPECT_EQ(post("/__ipc/na\xffme\xc3", "{}").body,
              "{\"ok\":false,\"error\":\"Command not found: na\xEF\xBF\xBDme\xEF\xBF\xBD\"}");
}

// Limits short enough for a test to see them act; the tests wait for the host to close each
// connection, never for a fixed time.
class TestHostWithShortTimeLimits : public TestHost {
protected:
    std::vector<std::string> host_arguments() const override {
        return {"--head-time-ms", "1000", "--idle-time-ms", "1000"};
    }
};

TEST_F(TestHostWithShortTimeLimits, ClosesSilentPartialIdleAndStalledConnections) {
    struct Case {
        const char* what;
        std::string sent;
        std::string reply_start;  // empty: closed without a reply
    };
    const Case cases[] = {
        {"silent", "", ""},
        {"partial head", "GET /__test/log HTTP/1.1\r\nHost: 127.0.0.1", ""},
        {"kept alive after a reply", head("GET /__test/log HTTP/1.1"), "HTTP/1.1 200 OK\r\n"},
        {"stalled body", head("POST /__test/dialogs HTTP/1.1", "Content-Length: 10\r\n") + "{\"a",
         ""},
    };
    // All connections wait at the same time, so the test takes about one limit.
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Case& c : cases) {
        connections.push_back(std::make_unique<RawConnection>(m_port));
        ASSERT_TRUE(connections.back()->connected()) << c.what;
        if (!c.sent.empty()) {
            ASSERT_TRUE(connections.back()->send(c.sent)) << c.what;
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::optional<std::string> received = connections[i]->read_until_closed();
        ASSERT_TRUE(received) << cases[i].what << ": still open";
        if (cases[i].reply_start.empty()) {
            EXPECT_EQ(*received, "") << cases[i].what;
        } else {
            EXPECT_TRUE(received->starts_with(cases[i].reply_start)) << cases[i].what;
        }
    }
    // The host serves new clients afterwards.
    EXPECT_EQ(http_request(m_port, "GET", "/__test/log", {{"X-Quillet-Token", m_token}}).status,
              200);
}

class TestHostWithTwoConnections : public TestHost {
protected:
    std::vector<std::string> host_arguments() const override { return {"--max-connections", "2"}; }
};

TEST_F(TestHostWithTwoConnections, LeavesFurtherClientsWaitingUntilOneCloses) {
    RawConnection first(m_port);
    RawConnection second(m_port);
    RawConnection waiting(m_port);
    ASSERT_TRUE(first.connected() && second.connected() && waiting.connected());
    ASSERT_TRUE(waiting.send(head("GET /__test/log HTTP/1.1", "Connection: close\r\n")));
    // Not served while both slots are held (a late answer would show here as a failure).
    EXPECT_FALSE(waiting.readable_within(300));
    first.close();
    std::optional<std::string> reply = waiting.read_until_closed();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200 OK\r\n")) << *reply;
}

TEST_F(TestHostWithTwoConnections, FreesTheSlotOfAnEventStreamItsClientClosed) {
    {
        EventStream first(m_port, "/__ipc/events?token=" + m_token);
        EventStream second(m_port, "/__ipc/events?token=" + m_token);
        ASSERT_TRUE(first.read_until(": connected\n\n"));
        ASSERT_TRUE(second.read_until(": connected\n\n"));
    }
    // No event is sent, so only the closed connections themselves can free the slots.
    EXPECT_EQ(http_request(m_port, "GET", "/__test/log", {{"X-Quillet-Token", m_token}}).status,
              200);
}

TEST_F(TestHost, EndsCleanlyOnSigterm) {
    EXPECT_EQ(m_host->terminate(), 0);
}

// A host in the private Secret Service session of the ctest entry test_host_secret_service
// (scripts/with-secret-service, QUILLET_REAL_KEYRING=1), with or without the keyring switch.
class TestHostBesideASecretService : public TestHost {
protected:
    std::map<std::string, std::string> host_environment() const override {
        std::map<std::string, std::string> environment;
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR"}) {
            if (const char* value = std::getenv(name))
                environment[name] = value;
        }
        if (use_secret_service())
            environment["QUILLET_TEST_KEYRING"] = "secret-service";
        return environment;
    }
    virtual bool use_secret_service() const { return false; }

    void SetUp() override {
        const char* flag = std::getenv("QUILLET_REAL_KEYRING");
        if (flag == nullptr || std::string_view(flag) != "1")
            GTEST_SKIP() << "needs a Secret Service (ctest entry test_host_secret_service)";
        TestHost::SetUp();
    }

    std::optional<std::string> stored_key(EndpointProvider provider) {
        auto keyring = platform::make_secret_service_keyring();
        auto read = read_ai_key(*keyring, provider);
        EXPECT_TRUE(read) << read.error();
        return read.value_or(std::nullopt);
    }
};

class TestHostOnTheSecretService : public TestHostBesideASecretService {
protected:
    bool use_secret_service() const override { return true; }
};

TEST_F(TestHostOnTheSecretService, SavesKeysInTheSecretService) {
    EXPECT_EQ(post("/__ipc/save_ai_key", R"({"provider":"groq","key":"sk-host-groq"})").body,
              R"({"ok":true,"value":null})");
    EXPECT_EQ(stored_key(EndpointProvider::Groq), "sk-host-groq");
}

TEST_F(TestHostBesideASecretService, KeepsKeysInMemoryWithoutTheSwitch) {
    EXPECT_EQ(post("/__ipc/save_ai_key", R"({"provider":"mistral","key":"sk-host-mistral"})").body,
              R"({"ok":true,"value":null})");
    EXPECT_EQ(stored_key(EndpointProvider::Mistral), std::nullopt);
}

}  // namespace
}  // namespace quillet::testing

namespace quillet::testing {
namespace {

uint16_t free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(TestHostPort, ListensOnTheRequestedPortAndRefusesABadOne) {
    TempDir root;
    const std::string host = build_dir() + "/quillet-test-host";
    auto environment = child_environment({{"QUILLET_DATA_DIR", root / "data"}});
    uint16_t port = free_loopback_port();
    {
        RunningProcess running(host, {"--port", std::to_string(port)}, environment);
        std::optional<std::string> line = running.first_line();
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->starts_with(
            "quillet-test-host listening on http://127.0.0.1:" + std::to_string(port) + "/ token "))
            << *line;
        // A second host cannot take the same port: start-up stops like any start-up failure.
        ProcessOutcome second = run_process(host, {"--port", std::to_string(port)}, environment);
        EXPECT_EQ(second.exit_status, 1);
        EXPECT_TRUE(second.err.starts_with(
            "Quillet could not start: Cannot listen on 127.0.0.1:" + std::to_string(port) + ": "))
            << second.err;
        EXPECT_EQ(second.out, "");
    }
    ProcessOutcome bad = run_process(host, {"--port", "70000"}, environment);
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.err, "quillet-test-host: --port needs a number from 0 to 65535\n");
}

}  // namespace
}  // namespace quillet::testing

namespace quillet::testing {
namespace {

using Json = nlohmann::json;

// The host's assistant answering through the loopback fake endpoint of this test process: the
// library, the endpoint settings and the access mode are set through the host's own commands.
class TestHostWithAnEndpoint : public TestHost {
protected:
    void SetUp() override {
        TestHost::SetUp();
        ASSERT_TRUE(m_endpoint.listening());
    }

    Json value(const std::string& command, const Json& arguments) {
        HttpResult result = post("/__ipc/" + command, arguments.dump());
        Json reply = Json::parse(result.body, nullptr, false);
        EXPECT_TRUE(reply.is_object() && reply["ok"] == true) << command << ": " << result.body;
        return reply.is_object() ? reply["value"] : Json();
    }

    // Adds a source of one project, Alpha, holding `files`; points the local endpoint at the
    // fake and returns the project's id.
    std::string add_project(const std::map<std::string, std::string>& files) {
        std::filesystem::path library = std::filesystem::canonical(m_root.path()) / "Projects";
        m_project_folder = library / "Alpha";
        for (const auto& [path, content] : files) {
            std::filesystem::create_directories((m_project_folder / path).parent_path());
            write_text_file(m_project_folder / path, content);
        }
        Json snapshot = value("add_source", {{"path", library.string()}});
        if (snapshot["projects"].size() != 1)
            return "";
        value(
            "save_settings",
            {{"settings", with_local_endpoint(snapshot["settings"], m_endpoint.origin() + "/v1")}});
        return snapshot["projects"][0]["id"];
    }

    FakeOpenAi m_endpoint;
    std::filesystem::path m_project_folder;
};

// A completion whose message carries `text` and one native write_project_file call per write.
FakeReply reply_with_writes(const std::string& text,
                            const std::vector<std::pair<std::string, std::string>>& writes) {
    Json calls = Json::array();
    for (const auto& [path, content] : writes) {
        calls.push_back({{"id", "call-" + std::to_string(calls.size())},
                         {"type", "function"},
                         {"function",
                          {{"name", "write_project_file"},
                           {"arguments", Json{{"path", path}, {"content", content}}.dump()}}}});
    }
    return {{"json",
             {{"choices",
               {{{"index", 0},
                 {"message", {{"role", "assistant"}, {"content", text}, {"tool_calls", calls}}},
                 {"finish_reason", "tool_calls"}}}}}}};
}

TEST_F(TestHostWithAnEndpoint, AWriteProjectAppliesAnOrdinaryWriteOfTheReplyAtOnce) {
    std::string project = add_project({{"Docs/brief.md", "The launch moves to May.\n"}});
    ASSERT_FALSE(project.empty());
    EXPECT_EQ(value("set_assistant_access", {{"projectId", project}, {"mode", "write"}}),
              (Json{{"mode", "write"}}));
    Json prepared =
        value("prepare_assistant_sources", {{"projectId", project}, {"paths", {"Docs/brief.md"}}});
    ASSERT_EQ(prepared["status"], "ready") << prepared;
    std::string source = prepared["sources"][0]["id"];
    std::string chat = value("create_chat", {{"projectId", project}})["id"];

    // An ordinary file is written at once; a credential in the content still waits for the user.
    const std::string summary = "# Summary\n\nThe launch is in May.\n";
    m_endpoint.queue({reply_with_writes(
        "Summary written.",
        {{"Docs/summary.md", summary}, {"Docs/keys.md", "token AKIAABCDEFGHIJKLMNOP\n"}})});
    EventStream events(m_port, "/__ipc/events?token=" + m_token);
    ASSERT_TRUE(events.read_until(": connected\n\n"));
    Json sent = value("send_chat_message", {{"chatId", chat},
                                            {"projectId", project},
                                            {"prompt", "Summarise the brief."},
                                            {"includeOverview", false},
                                            {"sourceIds", {source}},
                                            {"scopeProjectIds", Json::array()}});
    ASSERT_EQ(sent["messages"].size(), 2u) << sent;
    EXPECT_EQ(sent["messages"][1]["status"], "pending");
    // The send announces the chat once, the finished turn a second time.
    const std::string changed = "event: assistant-changed\ndata: {\"projectId\":\"" + project +
                                "\",\"chatId\":\"" + chat + "\"}\n\n";
    ASSERT_TRUE(events.read_until_seen(changed, 2, 120000));

    // The prepared source went out with the one request, beside the write tool.
    std::vector<FakeRequest> requests = m_endpoint.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("The launch moves to May."), std::string::npos);
    EXPECT_NE(requests[0].body.find("\"write_project_file\""), std::string::npos);

    EXPECT_EQ(read_text_file(m_project_folder / "Docs/summary.md"), summary);
    EXPECT_FALSE(std::filesystem::exists(m_project_folder / "Docs/keys.md"));

    Json view = value("get_chat", {{"chatId", chat}, {"projectId", project}});
    ASSERT_EQ(view["messages"].size(), 2u) << view;
    EXPECT_EQ(view["messages"][0]["sources"],
              (Json::array({{{"path", "Docs/brief.md"}, {"directory", false}, {"fileCount", 1}}})));
    const Json& answer = view["messages"][1];
    EXPECT_EQ(answer["status"], "complete");
    EXPECT_EQ(answer["content"], "Summary written.");
    ASSERT_EQ(answer["actions"].size(), 2u) << answer;
    struct Expected {
        std::string path;
        std::string status;
        std::string reason;
    };
    const Expected expected[] = {
        {"Docs/summary.md", "applied",
         "Allow write access permits changes to ordinary project files."},
        {"Docs/keys.md", "pending",
         "Possible credentials in this file require approval for this exact change."},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Json& action = answer["actions"][i];
        EXPECT_EQ(action["path"], expected[i].path);
        EXPECT_EQ(action["status"], expected[i].status) << action;
        EXPECT_EQ(action["reason"], expected[i].reason);
        EXPECT_EQ(action["messageId"], answer["id"]);
        EXPECT_EQ(action["beforeContent"], nullptr);
    }
}

// The host on the real Secret Service keyring code in a session without a bus, as on a minimal
// desktop: a local endpoint that needs no key still answers, and nothing claims a key exists.
class TestHostWithoutAKeyring : public TestHostWithAnEndpoint {
protected:
    std::map<std::string, std::string> host_environment() const override {
        return {{"QUILLET_TEST_KEYRING", "secret-service"},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_root / "no-bus")},
                {"XDG_RUNTIME_DIR", m_root.path()}};
    }
};

TEST_F(TestHostWithoutAKeyring, SendsAProjectChatWithoutAKey) {
    std::string project = add_project({{"notes.md", "Plain notes.\n"}});
    ASSERT_FALSE(project.empty());
    std::string chat = value("create_chat", {{"projectId", project}})["id"];
    m_endpoint.queue({{{"json",
                        {{"choices",
                          {{{"index", 0},
                            {"message", {{"role", "assistant"}, {"content", "Answered."}}},
                            {"finish_reason", "stop"}}}}}}}});
    EventStream events(m_port, "/__ipc/events?token=" + m_token);
    ASSERT_TRUE(events.read_until(": connected\n\n"));
    value("send_chat_message", {{"chatId", chat},
                                {"projectId", project},
                                {"prompt", "What is in the notes?"},
                                {"includeOverview", false},
                                {"sourceIds", Json::array()},
                                {"scopeProjectIds", Json::array()}});
    const std::string changed = "event: assistant-changed\ndata: {\"projectId\":\"" + project +
                                "\",\"chatId\":\"" + chat + "\"}\n\n";
    ASSERT_TRUE(events.read_until_seen(changed, 2, 120000));

    std::vector<FakeRequest> requests = m_endpoint.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& [name, header_value] : requests[0].headers)
        EXPECT_NE(strcasecmp(name.c_str(), "authorization"), 0) << header_value;
    Json view = value("get_chat", {{"chatId", chat}, {"projectId", project}});
    ASSERT_EQ(view["messages"].size(), 2u) << view;
    EXPECT_EQ(view["messages"][1]["status"], "complete") << view;
    EXPECT_EQ(view["messages"][1]["content"], "Answered.");

    Json snapshot = value("bootstrap", Json::object());
    for (const Json& entry : snapshot["settings"]["aiProviders"])
        EXPECT_EQ(entry["hasKey"], false) << entry;
    // Saving a key has nowhere to go, and says so.
    HttpResult saved = post("/__ipc/save_ai_key", R"({"provider":"local","key":"sk-nowhere"})");
    EXPECT_TRUE(saved.body.starts_with(
        R"({"ok":false,"error":"Cannot access the system keyring: the Secret Service is not )"
        R"(available in this session ()"))
        << saved.body;
}

}  // namespace
}  // namespace quillet::testing
