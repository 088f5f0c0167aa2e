#include "platform/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

FileVersion versionOf(const struct stat& status) {
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

} // namespace

RegularFileReader::RegularFileReader(const fs::path& path) {
    // Opening a device can act on it (a tape rewinds, a watchdog starts), so
    // what the path names is looked at first.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        status_ = isMissing(errno) ? Status::Missing : Status::NotOpened;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        status_ = isMissing(errno) ? Status::Missing : Status::NotOpened;
        return;
    }
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    opened_ = versionOf(status);
    status_ = Status::Open;
}

RegularFileReader::~RegularFileReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<std::size_t> RegularFileReader::read(std::uint8_t* into, std::size_t size) {
    if (status_ != Status::Open) {
        return std::nullopt;
    }
    while (true) {
        const ssize_t got = ::read(fd_, into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<FileVersion> RegularFileReader::version() const {
    struct stat status {};
    if (status_ != Status::Open || ::fstat(fd_, &status) != 0) {
        return std::nullopt;
    }
    return versionOf(status);
}
