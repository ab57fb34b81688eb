// A value behind its own mutual-exclusion lock that remembers a failure inside: when code that
// holds the lock unwinds with an exception, the lock is marked poisoned and every later attempt
// to take it fails, because the value may have been left half-changed.
#pragma once

#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace quillet {

template <typename T>
class Guarded {
public:
    // Exclusive access to the value while it lives.
    class Access {
    public:
        Access(Access&&) noexcept = default;
        ~Access() {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_start)
                m_owner->m_poisoned = true;
        }
        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class Guarded;
        explicit Access(Guarded& owner)
            : m_owner(&owner),
              m_lock(owner.m_mutex),
              m_exceptions_at_start(std::uncaught_exceptions()) {}
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions_at_start;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    // Waits for the lock. Fails with "poisoned lock: another task failed inside" when an earlier
    // holder unwound while holding it. Any thread.
    Result<Access> lock() {
        Access access(*this);
        if (m_poisoned)
            return fail("poisoned lock: another task failed inside");
        return access;
    }

    // True once a holder has unwound. Takes the lock briefly.
    bool poisoned() {
        std::lock_guard guard(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    T m_value{};
    bool m_poisoned = false;  // guarded by m_mutex
};

}  // namespace quillet
