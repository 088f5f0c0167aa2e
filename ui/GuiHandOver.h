#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Thrown to a worker whose window operation the GUI thread will not run
// because the window is closing. It is no standard exception, so that the
// flows' own handlers let it through to the worker's body, which then ends.
struct HandOverRefused {};

// The one way a worker reaches a window: it hands an operation to the GUI
// thread and, for `call`, waits until the GUI thread has run it.
//
// Every operation goes to one handler, the application object, whose
// deferred calls run in the order they were posted; so the operations of one
// worker run in the order it issued them, and a completion posted after them
// runs after the last. The GUI thread itself never waits for a worker: on the
// GUI thread `call` runs the operation at once.
class GuiHandOver {
public:
    GuiHandOver();
    ~GuiHandOver();

    GuiHandOver(const GuiHandOver&) = delete;
    GuiHandOver& operator=(const GuiHandOver&) = delete;

    // Runs `op` on the GUI thread, waits for it and returns its result; an
    // exception that `op` throws is thrown here again. Throws HandOverRefused
    // once the window is closing, also to a worker that is already waiting,
    // unless the GUI thread has already begun its operation: then the worker
    // gets that operation's result.
    template <class F>
    std::invoke_result_t<F&> call(F&& op);

    // Runs `op` on the GUI thread later, without waiting for it. Dropped
    // once the window is closing.
    void post(std::function<void()> op);

    // From now on no operation runs: waiting workers get HandOverRefused, and
    // posted operations are dropped. GUI thread only.
    void refuse();

    // Whether the GUI thread is inside a worker's operation now (in the
    // event loop of a message box it shows, say). GUI thread only.
    bool operationRunning() const;

private:
    struct Shared;
    struct Pending;

    // Hands `op` over and waits; `op` catches what it throws itself.
    void runAndWait(std::function<void()> op, const std::shared_ptr<Pending>& pending);
    static bool onGuiThread();

    std::shared_ptr<Shared> shared_;
};

// One handed-over operation: whether the GUI thread has begun it and ended
// it, and what it threw.
struct GuiHandOver::Pending {
    bool started = false;
    bool done = false;
    std::exception_ptr error;
};

template <class F>
std::invoke_result_t<F&> GuiHandOver::call(F&& op) {
    using Result = std::invoke_result_t<F&>;
    if (onGuiThread()) {
        return op();
    }
    auto pending = std::make_shared<Pending>();
    if constexpr (std::is_void_v<Result>) {
        runAndWait(
            [&op, pending] {
                try {
                    op();
                } catch (...) {
                    pending->error = std::current_exception();
                }
            },
            pending);
        if (pending->error) {
            std::rethrow_exception(pending->error);
        }
    } else {
        std::optional<Result> result;
        runAndWait(
            [&op, &result, pending] {
                try {
                    result.emplace(op());
                } catch (...) {
                    pending->error = std::current_exception();
                }
            },
            pending);
        if (pending->error) {
            std::rethrow_exception(pending->error);
        }
        return std::move(*result);
    }
}
