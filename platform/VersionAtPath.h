#pragma once

#include "platform/FileIdentity.h"

#include <filesystem>
#include <system_error>

// What a path names now, held against a version of a file that was read.
enum class AtPath {
    // The very file that was read, unchanged since.
    TheVersionRead,
    // Another file, the same one changed, no regular file, or nothing.
    Other,
    // The system refused the look; its reason is in `error`.
    Unknown,
};

// Looks at what `path` names now, behind any symbolic links, against `read`.
// The path is opened as every chosen file is (ReadOnlyFile: a regular file
// only, and never waiting), and its attributes are taken from the
// descriptor: a look by name alone may be answered from the attributes that
// a network file system cached, which an open makes it fetch afresh.
AtPath versionAtPath(const std::filesystem::path& path, const FileVersion& read, std::error_code& error);
