#pragma once

#include "engine/SecureBytes.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the hasher page held when a hash run started.
struct HashSnapshot {
    bool fromText = false;
    // The typed text as UTF-8, when it is the source.
    SecureBytes text;
    // The algorithms, in the order of the output fields.
    std::vector<std::string> algorithms;
};

// What a hash run hands to the window, which carries each out on its own
// thread.
struct HashRunView {
    // Asks for the file to hash and shows its path; nothing when the user
    // cancelled. The fields are emptied as the path shows, so that no
    // digest of another source ever stands under it.
    std::function<std::optional<std::filesystem::path>()> chooseFile;
    // The chosen file could not be hashed: no field shows a digest, and the
    // text of `textKey` names the file.
    std::function<void(const char* textKey, const std::filesystem::path& file)> fileUnreadable;
    // Whether the run is to end before its next digest: the window is
    // closing.
    std::function<bool()> stopRequested;
    // The gauge shows `done` of `count` digests; a count of 0 keeps its range.
    std::function<void(int done, int count)> setProgress;
    // Output field `field` shows `digest` (upper-case hexadecimal), or says
    // that its algorithm failed.
    std::function<void(std::size_t field, const std::string& digest)> showDigest;
    std::function<void(std::size_t field)> showDigestFailed;
};

// One hash run: the digests of the typed text or of a chosen file, one
// algorithm after another. The file is read anew for each; a file that is
// no regular file, cannot be opened or read, or is not the file that the
// first reading found as it stood then, is reported, and the run ends with
// no digest shown.
void runHash(const HashSnapshot& page, const HashRunView& view);
