#pragma once

#include "platform/FileIdentity.h"
#include "platform/ReadOnlyFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

// A regular file open for reading, opened as every ReadOnlyFile is (nothing
// about it can wait), that tells a path naming nothing from a file that
// cannot be opened.
class RegularFileReader {
public:
    enum class Status {
        Open,
        Missing,    // nothing at the path
        NotOpened,  // no regular file, or this process may not open it
    };

    explicit RegularFileReader(const std::filesystem::path& path);
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    Status status() const { return status_; }
    // The file as it stood when it was opened; nothing while none is open.
    std::optional<FileVersion> opened() const { return file_.openedAs(); }
    // Reads up to `size` bytes; the count, 0 at the end of the file, or
    // nothing when the read failed.
    std::optional<std::size_t> read(std::uint8_t* into, std::size_t size);
    // The file as it stands now; nothing when it cannot be looked at.
    std::optional<FileVersion> version() const;

private:
    ReadOnlyFile file_;
    Status status_ = Status::NotOpened;
};
