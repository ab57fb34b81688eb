// A lock for asynchronous tasks: a waiter suspends its coroutine instead of blocking a thread,
// waiters are served in arrival order, and a waiter whose task is cancelled leaves the queue.
// Used where one operation at a time may use an outside resource (one agent process per agent).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <mutex>

#include "base/result.h"

namespace quillet {

class AsyncLock;

// Holds an AsyncLock; releasing (or destroying) hands it to the next waiter. Movable.
class AsyncLockGuard {
public:
    AsyncLockGuard() = default;
    explicit AsyncLockGuard(std::shared_ptr<AsyncLock> lock) : m_lock(std::move(lock)) {}
    AsyncLockGuard(AsyncLockGuard&& other) noexcept = default;
    AsyncLockGuard& operator=(AsyncLockGuard&& other) noexcept;
    AsyncLockGuard(const AsyncLockGuard&) = delete;
    AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
    ~AsyncLockGuard() { release(); }

    bool holds() const { return m_lock != nullptr; }
    void release();

private:
    std::shared_ptr<AsyncLock> m_lock;
};

// Create with std::make_shared. Thread-safe; the waiter's executor must be a strand or a
// single-threaded context (its wake-up timer lives there).
class AsyncLock : public std::enable_shared_from_this<AsyncLock> {
public:
    // Waits until the lock is free and takes it. Fails with "The background task could not
    // complete: the task was aborted" when the waiting task is cancelled first; it then holds
    // nothing and is no longer queued.
    asio::awaitable<Result<AsyncLockGuard>> acquire();

    // True while someone holds the lock. For tests and diagnostics.
    bool held() const;
    // How many tasks are waiting. For tests and diagnostics.
    size_t waiting() const;

private:
    friend class AsyncLockGuard;
    struct Waiter {
        explicit Waiter(asio::any_io_executor executor)
            : timer(executor, asio::steady_timer::time_point::max()) {}
        asio::steady_timer timer;  // touched only on the waiter's executor
        bool granted = false;      // guarded by AsyncLock::m_mutex
    };
    void release();

    mutable std::mutex m_mutex;
    bool m_held = false;                          // guarded by m_mutex
    std::deque<std::shared_ptr<Waiter>> m_queue;  // guarded by m_mutex
};

}  // namespace quillet
