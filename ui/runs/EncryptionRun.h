#pragma once

#include "engine/SecureBytes.h"
#include "ui/runs/FileRunView.h"
#include "ui/runs/NameChoice.h"

#include <filesystem>
#include <vector>

// What the encryption page held when a run started.
struct EncryptionSnapshot {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path outputFolder; // empty: beside each input
    std::filesystem::path keyFile;      // empty: none chosen
    // The password field's text as UTF-8; empty when it is not valid text.
    SecureBytes password;
    bool passwordEmpty = true; // the password or the confirmation field
    bool passwordsDiffer = false;
    int strength = 0;
    bool keyFileTicked = false;
    bool compress = false;
    bool jitter = false;
    bool mouse = false;
    bool header = false;
    bool removeInputs = false;
    ChoiceState kdfChoice;
    ChoiceState cipherChoice;
    NameMap kdfNames;
    NameMap cipherNames;
    // The names the window kept from its last run, kept on when this one
    // ends before it chooses its own.
    RunNames previous;
};

// One encryption run: the page's checks, one key for every file, then each
// file in turn. Returns the names it chose for the key derivation and the
// cipher.
RunNames runEncryption(const EncryptionSnapshot& page, const FileRunView& view);
