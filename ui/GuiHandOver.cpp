/*
 * Carries window operations from worker threads to the GUI thread through the application's
 * deferred calls. One shared state, held by pointer in every deferred call, outlives the hand-over
 * object; its mutex guards the refusal flag and each pending operation's started and done marks,
 * and its condition variable wakes waiting workers.
 */
#include "ui/GuiHandOver.h"

#include <wx/app.h>
#include <wx/thread.h>

struct GuiHandOver::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool refused = false;
    int running = 0; // operations begun and not ended; GUI thread only
};

GuiHandOver::GuiHandOver() : shared_(std::make_shared<Shared>()) {}

GuiHandOver::~GuiHandOver() {
    refuse();
}

bool GuiHandOver::onGuiThread() {
    return wxThread::IsMain();
}

void GuiHandOver::runAndWait(std::function<void()> op, const std::shared_ptr<Pending>& pending) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->refused) {
        throw HandOverRefused{};
    }
    lock.unlock();

    // Capturing the shared pointer rather than this keeps the state alive for a call that runs
    // after the hand-over is destroyed.
    wxTheApp->CallAfter([shared = shared_, pending, op = std::move(op)] {
        {
            const std::lock_guard guard(shared->mutex);
            if (shared->refused) {
                return;
            }
            // Set under the lock: either refusal comes first and the operation never runs, or it
            // comes later and the worker waits for done.
            pending->started = true;
        }
        ++shared->running;
        op();
        --shared->running;
        {
            const std::lock_guard guard(shared->mutex);
            pending->done = true;
        }
        shared->changed.notify_all();
    });

    // An operation the GUI thread has begun is waited for even when the
    // window starts closing meanwhile: it refers to this worker's stack.
    lock.lock();
    shared_->changed.wait(lock, [&] { return pending->done || (shared_->refused && !pending->started); });
    // Reached unfinished only when refusal came before the GUI thread began the operation.
    if (!pending->done) {
        throw HandOverRefused{};
    }
}

void GuiHandOver::post(std::function<void()> op) {
    wxTheApp->CallAfter([shared = shared_, op = std::move(op)] {
        {
            const std::lock_guard guard(shared->mutex);
            if (shared->refused) {
                return;
            }
        }
        op();
    });
}

bool GuiHandOver::operationRunning() const {
    return shared_->running > 0;
}

void GuiHandOver::refuse() {
    {
        const std::lock_guard guard(shared_->mutex);
        shared_->refused = true;
    }
    shared_->changed.notify_all();
}
