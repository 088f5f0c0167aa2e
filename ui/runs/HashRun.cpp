#include "ui/runs/HashRun.h"

#include "engine/Hashing.h"

#include <botan/hex.h>

#include <exception>

namespace {

// Computes the digest of each algorithm in turn with `digestOf`, shows it
// in its field and steps the gauge. Each field keeps the previous run's text
// until its own digest comes.
void showDigests(const HashSnapshot& page, const HashRunView& view,
                 const std::function<SecureBytes(const std::string&)>& digestOf) {
    const int count = static_cast<int>(page.algorithms.size());
    view.setProgress(0, count);
    for (std::size_t i = 0; i < page.algorithms.size(); ++i) {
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
    // Read anew for each algorithm.
    showDigests(page, view, [&file](const std::string& name) { return getHashFile(*file, name); });
}
