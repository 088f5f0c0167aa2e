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

bool ReadOnlyFile::open(const fs::path& path, Opening opening, std::error_code& error) {
    close();
    const int flags =
        opening == Opening::NeverWaits ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    // A signal may cut an open short, above all one that waits for a FIFO's
    // writer.
    do {
        fd_ = ::open(path.c_str(), flags);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    error.clear();
    return true;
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

std::optional<ReadOnlyFile::Status> ReadOnlyFile::status() const {
    struct stat entry {};
    if (fd_ < 0 || ::fstat(fd_, &entry) != 0) {
        return std::nullopt;
    }
    Status status;
    status.regular = S_ISREG(entry.st_mode);
    status.version = {{static_cast<std::uint64_t>(entry.st_dev), static_cast<std::uint64_t>(entry.st_ino)},
                      static_cast<std::uint64_t>(entry.st_size), static_cast<std::int64_t>(entry.st_mtim.tv_sec),
                      static_cast<std::int64_t>(entry.st_mtim.tv_nsec)};
    return status;
}
