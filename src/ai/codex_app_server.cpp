// Starting and stopping the Codex app server. See codex_app_server.h.
#include "ai/codex_app_server.h"

#include <optional>
#include <utility>

namespace quillet {

// The child and what wakes a blocking call on it. Shared by the server and every blocking step
// in flight, so a step never outlives the process it works on; the last owner kills the group.
struct CodexChild {
    explicit CodexChild(ChildProcess started, std::shared_ptr<ProcessCancel> waker)
        : process(std::move(started)), cancel(std::move(waker)) {}
    ChildProcess process;
    std::shared_ptr<ProcessCancel> cancel;
};

namespace {

constexpr std::string_view RUN_FAILED = "Could not run the provider CLI: ";

// The child's pipes as a CodexChannel: each read and write is one blocking step.
class ProcessChannel : public CodexChannel {
public:
    ProcessChannel(std::shared_ptr<CodexChild> child, BlockingRunner run)
        : m_child(std::move(child)), m_run(std::move(run)) {}

    // A read or write still waiting on the blocking pool ends at once; the child itself dies
    // with its last owner.
    ~ProcessChannel() override { m_child->cancel->cancel(); }

    asio::awaitable<Result<std::string>> read_line(size_t limit) override {
        auto outcome = std::make_shared<std::optional<Result<LineRead>>>();
        std::function<void()> step = [child = m_child, outcome, limit] {
            outcome->emplace(child->process.read_line(limit, std::nullopt, child->cancel.get()));
        };
        auto running = m_run(std::move(step));
        Result<void> ran = co_await std::move(running);
        if (!ran)
            co_return fail(std::move(ran).error());
        Result<LineRead> read = std::move(**outcome);
        if (!read)
            co_return fail(std::move(read).error());
        if (read->end == LineEnd::Cancelled || read->end == LineEnd::TimedOut)
            co_return fail(std::string("the read was cancelled"));
        co_return std::move(read->bytes);
    }

    asio::awaitable<Result<void>> write_all(std::string bytes) override {
        auto outcome = std::make_shared<std::optional<Result<void>>>();
        std::function<void()> step = [child = m_child, outcome, bytes = std::move(bytes)] {
            outcome->emplace(child->process.write(bytes, std::nullopt, child->cancel.get()));
        };
        auto running = m_run(std::move(step));
        Result<void> ran = co_await std::move(running);
        if (!ran)
            co_return fail(std::move(ran).error());
        co_return std::move(**outcome);
    }

    void close_input() override { m_child->process.close_input(); }

private:
    std::shared_ptr<CodexChild> m_child;
    BlockingRunner m_run;
};

}  // namespace

const std::vector<std::string>& codex_app_server_arguments() {
    static const std::vector<std::string> arguments = {
        "app-server",
        "--listen",
        "stdio://",
        "-c",
        "cli_auth_credentials_store=\"keyring\"",
        "-c",
        "model_provider=\"openai\"",
        "-c",
        "web_search=\"disabled\"",
        "-c",
        "features.shell_tool=false",
        "-c",
        "features.shell_snapshot=false",
        "-c",
        "features.hooks=false",
        "-c",
        "features.apps=false",
        "-c",
        "features.multi_agent=false",
        "-c",
        "features.remote_plugin=false",
    };
    return arguments;
}

CodexAppServer::~CodexAppServer() {
    if (child)
        child->cancel->cancel();
}

asio::awaitable<Result<CodexAppServer>> start_codex_app_server(ProcessCommand command,
                                                               BlockingRunner run) {
    const std::vector<std::string>& extra = codex_app_server_arguments();
    command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
    Result<std::shared_ptr<ProcessCancel>> cancel = ProcessCancel::create();
    if (!cancel)
        co_return fail(std::string(RUN_FAILED) + cancel.error());
    // Starting is a fork and an exec: quick enough for the task's own thread.
    Result<ChildProcess> started =
        ChildProcess::spawn(command, ChildStream::Pipe, ChildStream::Pipe);
    if (!started)
        co_return fail(std::string(RUN_FAILED) + started.error());
    CodexAppServer server;
    server.child = std::make_shared<CodexChild>(std::move(*started), std::move(*cancel));
    server.connection.channel = std::make_unique<ProcessChannel>(server.child, std::move(run));
    auto greeting = codex_handshake(server.connection);
    Result<void> greeted = co_await std::move(greeting);
    if (!greeted)
        co_return fail(std::move(greeted).error());
    co_return std::move(server);
}

asio::awaitable<void> stop_codex_app_server(CodexAppServer server, BlockingRunner run,
                                            std::chrono::milliseconds grace) {
    if (!server.child)
        co_return;
    server.connection.channel->close_input();
    std::function<void()> step = [child = server.child, grace] {
        Result<std::optional<int>> exited =
            child->process.wait_exit(std::chrono::steady_clock::now() + grace);
        (void)exited;  // an exit, a time-out and a failure all end in the kill below
        child->process.kill();
    };
    auto running = run(std::move(step));
    Result<void> ran = co_await std::move(running);
    (void)ran;  // stopping never fails; a step that could not run leaves the kill to the drop
}

}  // namespace quillet
