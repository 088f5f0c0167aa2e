#pragma once

#include "engine/SecureBytes.h"
#include "ui/runs/NameChoice.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What status lines 1 to 6 show for the file being worked on.
struct RunStatus {
    std::string kdfName;
    std::uint64_t strength = 0;
    std::string cipherName;
    bool header = false;
    bool compress = false;
    bool keyFile = false;
};

// What an encryption or decryption run hands to the window. The window
// carries each out on its own thread and translates the keys there; a run
// holds no window of its own. Only `stopRequested` and `clearStop` touch no
// window: they read and clear the stop request. A window that is closing
// shows nothing more: its questions are No, its dialogs given up.
struct FileRunView {
    // A check before any file failed: the text of `textKey` in a box
    // captioned by `captionKey`; the run ends.
    std::function<void(const char* textKey, const char* captionKey)> checkFailed;
    // One file failed: the text of `textKey`, then `path`.
    std::function<void(const char* textKey, const std::filesystem::path& path)> fileFailed;
    // Whether to write over an existing output; the question of
    // `questionKey`, followed by `shownPath` unless that is empty.
    std::function<bool(const char* questionKey, const std::filesystem::path& shownPath)> askOverwrite;
    std::function<void(const RunStatus& status)> showStatus;
    // The progress gauge, in percent.
    std::function<void(int percent)> setProgress;
    // The bytes of the mouse-entropy dialog; nothing when the user gave up.
    std::function<std::optional<SecureBytes>()> collectMouseEntropy;
    std::function<void()> clearPasswords;
    std::function<bool()> stopRequested;
    std::function<void()> clearStop;
};

// The names a run chose or read, which the window keeps after it.
struct RunNames {
    std::string kdf;
    std::string cipher;
};

// What both file runs take from the page when they start.
struct FileRunSelection {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path outputFolder; // empty: beside each input
    std::filesystem::path keyFile;      // empty: none chosen
    // The password field's text as UTF-8; empty when it is not valid text.
    SecureBytes password;
    NameMap kdfNames;
    NameMap cipherNames;
    // The names the window kept from its last run: kept on by a run that
    // ends before it chooses its own, and shown by a search, which chooses
    // no cipher.
    RunNames previous;
};
