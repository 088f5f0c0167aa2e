#include "platform/FileIdentity.h"

#include <sys/stat.h>

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat entry;
    if (::stat(path.c_str(), &entry) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(entry.st_dev), static_cast<std::uint64_t>(entry.st_ino)};
}
