#include "platform/RegularFile.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

RegularFileReader::RegularFileReader(const fs::path& path) {
    std::error_code error;
    if (!file_.open(path, error)) {
        status_ = isMissing(error) ? Status::Missing : Status::NotOpened;
        return;
    }
    const std::optional<FileVersion> opened = file_.version();
    if (!opened) {
        return;
    }
    opened_ = *opened;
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
    return file_.version();
}
