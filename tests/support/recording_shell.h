// A shell that records every event it is asked to emit, as "<name> <payload JSON>", for tests
// that check which events a command or worker sends and in which order. Thread-safe: commands
// emit from the blocking pool while the test reads.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/shell.h"

namespace quillet::testing {

class RecordingShell : public runtime::ShellApp {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(event) + " " + payload_json);
        m_changed.notify_all();
    }
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    runtime::Dialogs& dialogs() override { std::abort(); }

    // Every event so far, oldest first.
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Every event so far, which are forgotten.
    std::vector<std::string> taken() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

    // How many events of that name arrived.
    size_t count(std::string_view event) {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](auto& e) {
            return e.size() > event.size() && e.starts_with(event) && e[event.size()] == ' ';
        }));
    }

    // Waits (up to two minutes) until at least `count` events arrived; false when they did not.
    bool wait_for(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2),
                                  [&] { return m_events.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;  // Guarded by m_mutex.
};

}  // namespace quillet::testing
