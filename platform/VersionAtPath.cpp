/*
 * Answers whether a path still names a file read earlier by opening it afresh and comparing the
 * descriptor's FileVersion with `read`.
 */
#include "platform/VersionAtPath.h"

#include "platform/ReadOnlyFile.h"

#include <optional>

AtPath versionAtPath(const std::filesystem::path& path, const FileVersion& read, std::error_code& error) {
    ReadOnlyFile file;
    switch (file.open(path, error)) {
    case ReadOnlyFile::Opened::Open: {
        const std::optional<FileVersion> now = file.openedAs();
        return now && *now == read ? AtPath::TheVersionRead : AtPath::Other;
    }
    case ReadOnlyFile::Opened::Missing:
        // Nothing there is an answer, not a failure to look.
        error.clear();
        return AtPath::Other;
    // open leaves `error` clear here, so a folder, FIFO or device at the path is an answer, Other,
    // rather than Unknown.
    case ReadOnlyFile::Opened::NoRegularFile:
        return AtPath::Other;
    case ReadOnlyFile::Opened::Refused:
        break;
    }
    return AtPath::Unknown;
}
