// The hand-over of window operations from workers to the GUI thread, and the
// count of worker threads.

#include "tests/ui_window/WindowTestSupport.h"

#include "ui/GuiHandOver.h"
#include "ui/WorkerThreads.h"

#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace uitest;

namespace {

using namespace std::chrono_literals;

TEST(GuiHandOver, WorkerOperationsRunOnTheGuiThreadInOrderWithResultsAndErrors) {
    GuiHandOver gui;
    std::vector<std::string> order; // touched on the GUI thread only
    std::vector<bool> onGuiThread;
    std::atomic<bool> finished{false};
    int sum = 0;
    std::string error;

    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            gui.post([&, i] {
                order.push_back("post " + std::to_string(i));
                onGuiThread.push_back(wxThread::IsMain());
            });
            sum += gui.call([&, i] {
                order.push_back("call " + std::to_string(i));
                onGuiThread.push_back(wxThread::IsMain());
                return i;
            });
        }
        try {
            gui.call([]() -> int { throw std::runtime_error("from the GUI thread"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        gui.post([&] {
            order.push_back("completion");
            finished = true;
        });
    });
    ASSERT_TRUE(settle([&] { return finished.load(); }));
    worker.join();

    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("post " + std::to_string(i));
        expected.push_back("call " + std::to_string(i));
    }
    expected.push_back("completion");
    EXPECT_EQ(order, expected);
    EXPECT_EQ(onGuiThread, std::vector<bool>(40, true));
    EXPECT_EQ(sum, 190);
    EXPECT_EQ(error, "from the GUI thread");
}

TEST(GuiHandOver, OnTheGuiThreadACallRunsAtOnce) {
    GuiHandOver gui;
    bool ran = false;
    EXPECT_EQ(gui.call([&] {
        ran = true;
        return 7;
    }),
              7);
    EXPECT_TRUE(ran);
    EXPECT_THROW(gui.call([] { throw std::logic_error("at once"); }), std::logic_error);
}

TEST(GuiHandOver, RefusalReleasesAWaitingWorkerAndDropsWhatIsQueued) {
    GuiHandOver gui;
    bool ran = false;
    std::promise<void> handedOver;
    std::future<std::string> outcome = std::async(std::launch::async, [&] {
        gui.post([&] { ran = true; });
        handedOver.set_value();
        try {
            gui.call([&] { ran = true; });
            return std::string("ran");
        } catch (const HandOverRefused&) {
        }
        // Once refused, nothing more is even queued.
        try {
            gui.call([&] { ran = true; });
            return std::string("ran later");
        } catch (const HandOverRefused&) {
            return std::string("refused");
        }
    });

    // The GUI thread refuses without ever running the queued operations, as
    // a window that must close at once does while its worker waits for it.
    handedOver.get_future().wait();
    std::this_thread::sleep_for(50ms);
    gui.refuse();
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "refused");
    settle([] { return false; }, 0.2);
    EXPECT_FALSE(ran);
}

TEST(GuiHandOver, AnOperationAlreadyBegunStillHandsItsResultBack) {
    // The window starts closing from inside a worker's operation (as from a
    // message box's own event loop): what the operation began is finished,
    // and the worker gets its result, not a refusal.
    GuiHandOver gui;
    std::future<int> outcome = std::async(std::launch::async, [&] {
        return gui.call([&] {
            gui.refuse();
            EXPECT_TRUE(gui.operationRunning());
            return 5;
        });
    });
    ASSERT_TRUE(settle([&] { return outcome.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(outcome.get(), 5);
    EXPECT_FALSE(gui.operationRunning());
}

TEST(WorkerThreads, WaitAllReturnsOnceEveryWorkerHasEnded) {
    WorkerThreads workers;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        workers.start([&ended, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30 * (i + 1)));
            ++ended;
        });
    }
    workers.waitAll();
    EXPECT_EQ(ended.load(), 3);
    workers.waitAll(); // nothing left to wait for
}

} // namespace
