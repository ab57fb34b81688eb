// The test host as a process on a real loopback port: its refusals, a command round trip with a
// scripted dialog, the log of the fakes, and events on the stream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <regex>

#include "app/assets.h"
#include "app/child_process.h"
#include "app/temp_dir.h"
#include "test_host/http_client.h"

namespace quillet::testing {
namespace {

class TestHost : public ::testing::Test {
protected:
    void SetUp() override {
        m_host = std::make_unique<RunningProcess>(
            std::string(QUILLET_BINARY_DIR) + "/quillet-test-host", std::vector<std::string>{},
            child_environment({{"QUILLET_DATA_DIR", m_root / "data"}}));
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

TEST_F(TestHost, EndsCleanlyOnSigterm) {
    EXPECT_EQ(m_host->terminate(), 0);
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
    const std::string host = std::string(QUILLET_BINARY_DIR) + "/quillet-test-host";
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
