#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The window's worker threads. Each runs detached, so nothing ever waits for
// one in the normal course; but the window must be able to outlive them all
// when it is destroyed, so this keeps count of those still running.
class WorkerThreads {
public:
    WorkerThreads();

    // Runs `body` on a new detached thread. `body` must not throw. Throws
    // what creating the thread throws (std::system_error), and then nothing
    // was started.
    void start(std::function<void()> body);

    // Blocks until every thread started here has ended.
    void waitAll();

private:
    struct Count {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    // Shared with the threads, so that a thread's last step, counting itself
    // out, never touches memory its owner has already released.
    std::shared_ptr<Count> count_;
};
