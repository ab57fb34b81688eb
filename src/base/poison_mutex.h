// A mutual-exclusion lock that remembers a failure inside it. When a task ends abnormally while
// holding the lock (an exception unwinds through the guard, or the holder marks it), the lock is
// marked failed for the rest of the process and every later attempt to take it is refused, so
// no one works on state that a failed task may have left half-changed. This is the program's one
// poisoning mechanism: Guarded<T> (base/guarded.h) puts a value behind one of these locks.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace quillet {

// The sentence of every failed lock except the database lock, which has its own.
inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";

class PoisonMutex;

// Exclusive hold of a PoisonMutex; releases it on destruction. Movable, not copyable.
class PoisonGuard {
public:
    PoisonGuard(PoisonGuard&& other) noexcept
        : m_mutex(std::exchange(other.m_mutex, nullptr)),
          m_exceptions_at_entry(other.m_exceptions_at_entry) {}
    PoisonGuard& operator=(PoisonGuard&&) = delete;
    PoisonGuard(const PoisonGuard&) = delete;
    PoisonGuard& operator=(const PoisonGuard&) = delete;
    inline ~PoisonGuard();

    // Marks the lock failed: the holder found its guarded state inconsistent.
    inline void mark_failed();

private:
    friend class PoisonMutex;
    explicit PoisonGuard(PoisonMutex& mutex)
        : m_mutex(&mutex), m_exceptions_at_entry(std::uncaught_exceptions()) {}

    PoisonMutex* m_mutex;
    int m_exceptions_at_entry;
};

class PoisonMutex {
public:
    // A lock whose failure reads "poisoned lock: another task failed inside".
    PoisonMutex() : m_failed_text(POISONED_LOCK) {}
    // `failed_text` is the sentence every lock attempt returns once the lock is marked failed.
    explicit PoisonMutex(std::string failed_text) : m_failed_text(std::move(failed_text)) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits for the lock. Fails with the failed text (and holds nothing) when it is marked
    // failed. Not re-entrant: a holder that locks again deadlocks. Any thread.
    Result<PoisonGuard> lock() {
        m_mutex.lock();
        if (m_failed.load()) {
            m_mutex.unlock();
            return fail(m_failed_text);
        }
        return PoisonGuard(*this);
    }

    bool is_failed() const { return m_failed.load(); }

private:
    friend class PoisonGuard;
    std::mutex m_mutex;
    std::atomic<bool> m_failed{false};
    std::string m_failed_text;
};

PoisonGuard::~PoisonGuard() {
    if (m_mutex == nullptr)
        return;
    if (std::uncaught_exceptions() > m_exceptions_at_entry)
        m_mutex->m_failed.store(true);
    m_mutex->m_mutex.unlock();
}

void PoisonGuard::mark_failed() {
    if (m_mutex != nullptr)
        m_mutex->m_failed.store(true);
}

}  // namespace quillet
