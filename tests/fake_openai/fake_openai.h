// A loopback stand-in for an OpenAI-compatible endpoint, shared by every AI test and benchmark.
// It serves queued replies in order (or by path), records every request it answers, and by
// default answers "models" and "chat/completions" like a tiny server. Control requests live
// under /__fake/: POST replies, GET requests, POST reset, POST models, POST release. Binds
// 127.0.0.1 only.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillet::testing {

struct FakeRequest {
    std::string method;
    std::string path;  // with the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// One queued reply (the JSON members of POST /__fake/replies, see fake_openai.cpp).
using FakeReply = nlohmann::json;

struct FakeTls {
    std::string certificate_file;
    std::string key_file;
};

class FakeOpenAi {
public:
    // Binds 127.0.0.1:`port` (0: a free port) and starts serving. Check listening() after.
    explicit FakeOpenAi(uint16_t port = 0, std::optional<FakeTls> tls = std::nullopt);
    ~FakeOpenAi();
    FakeOpenAi(const FakeOpenAi&) = delete;
    FakeOpenAi& operator=(const FakeOpenAi&) = delete;

    bool listening() const { return m_listener >= 0; }
    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https) without a final slash.
    std::string origin() const;

    // Appends replies to the queue; the same as POST /__fake/replies.
    void queue(std::vector<FakeReply> replies);
    // Answered requests so far, control requests excluded.
    std::vector<FakeRequest> requests() const;
    // Asked before the queue for every request, under the fake's lock; a reply ends the search.
    // In-process only.
    void set_reply_hook(std::function<std::optional<FakeReply>(const FakeRequest&)> hook);
    // Lets every reply marked "held" go on, those waiting now and those still to come, until the
    // next reset(); the same as POST /__fake/release.
    void release_held();
    // Empties the queue, the record and the model list (back to "fake-model"), and holds the
    // replies marked "held" again.
    void reset();

private:
    void accept_loop();
    void serve(int fd);
    void answer(void* stream, const FakeRequest& request);
    void pause(const nlohmann::json& reply, const char* key);

    int m_listener = -1;
    uint16_t m_port = 0;
    void* m_tls_context = nullptr;  // SSL_CTX*, null for plain HTTP
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_stop_signal;            // wakes waiting replies: stop, release
    std::vector<FakeReply> m_queue;                   // guarded
    std::vector<FakeRequest> m_requests;              // guarded
    std::vector<std::string> m_models{"fake-model"};  // guarded
    std::function<std::optional<FakeReply>(const FakeRequest&)> m_reply_hook;  // guarded
    std::set<int> m_open_connections;                                          // guarded
    std::vector<std::thread> m_connections;                                    // guarded
    bool m_held_released = false;                                              // guarded
};

}  // namespace quillet::testing
