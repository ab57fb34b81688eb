// A value behind its own PoisonMutex: the value can only be reached while the lock is held, and
// a holder that unwinds with an exception poisons the lock, because the value may have been left
// half-changed. Every later attempt then fails with "poisoned lock: another task failed inside".
#pragma once

#include <utility>

#include "base/poison_mutex.h"
#include "base/result.h"

namespace quillet {

template <typename T>
class Guarded {
public:
    // Exclusive access to the value while it lives. Movable, not copyable.
    class Access {
    public:
        Access(Access&&) noexcept = default;
        T& operator*() const { return *m_value; }
        T* operator->() const { return m_value; }

    private:
        friend class Guarded;
        Access(PoisonGuard guard, T& value) : m_guard(std::move(guard)), m_value(&value) {}
        PoisonGuard m_guard;
        T* m_value;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    // Waits for the lock. Fails with "poisoned lock: another task failed inside" when an earlier
    // holder unwound while holding it. Not re-entrant. Any thread.
    Result<Access> lock() {
        auto guard = TRY(m_mutex.lock());
        return Access(std::move(guard), m_value);
    }

    // True once a holder has unwound or marked the lock failed. Takes no lock.
    bool poisoned() const { return m_mutex.is_failed(); }

private:
    PoisonMutex m_mutex;
    T m_value{};  // guarded by m_mutex
};

}  // namespace quillet
