#pragma once

#include "platform/FileIdentity.h"

#include <filesystem>
#include <system_error>

// What came of removing a file that was read, once its work is done.
enum class Removal {
    Removed,
    // The path no longer names that file as it was read: another file took
    // its place, it changed or its attributes did, or it is gone. Nothing
    // was removed.
    NotTheFileRead,
    // The system refused the look or the removal; its reason is in `error`.
    Failed,
};

// Removes the name `path` when, as looked at just before (versionAtPath), it
// names, behind any symbolic links, the very file `read` describes,
// unchanged since it was read: neither written nor given other attributes. A
// symbolic link goes itself; the file it points to stays, as with any
// removal of the link.
Removal removeIfUnchanged(const std::filesystem::path& path, const FileVersion& read, std::error_code& error);
