#include "tests/support/FileGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace testsupport {

FileGate::FileGate(const std::filesystem::path& path, Hold hold) {
    group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (group_ < 0) {
        return;
    }
    // A kernel built without permission events refuses the mark.
    const std::uint64_t event = hold == Hold::Opens ? FAN_OPEN_PERM : FAN_ACCESS_PERM;
    if (::fanotify_mark(group_, FAN_MARK_ADD, event, AT_FDCWD, path.c_str()) != 0) {
        ::close(group_);
        group_ = -1;
    }
}

FileGate::~FileGate() { release(); }

bool FileGate::waitForHold(double seconds) {
    if (pending_ >= 0) {
        return true;
    }
    if (group_ < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{group_, POLLIN, 0};
        int polled;
        do {
            polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        } while (polled < 0 && errno == EINTR);
        if (polled <= 0) {
            return false;
        }
        // Without extra records asked for, each event is the bare metadata.
        fanotify_event_metadata event{};
        if (::read(group_, &event, sizeof event) != static_cast<ssize_t>(sizeof event) || event.fd < 0) {
            return false;
        }
        // Only this process's calls are held: another program's, a desktop
        // indexer's say, goes on at once.
        if (event.pid == ::getpid()) {
            pending_ = event.fd;
            return true;
        }
        respond(event.fd);
    }
}

void FileGate::respond(int eventFd, bool allowed) {
    const fanotify_response response{eventFd, static_cast<std::uint32_t>(allowed ? FAN_ALLOW : FAN_DENY)};
    if (::write(group_, &response, sizeof response) != static_cast<ssize_t>(sizeof response)) {
        // The call waits on until release() closes the group.
    }
    ::close(eventFd);
}

void FileGate::allow() {
    if (pending_ < 0) {
        return;
    }
    respond(pending_);
    pending_ = -1;
}

void FileGate::deny() {
    if (pending_ < 0) {
        return;
    }
    respond(pending_, false);
    pending_ = -1;
}

void FileGate::release() {
    allow();
    // The kernel lets every call that still waits on a closed group go.
    if (group_ >= 0) {
        ::close(group_);
        group_ = -1;
    }
}

} // namespace testsupport
