#pragma once

#include "platform/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

// A file open for reading, through a descriptor it owns and closes when it
// goes. What it tells of the file comes from the descriptor, and not from
// what the path names by now: the path may have been renamed or removed
// since it was opened, or name another file.
class ReadOnlyFile {
public:
    enum class Opening {
        MayWait,    // a FIFO waits for its writer, as any reader's open does
        NeverWaits, // the open returns at once and makes no terminal the process's own
    };

    enum class From { Start, Here, End };

    // What the descriptor says of the file.
    struct Status {
        bool regular = false;
        FileVersion version;
    };

    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens `path`, closing whatever was open before; false when it cannot
    // be opened, with the reason in `error`.
    bool open(const std::filesystem::path& path, Opening opening, std::error_code& error);
    bool is_open() const { return fd_ >= 0; }

    // Reads up to `size` bytes, retrying when a signal interrupts the read;
    // the count, 0 at the end of the file. A failed read sets `error` and
    // counts 0.
    std::size_t read(void* into, std::size_t size, std::error_code& error);
    // Moves the file's offset by `offset` from `from`; the offset it reaches,
    // or nothing when the file cannot be moved through.
    std::optional<std::int64_t> seek(std::int64_t offset, From from);
    // The file as it stands now; nothing when it cannot be looked at.
    std::optional<Status> status() const;

private:
    void close();

    int fd_ = -1;
};
