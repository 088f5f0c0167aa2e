#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

// What makes a file the same file under any of its names: its device and its
// inode. Two paths, a hard link and a symbolic link to one file all give the
// same identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// Which file was read, and how it stood: two readings that find the same
// version read the same file, neither replaced nor written in between. The
// modification time alone would not tell: any program may set it back after
// a write, as tag editors and `touch -r` do. The change time it cannot set:
// the system moves it on at every write, and at every change of the file's
// attributes too (its mode, owner, links or extended attributes), so such a
// change counts as well. It moves at the clock's grain, which on some kernels
// and file systems is a tick of a few milliseconds: an edit within the tick
// of the file's previous change, with its size and modification time kept,
// would still pass unseen.
struct FileVersion {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    auto operator<=>(const FileVersion&) const = default;
};

struct stat;

// The version of a file as the system describes it.
FileVersion fileVersionOf(const struct stat& entry);

// The identity of the file at `path`, behind any symbolic links; nothing when
// nothing can be looked at there.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
// The version of the file at `path`, behind any symbolic links; nothing when
// nothing can be looked at there.
std::optional<FileVersion> fileVersion(const std::filesystem::path& path);
