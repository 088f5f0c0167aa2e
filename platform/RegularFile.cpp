/*
 * Wraps ReadOnlyFile so that the constructor's one open decides a status that every later call
 * checks first. Only the Missing outcome keeps its own status; Refused and NoRegularFile both
 * become NotOpened, and the system's reason is dropped. Read errors become an empty result.
 */
#include "platform/RegularFile.h"

#include <system_error>

namespace fs = std::filesystem;

RegularFileReader::RegularFileReader(const fs::path& path) {
    std::error_code ignored;
    const ReadOnlyFile::Opened opened = file_.open(path, ignored);
    if (opened != ReadOnlyFile::Opened::Open) {
        status_ = opened == ReadOnlyFile::Opened::Missing ? Status::Missing : Status::NotOpened;
        return;
    }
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
