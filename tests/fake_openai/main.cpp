// quillet-fake-openai [--port N] [--tls CERT KEY]: the fake endpoint as a program for browser
// journeys, benchmarks and manual checks. Prints its address once listening; ends on SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_openai/fake_openai.h"

int main(int argc, char** argv) {
    uint16_t port = 0;
    std::optional<quillet::testing::FakeTls> tls;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (argument == "--tls" && i + 2 < argc) {
            tls = quillet::testing::FakeTls{argv[i + 1], argv[i + 2]};
            i += 2;
        } else {
            std::fprintf(stderr, "usage: quillet-fake-openai [--port N] [--tls CERT KEY]\n");
            return 2;
        }
    }
    // The signals are taken synchronously below, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    quillet::testing::FakeOpenAi fake(port, tls);
    if (!fake.listening()) {
        std::fprintf(stderr, "quillet-fake-openai: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("quillet-fake-openai listening on %s/\n", fake.origin().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
