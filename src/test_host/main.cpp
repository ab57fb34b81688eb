// quillet-test-host: the back end and its command table behind a loopback HTTP server, for
// browser tests and command-level checks. Started with QUILLET_DATA_DIR set; prints
// "quillet-test-host listening on http://127.0.0.1:<port>/ token <token>" once start-up has
// succeeded and runs until SIGTERM or SIGINT. Start-up failures behave as in the desktop program.
// The keyring is the scripted in-memory one unless QUILLET_TEST_KEYRING=secret-service. The
// server's time and connection limits can be lowered for tests of the limits themselves.
// QUILLET_TEST_INDEX_DELAY_MS and QUILLET_TEST_INDEX_LOG slow every index pass down (a pause
// before each folder listing) and log its folder listings and commits, so that tests can end
// the host while a pass runs and see that the pass still ran to its end.
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ai/keyring.h"
#include "ai/memory_keyring.h"
#include "app/startup.h"
#include "base/clock.h"
#include "indexing/index_seams.h"
#include "platform/keyring/secret_service_keyring.h"
#include "runtime/runtime.h"
#include "test_host/host_app.h"
#include "test_host/http_server.h"

namespace quillet::test_host {
namespace {

std::string new_token() {
    unsigned char bytes[24];
    random_bytes(bytes, sizeof bytes);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(HEX[byte >> 4]);
        token.push_back(HEX[byte & 0xF]);
    }
    return token;
}

class TestHostShell : public app::Shell {
public:
    TestHostShell(uint16_t port, ServerLimits limits) : m_port(port), m_limits(limits) {}

    // The host needs no desktop runtime. It chooses its keyring here, before anything can use it:
    // keys live in memory for the host's life, so browser tests never reach the user's keyring,
    // unless QUILLET_TEST_KEYRING=secret-service asks for the session's Secret Service.
    bool ensure_runtime() override {
        const char* keyring = std::getenv("QUILLET_TEST_KEYRING");
        if (keyring != nullptr && std::string_view(keyring) == "secret-service")
            set_app_keyring(platform::make_secret_service_keyring());
        else
            set_app_keyring(std::make_shared<MemoryKeyring>());
        return true;
    }

    // The host serves no embedded front end yet, so there is nothing to build.
    Result<void> build_context() override { return {}; }

    Result<void> run(const app::ShellHooks& hooks) override {
        // The server's context and the host's fakes are never destroyed: command tasks on the
        // worker pool may still reply after a signal has stopped the server, and their replies
        // must land in a live (stopped) context rather than in freed memory.
        static asio::io_context* context = new asio::io_context(1);
        static std::shared_ptr<HostApp> host_app = std::make_shared<HostApp>(*context);
        runtime::AppHandle app_handle(host_app);
        std::shared_ptr<runtime::AppState> state = TRY(hooks.setup(app_handle));

        std::string token = new_token();
        static HttpServer* server =
            new HttpServer(*context, *host_app, commands::CommandEnvironment{state, app_handle},
                           hooks.dispatch, token, m_limits);
        uint16_t port = TRY(server->listen(m_port));

        asio::signal_set signals(*context, SIGTERM, SIGINT);
        signals.async_wait([](const asio::error_code&, int) { context->stop(); });

        std::printf("quillet-test-host listening on http://127.0.0.1:%u/ token %s\n",
                    static_cast<unsigned>(port), token.c_str());
        std::fflush(stdout);
        context->run();
        return {};
    }

private:
    uint16_t m_port;
    ServerLimits m_limits;
};

// The index hook of QUILLET_TEST_INDEX_DELAY_MS / QUILLET_TEST_INDEX_LOG, or nothing when
// neither is set.
std::optional<IndexCheckpointHook> slow_index_hook() {
    const char* delay = std::getenv("QUILLET_TEST_INDEX_DELAY_MS");
    const char* log = std::getenv("QUILLET_TEST_INDEX_LOG");
    if (delay == nullptr && log == nullptr)
        return std::nullopt;
    int milliseconds = delay == nullptr ? 0 : std::atoi(delay);
    std::string log_path = log == nullptr ? "" : log;
    return [milliseconds, log_path](IndexCheckpoint point, std::string_view) -> Result<void> {
        if (point != IndexCheckpoint::ListFolder && point != IndexCheckpoint::BeforeCommit)
            return {};
        bool listing = point == IndexCheckpoint::ListFolder;
        if (!log_path.empty()) {
            std::ofstream(log_path, std::ios::app) << (listing ? "list\n" : "commit\n");
        }
        if (listing)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return {};
    };
}

std::optional<uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// A whole number from 1 to 100,000,000, or nullopt.
std::optional<uint32_t> parse_positive(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 100'000'000)
        return std::nullopt;
    return value;
}

}  // namespace
}  // namespace quillet::test_host

int main(int argc, char** argv) {
    uint16_t port = 0;
    quillet::test_host::ServerLimits limits;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            auto parsed = quillet::test_host::parse_port(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "quillet-test-host: --port needs a number from 0 to 65535\n");
                return 2;
            }
            port = *parsed;
        } else if ((argument == "--head-time-ms" || argument == "--idle-time-ms" ||
                    argument == "--max-connections") &&
                   i + 1 < argc) {
            auto parsed = quillet::test_host::parse_positive(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "quillet-test-host: %s needs a number from 1 to 100000000\n",
                             argv[i - 1]);
                return 2;
            }
            if (argument == "--head-time-ms")
                limits.head_time = std::chrono::milliseconds(*parsed);
            else if (argument == "--idle-time-ms")
                limits.idle_time = std::chrono::milliseconds(*parsed);
            else
                limits.max_connections = *parsed;
        } else {
            std::fprintf(stderr,
                         "usage: quillet-test-host [--port N] [--head-time-ms N] "
                         "[--idle-time-ms N] [--max-connections N]\n");
            return 2;
        }
    }
    std::optional<quillet::ScopedIndexCheckpointHook> index_hook;
    if (auto hook = quillet::test_host::slow_index_hook())
        index_hook.emplace(std::move(*hook));
    quillet::test_host::TestHostShell shell(port, limits);
    int status = quillet::app::run(shell);
    // Command tasks and blocking steps end before the process tears down its libraries.
    quillet::runtime::Runtime::shared().shutdown();
    return status;
}
