// Peak memory of the web-view runtime's bootstrapper download: a loopback server sends a body of
// exactly the size limit, and one that never ends (stopped at the limit). Each download runs in a
// child process of its own; its peak resident size less that of a two-byte download is the
// download's own cost, which should stay within the limit plus one chunk of the HTTP client
// (16 KiB); 1 % is allowed for the noise of resident-size figures. Not a test: prints figures and
// PASS or FAIL, and exits with 1 only when a download did not end as it should.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_child.h"
#include "platform/runtime_setup/setup_worker.h"
#include "support/loopback_server.h"

namespace {

using namespace quillet;
using namespace quillet::platform;

constexpr size_t LIMIT = 10'485'760;
constexpr long CHUNK_KIB = 16;  // the largest piece libcurl hands over at once

bool download_expecting(const std::string& url, bool should_pass) {
    DownloadSettings settings;
    settings.url = url;
    settings.proxy = http::ProxyUse::Never;
    std::filesystem::path destination = std::filesystem::temp_directory_path() /
                                        ("quillet-setup-bench-" + std::to_string(::getpid()));
    asio::io_context loop(1);
    std::optional<Result<void>> result;
    asio::co_spawn(loop, download_webview2_bootstrapper(destination, settings),
                   [&](std::exception_ptr, Result<void> done) { result = std::move(done); });
    loop.run();
    std::filesystem::remove(destination);
    return result && result->has_value() == should_pass;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeats") == 0)
            repeats = std::atoi(argv[i + 1]);
    }
    // The server runs in a process of its own: the measured children are forked from this one,
    // which must have no other thread then.
    int port_pipe[2];
    if (::pipe(port_pipe) != 0)
        return 1;
    pid_t server_pid = ::fork();
    if (server_pid == 0) {
        ::close(port_pipe[0]);
        testing::LoopbackServer server(
            [](const testing::LoopbackRequest& request, testing::LoopbackReply& reply) {
                std::string path = request.path();
                if (path == "/small") {
                    reply.answer(200, "", "MZ");
                } else if (path == "/limit") {
                    reply.answer(200, "", "MZ" + std::string(LIMIT - 2, 'x'));
                } else {
                    // A body without a length that never ends; the client stops at the limit.
                    reply.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nMZ");
                    std::string piece(65'536, 'x');
                    while (reply.write(piece)) {
                    }
                }
            });
        std::string origin = server.origin();
        if (::write(port_pipe[1], origin.data(), origin.size()) !=
            static_cast<ssize_t>(origin.size()))
            ::_exit(1);
        ::close(port_pipe[1]);
        while (true)
            ::pause();
    }
    ::close(port_pipe[1]);
    char buffer[64] = {};
    ssize_t got = ::read(port_pipe[0], buffer, sizeof buffer - 1);
    ::close(port_pipe[0]);
    std::string origin(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    bench::Figure baseline =
        bench::in_child(repeats, [&] { return download_expecting(origin + "/small", true); });
    bench::Figure limit =
        bench::in_child(repeats, [&] { return download_expecting(origin + "/limit", true); });
    bench::Figure endless =
        bench::in_child(repeats, [&] { return download_expecting(origin + "/endless", false); });
    long bound_kib = static_cast<long>(LIMIT / 1024) + CHUNK_KIB;
    std::printf("two-byte download: peak %ld KiB (baseline)\n", baseline.peak_kib);
    bool behaved = baseline.ok;
    for (const auto& [name, figure] :
         {std::pair<const char*, bench::Figure>{"10 MiB body", limit}, {"endless body", endless}}) {
        long own = figure.peak_kib - baseline.peak_kib;
        bool within = figure.ok && own <= bound_kib + bound_kib / 100;
        behaved = behaved && figure.ok;
        std::printf(
            "%-13s best %8.1f ms, peak %ld KiB, own %ld KiB (limit plus one chunk: %ld KiB, "
            "1%% allowed for noise) %s\n",
            name, figure.best_ms, figure.peak_kib, own, bound_kib, within ? "PASS" : "FAIL");
    }
    ::kill(server_pid, SIGKILL);
    ::waitpid(server_pid, nullptr, 0);
    return behaved ? 0 : 1;
}
