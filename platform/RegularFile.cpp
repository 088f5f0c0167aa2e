#include "platform/RegularFile.h"

#include <cerrno>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

} // namespace

RegularFileReader::RegularFileReader(const fs::path& path) {
    // Opening a device can act on it (a tape rewinds, a watchdog starts), so
    // what the path names is looked at first.
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) {
        status_ = isMissing(errno) ? Status::Missing : Status::NotOpened;
        return;
    }
    if (!S_ISREG(entry.st_mode)) {
        return;
    }
    std::error_code error;
    if (!file_.open(path, ReadOnlyFile::Opening::NeverWaits, error)) {
        status_ = isMissing(error.value()) ? Status::Missing : Status::NotOpened;
        return;
    }
    const std::optional<ReadOnlyFile::Status> opened = file_.status();
    if (!opened || !opened->regular) {
        return;
    }
    opened_ = opened->version;
    status_ = Status::Open;
}

std::optional<std::size_t> RegularFileReader::read(std::uint8_t* into, std::size_t size) {
    if (status_ != Status::Open) {
        return std::nullopt;
    }
    std::error_code error;
    const std::size_t got = file_.read(into, size, error);
    if (error) {
        return std::nullopt;
    }
    return got;
}

std::optional<FileVersion> RegularFileReader::version() const {
    if (status_ != Status::Open) {
        return std::nullopt;
    }
    const std::optional<ReadOnlyFile::Status> now = file_.status();
    if (!now) {
        return std::nullopt;
    }
    return now->version;
}
