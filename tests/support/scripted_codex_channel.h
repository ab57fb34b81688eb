// A Codex app server whose whole output is written in advance, for tests of the line protocol
// and of what is built on it; what the client writes is recorded.
#pragma once

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <optional>
#include <string>

#include "ai/codex_client.h"

namespace quillet::testing {

// A server whose whole output is known in advance; what the client writes is recorded.
class ScriptedChannel : public CodexChannel {
public:
    explicit ScriptedChannel(std::string output, std::optional<std::string> read_error = {},
                             std::optional<std::string> write_error = {})
        : m_output(std::move(output)),
          m_read_error(std::move(read_error)),
          m_write_error(std::move(write_error)) {}

    asio::awaitable<Result<std::string>> read_line(size_t limit) override {
        if (m_position == m_output.size() && m_read_error)
            co_return fail(*m_read_error);
        size_t end = m_output.find('\n', m_position);
        end = end == std::string::npos ? m_output.size() : end + 1;
        end = std::min(end, m_position + limit);
        std::string line = m_output.substr(m_position, end - m_position);
        m_position = end;
        co_return line;
    }

    asio::awaitable<Result<void>> write_all(std::string bytes) override {
        if (m_write_error)
            co_return fail(*m_write_error);
        written += bytes;
        co_return Result<void>();
    }

    void close_input() override { closed = true; }

    std::string written;
    bool closed = false;

private:
    std::string m_output;
    size_t m_position = 0;
    std::optional<std::string> m_read_error;
    std::optional<std::string> m_write_error;
};

// Runs a coroutine to its end on a one-thread pool that lives as long as the process, as the
// program's own worker pool does: a blocking step that a time limit abandoned still hands its
// late result to the executor of the coroutine that started it, after this call has returned.
template <typename T>
T run(asio::awaitable<T> task) {
    static asio::thread_pool* const pool = new asio::thread_pool(1);
    return asio::co_spawn(*pool, std::move(task), asio::use_future).get();
}

struct CodexFixture {
    explicit CodexFixture(std::string output, std::optional<std::string> read_error = {},
                          std::optional<std::string> write_error = {}) {
        auto owned = std::make_unique<ScriptedChannel>(std::move(output), std::move(read_error),
                                                       std::move(write_error));
        channel = owned.get();
        connection.channel = std::move(owned);
    }
    CodexConnection connection;
    ScriptedChannel* channel;
};

}  // namespace quillet::testing
