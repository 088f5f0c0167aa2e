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
// version read the same file, neither replaced nor, as far as its size and
// modification time tell, written in between.
struct FileVersion {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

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
