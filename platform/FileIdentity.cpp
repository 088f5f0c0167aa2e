/*
 * Describes a file through stat, which follows symbolic links. fileIdentity keeps only the device
 * and inode of fileVersion's reading, so both agree on which file a path names, and both give
 * nothing when stat fails.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

FileVersion fileVersionOf(const struct stat& entry) {
    return FileVersion{{static_cast<std::uint64_t>(entry.st_dev), static_cast<std::uint64_t>(entry.st_ino)},
                       static_cast<std::uint64_t>(entry.st_size),
                       static_cast<std::int64_t>(entry.st_mtim.tv_sec),
                       static_cast<std::int64_t>(entry.st_mtim.tv_nsec),
                       static_cast<std::int64_t>(entry.st_ctim.tv_sec),
                       static_cast<std::int64_t>(entry.st_ctim.tv_nsec)};
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    const std::optional<FileVersion> version = fileVersion(path);
    if (!version) {
        return std::nullopt;
    }
    return version->identity;
}

std::optional<FileVersion> fileVersion(const std::filesystem::path& path) {
    struct stat entry;
    // A dangling symbolic link fails here too, since stat looks at its target.
    if (::stat(path.c_str(), &entry) != 0) {
        return std::nullopt;
    }
    return fileVersionOf(entry);
}
