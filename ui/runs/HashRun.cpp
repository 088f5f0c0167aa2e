#include "ui/runs/HashRun.h"

#include "engine/Hashing.h"

#include <botan/hex.h>

#include <exception>

namespace {

// The digest of one algorithm; nothing when the source failed, which has
// then been reported and ends the run.
using DigestOf = std::function<std::optional<SecureBytes>(const std::string& algorithm)>;

// Computes the digest of each algorithm in turn with `digestOf`, shows it
// in its field and steps the gauge.
void showDigests(const HashSnapshot& page, const HashRunView& view, const DigestOf& digestOf) {
    const int count = static_cast<int>(page.algorithms.size());
    view.setProgress(0, count);
    for (std::size_t i = 0; i < page.algorithms.size(); ++i) {
        // A file's digest can take long; a window that is closing waits for
        // the one under way only.
        if (view.stopRequested()) {
            return;
        }
        try {
            const std::optional<SecureBytes> digest = digestOf(page.algorithms[i]);
            if (!digest) {
                return;
            }
            // An empty digest is a failure that the helper reported; it
            // shows as an empty field.
            view.showDigest(i, Botan::hex_encode(*digest, true));
        } catch (const std::exception&) {
            // One algorithm that fails costs only its own field.
            view.showDigestFailed(i);
        }
        view.setProgress(static_cast<int>(i) + 1, 0);
    }
}

// The passes over a chosen file. Each reads the file that the first one
// read, as it stood then, or the run ends: digests of two contents must not
// stand together as one file's.
class FilePasses {
public:
    FilePasses(const std::filesystem::path& file, const HashRunView& view) : file_(file), view_(view) {}

    std::optional<SecureBytes> digestOf(const std::string& algorithm) {
        FileDigest pass;
        try {
            pass = getFileDigest(file_, algorithm);
        } catch (const FileHashError& e) {
            return failed(e.opened() ? "C_MBOX_UNABLE_READ_FILE" : "C_MBOX_UNABLE_OPEN_FILE");
        }
        if (!first_) {
            first_ = pass.opened;
        }
        // Looked at after the reading as well, so that a change during a
        // pass counts too.
        if (pass.opened != *first_ || pass.afterReading != *first_) {
            return failed("C_MBOX_UNABLE_READ_FILE");
        }
        return std::move(pass.digest);
    }

private:
    std::nullopt_t failed(const char* textKey) {
        view_.setProgress(0, 0);
        view_.fileUnreadable(textKey, file_);
        return std::nullopt;
    }

    const std::filesystem::path& file_;
    const HashRunView& view_;
    std::optional<FileVersion> first_;
};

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
    FilePasses passes(*file, view);
    showDigests(page, view, [&passes](const std::string& name) { return passes.digestOf(name); });
}
