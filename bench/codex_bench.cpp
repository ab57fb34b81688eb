// Codex app-server lines read per second: notifications of a typical size read through
// codex_next_message (line framing, the 2 MiB ceiling, JSON parsing, request refusal checks)
// beside the same bytes split at line feeds and parsed by a plain loop in the same run. The
// ratio is the cost of the client's own work over parsing alone. Prints one figure per line.
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/codex_client.h"
#include "bench_support.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The server's output already in memory, so the figure is the client's and not the pipe's.
class MemoryChannel : public CodexChannel {
public:
    explicit MemoryChannel(const std::string& output) : m_output(output) {}

    asio::awaitable<Result<std::string>> read_line(size_t limit) override {
        size_t end = m_output.find('\n', m_position);
        end = end == std::string::npos ? m_output.size() : end + 1;
        end = std::min(end, m_position + limit);
        std::string line(m_output.substr(m_position, end - m_position));
        m_position = end;
        co_return line;
    }
    asio::awaitable<Result<void>> write_all(std::string) override { co_return Result<void>(); }
    void close_input() override {}

private:
    const std::string& m_output;
    size_t m_position = 0;
};

std::string notifications(size_t count) {
    std::string output;
    for (size_t i = 0; i < count; ++i) {
        output += R"({"method":"item/agentMessage/delta","params":{"threadId":"t-1","turnId":"u-)" +
                  std::to_string(i) +
                  R"(","itemId":"i-1","delta":"A sentence of a reply as it streams in, with )"
                  R"(\"quotes\" and unicode \u00e9."}})"
                  "\n";
    }
    return output;
}

asio::awaitable<size_t> read_all(const std::string& output, size_t count) {
    CodexConnection connection{std::make_unique<MemoryChannel>(output), 0};
    size_t read = 0;
    for (size_t i = 0; i < count; ++i) {
        auto reading = codex_next_message(connection);
        Result<json::JsonValue> message = co_await std::move(reading);
        if (!message)
            fail_with(message.error());
        ++read;
    }
    co_return read;
}

size_t plain_loop(std::string_view output) {
    size_t read = 0;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        Result<json::JsonValue> value = json::parse_json(output.substr(start, end + 1 - start));
        if (!value)
            fail_with(value.error());
        ++read;
        start = end + 1;
    }
    return read;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    using namespace quillet::bench;
    size_t lines = 100'000;
    int repeats = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view option = argv[i];
        if (option == "--lines")
            lines = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--repeats")
            repeats = std::atoi(argv[i + 1]);
        else
            fail_with("unknown option " + std::string(option));
    }
    const std::string output = notifications(lines);
    std::vector<double> client;
    std::vector<double> plain;
    asio::thread_pool pool(1);
    for (int r = 0; r < repeats; ++r) {
        Clock::time_point start = Clock::now();
        size_t read = asio::co_spawn(pool, read_all(output, lines), asio::use_future).get();
        client.push_back(static_cast<double>(read) / seconds_since(start));
        start = Clock::now();
        read = plain_loop(output);
        plain.push_back(static_cast<double>(read) / seconds_since(start));
    }
    const double client_rate = percentile(client, 0.5);
    const double plain_rate = percentile(plain, 0.5);
    std::printf("line bytes: %zu\n", output.size() / lines);
    std::printf("codex_next_message p50: %.0f lines/s\n", client_rate);
    std::printf("split and parse p50: %.0f lines/s\n", plain_rate);
    std::printf("ratio (plain / client): %.2f\n", plain_rate / client_rate);
    return 0;
}
