#include "platform/RemoveUnchanged.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

Removal removeIfUnchanged(const std::filesystem::path& path, const FileVersion& read, std::error_code& error) {
    error.clear();
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Removal::NotTheFileRead;
        }
        error.assign(errno, std::generic_category());
        return Removal::Failed;
    }
    if (fileVersionOf(entry) != read) {
        return Removal::NotTheFileRead;
    }
    // No system call removes a name only while it names a given file, so the
    // look above and the removal below stay an instant apart: a file renamed
    // onto this path in between would be removed in its place, and so would
    // what is written into this one meanwhile. That instant is two system
    // calls long, where it used to last the whole run.
    if (::unlink(path.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        return Removal::Failed;
    }
    return Removal::Removed;
}
