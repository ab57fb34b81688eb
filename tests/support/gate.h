// A gate that holds another thread at a chosen point (an endpoint reply, a hook) until the test
// opens it, so a test can act while that thread is known to wait there. Waiting for the gate to
// be reached is bounded; opening it twice is harmless.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillet::testing {

class Gate {
public:
    // Called by the held thread: counts the arrival, then waits until the gate is open.
    void pass() {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    // Waits (up to two minutes) until `arrivals` threads have reached the gate.
    bool reached(int arrivals = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2),
                                  [&] { return m_arrivals >= arrivals; });
    }
    // Lets every thread at the gate, and every later one, go on.
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrivals = 0;   // Guarded by m_mutex.
    bool m_open = false;  // Guarded by m_mutex.
};

// Opens a gate when it goes, so a failed assertion never leaves a thread held at it. Declare it
// after whatever waits for the held thread, so it goes first.
class OpenOnExit {
public:
    explicit OpenOnExit(Gate& gate) : m_gate(gate) {}
    ~OpenOnExit() { m_gate.open(); }
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;

private:
    Gate& m_gate;
};

}  // namespace quillet::testing
