#include "platform/ReadOnlyFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

// Missing or Refused, by what the system said.
ReadOnlyFile::Opened failedWith(int systemError, std::error_code& error) {
    error.assign(systemError, std::generic_category());
    return systemError == ENOENT || systemError == ENOTDIR ? ReadOnlyFile::Opened::Missing
                                                          : ReadOnlyFile::Opened::Refused;
}

} // namespace

ReadOnlyFile::Opened ReadOnlyFile::open(const fs::path& path, std::error_code& error) {
    close();
    error.clear();
    // Opening a device can act on it (a tape rewinds, a watchdog starts), so
    // what the path names is looked at first.
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) {
        return failedWith(errno, error);
    }
    if (!S_ISREG(entry.st_mode)) {
        return Opened::NoRegularFile;
    }
    // Should a FIFO have taken the file's place since, the open returns at
    // once rather than wait for its writer, and no terminal becomes the
    // process's own; a signal may still cut it short.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        return failedWith(errno, error);
    }
    // Not to wait changes nothing about reading a regular file; whatever
    // else was opened is not read.
    if (::fstat(fd_, &entry) != 0) {
        const int systemError = errno;
        close();
        return failedWith(systemError, error);
    }
    if (!S_ISREG(entry.st_mode)) {
        close();
        return Opened::NoRegularFile;
    }
    opened_ = fileVersionOf(entry);
    return Opened::Open;
}

std::size_t ReadOnlyFile::read(void* into, std::size_t size, std::error_code& error) {
    error.clear();
    while (true) {
        const ssize_t got = ::read(fd_, into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            error.assign(errno, std::generic_category());
            return 0;
        }
    }
}

std::optional<std::int64_t> ReadOnlyFile::seek(std::int64_t offset, From from) {
    const int whence = from == From::Start ? SEEK_SET : from == From::Here ? SEEK_CUR : SEEK_END;
    const off_t to = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (to < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(to);
}

std::optional<FileVersion> ReadOnlyFile::openedAs() const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    return opened_;
}

std::optional<FileVersion> ReadOnlyFile::version() const {
    struct stat entry {};
    if (fd_ < 0 || ::fstat(fd_, &entry) != 0) {
        return std::nullopt;
    }
    return fileVersionOf(entry);
}
