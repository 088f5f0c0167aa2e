#include "tests/support/OpenGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

OpenGate::OpenGate(const std::filesystem::path& path) {
    group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (group_ < 0) {
        return;
    }
    // A kernel built without permission events refuses the mark.
    if (::fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
        ::close(group_);
        group_ = -1;
    }
}

OpenGate::~OpenGate() { release(); }

bool OpenGate::waitForOpen(double seconds) {
    if (pending_ >= 0) {
        return true;
    }
    if (group_ < 0) {
        return false;
    }
    pollfd ready{group_, POLLIN, 0};
    int polled;
    do {
        polled = ::poll(&ready, 1, static_cast<int>(seconds * 1000));
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        return false;
    }
    // Without extra records asked for, each event is the bare metadata.
    fanotify_event_metadata event{};
    if (::read(group_, &event, sizeof event) != static_cast<ssize_t>(sizeof event) || event.fd < 0) {
        return false;
    }
    pending_ = event.fd;
    return true;
}

void OpenGate::allow() {
    if (pending_ < 0) {
        return;
    }
    const fanotify_response response{pending_, FAN_ALLOW};
    if (::write(group_, &response, sizeof response) != static_cast<ssize_t>(sizeof response)) {
        // The open waits on until release() closes the group.
    }
    ::close(pending_);
    pending_ = -1;
}

void OpenGate::release() {
    allow();
    // The kernel lets every open that still waits on a closed group go.
    if (group_ >= 0) {
        ::close(group_);
        group_ = -1;
    }
}

} // namespace testsupport
