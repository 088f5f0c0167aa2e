#include "ui/runs/HashRun.h"

#include "engine/Hashing.h"

#include <botan/hex.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace {

// Whether `file` is a regular file that this process may open for reading.
// A FIFO or a device is never opened: opening a FIFO waits for a writer,
// and opening a device can act on it. The open does not wait either, in
// case a FIFO has taken the file's place since it was looked at.
bool canBeHashed(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Computes the digest of each algorithm in turn with `digestOf`, shows it
// in its field and steps the gauge. Each field keeps the previous run's text
// until its own digest comes.
void showDigests(const HashSnapshot& page, const HashRunView& view,
                 const std::function<SecureBytes(const std::string&)>& digestOf) {
    const int count = static_cast<int>(page.algorithms.size());
    view.setProgress(0, count);
    for (std::size_t i = 0; i < page.algorithms.size(); ++i) {
        // A file's digest can take long; a window that is closing waits for
        // the one under way only.
        if (view.stopRequested()) {
            return;
        }
        try {
            // An empty digest is a failure that the helper reported; it
            // shows as an empty field.
            view.showDigest(i, Botan::hex_encode(digestOf(page.algorithms[i]), true));
        } catch (const std::exception&) {
            // One algorithm that fails costs only its own field.
            view.showDigestFailed(i);
        }
        view.setProgress(static_cast<int>(i) + 1, 0);
    }
}

} // namespace

void runHash(const HashSnapshot& page, const HashRunView& view) {
    view.setProgress(0, 0);
    if (page.fromText) {
        if (page.text.empty()) {
            return;
        }
        showDigests(page, view, [&page](const std::string& name) { return getHashData(page.text, name); });
        return;
    }
    const std::optional<std::filesystem::path> file = view.chooseFile();
    if (!file) {
        return;
    }
    // The path shows already: digests of an earlier source must not stand
    // under it, and the gauge stays empty.
    if (!canBeHashed(*file)) {
        view.fileUnreadable(*file);
        return;
    }
    // Read anew for each algorithm.
    showDigests(page, view, [&file](const std::string& name) { return getHashFile(*file, name); });
}
