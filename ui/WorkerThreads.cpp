/*
 * Counts detached threads in a shared counter; each thread counts itself out and notifies after
 * its body, and waitAll blocks until none remain.
 */
#include "ui/WorkerThreads.h"

#include <thread>

WorkerThreads::WorkerThreads() : count_(std::make_shared<Count>()) {}

void WorkerThreads::start(std::function<void()> body) {
    {
        const std::lock_guard guard(count_->mutex);
        ++count_->running;
    }
    try {
        std::thread([count = count_, body = std::move(body)]() mutable {
            body();
            // Drops the body's captures before counting out, so none of them outlive waitAll's
            // return.
            body = nullptr;
            const std::lock_guard guard(count->mutex);
            --count->running;
            count->ended.notify_all();
        }).detach();
    } catch (...) {
        const std::lock_guard guard(count_->mutex);
        --count_->running;
        throw;
    }
}

void WorkerThreads::waitAll() {
    std::unique_lock lock(count_->mutex);
    count_->ended.wait(lock, [&] { return count_->running == 0; });
}
