#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace testsupport {

// Holds every open, or every read, of one file in the kernel until the test
// lets it go, so that a test can change what the file's path names, change
// the file itself, or close a window, while the opener waits in open() on
// the file its path named, or the reader in read() on a file it has open.
// Only this process's calls are held; another program's go on at once. It
// stands on the file system's permission events, which only a process with
// CAP_SYS_ADMIN may ask for; held() is false where they cannot be had. One
// thread at a time uses it, and never the thread it holds.
class FileGate {
public:
    enum class Hold { Opens, Reads };

    explicit FileGate(const std::filesystem::path& path, Hold hold = Hold::Opens);
    // Lets every open or read go, held or still to come.
    ~FileGate();
    FileGate(const FileGate&) = delete;
    FileGate& operator=(const FileGate&) = delete;

    bool held() const { return group_ >= 0; }

    // Whether an open or read of the file is held now, waiting up to
    // `seconds` for one to come.
    bool waitForHold(double seconds = 10.0);
    // Lets the one that is held go on; the next one is held again.
    void allow();
    // Fails the one that is held, as a medium with a bad sector fails a
    // read: the call returns an error (EPERM). The next one is held again.
    void deny();
    // Lets the one that is held, and every one after it, go on.
    void release();

    // Runs `work` on another thread while answering each call held: the one
    // of index i (0 for the first held while `work` runs) goes on when
    // `allowed(i)`, and fails otherwise (deny()). It returns once `work` has
    // ended, with what `work` returned; `calls` (when given) receives the
    // number of calls held meanwhile. Where nothing is held (held() false),
    // `work` just runs.
    // Should `allowed` throw (a failed assertion, say), every call is let go
    // first, so that `work` can end and the test fails rather than hangs.
    template <typename Work>
    auto answerWhile(const std::function<bool(int)>& allowed, Work work, int* calls = nullptr) -> decltype(work()) {
        auto done = std::async(std::launch::async, std::move(work));
        int count = 0;
        try {
            while (held() && done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (waitForHold(0.02)) {
                    if (allowed(count++)) {
                        allow();
                    } else {
                        deny();
                    }
                }
            }
        } catch (...) {
            release();
            throw;
        }
        if (calls != nullptr) {
            *calls = count;
        }
        return done.get();
    }

private:
    // Lets the call of one event go on, or fails it.
    void respond(int eventFd, bool allowed = true);

    int group_ = -1;
    int pending_ = -1; // the held call's file, as its event gave it
};

} // namespace testsupport
