// The queue of an AsyncLock: release hands the lock straight to the first waiter (it never becomes
// free in between, so no newcomer can overtake) and wakes it on its own executor.
#include "base/async_lock.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillet {

// Ownership travels as a guard: acquire returns one at once when the lock is free, or queues a
// Waiter and suspends until release grants it. The mutex covers the held flag, the queue and the
// grants, but is let go before the suspension. The waiter's timer is set to the maximum time
// point, so cancelling it is the wake-up.
AsyncLockGuard& AsyncLockGuard::operator=(AsyncLockGuard&& other) noexcept {
    if (this != &other) {
        release();
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

void AsyncLockGuard::release() {
    if (m_lock)
        std::exchange(m_lock, nullptr)->release();
}

asio::awaitable<Result<AsyncLockGuard>> AsyncLock::acquire() {
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_mutex);
        if (!m_held) {
            m_held = true;
            co_return AsyncLockGuard(shared_from_this());
        }
        waiter = std::make_shared<Waiter>(executor);
        m_queue.push_back(waiter);
    }
    asio::error_code ignored;
    // The cancelled wait ends with an error, which redirect_error stores instead of throwing it
    // out of the coroutine.
    co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    {
        std::lock_guard lock(m_mutex);
        // A grant and a task's cancellation both end the wait, so this flag decides; a grant that
        // came first must still yield a guard, or nobody would release the lock.
        if (waiter->granted)
            co_return AsyncLockGuard(shared_from_this());
        std::erase(m_queue, waiter);
    }
    co_return fail("The background task could not complete: the task was aborted");
}

void AsyncLock::release() {
    std::lock_guard lock(m_mutex);
    if (m_queue.empty()) {
        m_held = false;
        return;
    }
    std::shared_ptr<Waiter> next = m_queue.front();
    m_queue.pop_front();
    next->granted = true;
    asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
}

bool AsyncLock::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

size_t AsyncLock::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

}  // namespace quillet
