#pragma once

#include <filesystem>

namespace testsupport {

// Holds every open of one file in the kernel until the test lets it go, so
// that a test can change what the file's path names, or close a window,
// while the opener waits in open() on the file its path named. It stands on
// the file system's permission events, which only a process with
// CAP_SYS_ADMIN may ask for; held() is false where they cannot be had. One
// thread at a time uses it.
class OpenGate {
public:
    explicit OpenGate(const std::filesystem::path& path);
    // Lets every open go, held or still to come.
    ~OpenGate();
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool held() const { return group_ >= 0; }

    // Whether an open of the file is held now, waiting up to `seconds` for
    // one to come.
    bool waitForOpen(double seconds = 10.0);
    // Lets the open that is held go on; the next one is held again.
    void allow();
    // Lets the open that is held, and every one after it, go on.
    void release();

private:
    int group_ = -1;
    int pending_ = -1; // the held open's file, as its event gave it
};

} // namespace testsupport
