#pragma once

#include "platform/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

// A regular file open for reading, through a descriptor it owns and closes
// when it goes. Nothing about opening it can wait or act on another kind of
// file: a FIFO or a device at the path is never opened, and the open itself
// does not wait, in case a FIFO has taken the file's place since the path
// was looked at; what was opened is kept only when its descriptor is a
// regular file's. Since the open never waits, a file that another program
// holds a lease on fails to open rather than wait for the lease to go. What
// it tells of the file comes from the descriptor, and not from what the path
// names by now: the path may have been renamed or removed since it was
// opened, or name another file.
class ReadOnlyFile {
public:
    enum class From { Start, Here, End };

    // What came of an open.
    enum class Opened {
        Open,
        Missing,       // nothing at the path
        NoRegularFile, // a FIFO, a device, a folder: never read
        Refused,       // the system's refusal, such as a permission
    };

    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens `path`, closing whatever was open before; when it is Missing or
    // Refused, the system's reason is in `error`.
    Opened open(const std::filesystem::path& path, std::error_code& error);
    bool is_open() const { return fd_ >= 0; }

    // Reads up to `size` bytes, retrying when a signal interrupts the read;
    // the count, 0 at the end of the file. A failed read sets `error` and
    // counts 0.
    std::size_t read(void* into, std::size_t size, std::error_code& error);
    // Moves the file's offset by `offset` from `from`; the offset it reaches,
    // or nothing when the file cannot be moved through.
    std::optional<std::int64_t> seek(std::int64_t offset, From from);
    // The file as it stood when it was opened; nothing while none is open.
    std::optional<FileVersion> openedAs() const;
    // The file as it stands now; nothing when it cannot be looked at.
    std::optional<FileVersion> version() const;

private:
    void close();

    int fd_ = -1;
    FileVersion opened_;
};
