#include "platform/RemoveUnchanged.h"

#include "platform/VersionAtPath.h"

#include <cerrno>

#include <unistd.h>

Removal removeIfUnchanged(const std::filesystem::path& path, const FileVersion& read, std::error_code& error) {
    error.clear();
    switch (versionAtPath(path, read, error)) {
    case AtPath::TheVersionRead:
        break;
    case AtPath::Other:
        return Removal::NotTheFileRead;
    case AtPath::Unknown:
        return Removal::Failed;
    }
    // No system call removes a name only while it names a given file, so the
    // look above and the removal below stay an instant apart: a file renamed
    // onto this path in between would be removed in its place, and so would
    // what is written into this one meanwhile. That instant is a few system
    // calls long, where it used to last the whole run.
    if (::unlink(path.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        return Removal::Failed;
    }
    return Removal::Removed;
}
