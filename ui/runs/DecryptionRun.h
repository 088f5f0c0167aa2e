#pragma once

#include "engine/SecureBytes.h"
#include "ui/runs/FileRunView.h"
#include "ui/runs/NameChoice.h"

#include <filesystem>
#include <string>
#include <vector>

// What the encryption page held that a decryption run reads, when it
// started.
struct DecryptionSnapshot {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path outputFolder; // empty: beside each input
    std::filesystem::path keyFile;      // empty: none chosen
    // The password field's text as UTF-8; empty when it is not valid text.
    SecureBytes password;
    bool passwordEmpty = true; // the password field; the confirmation plays no part
    int strengthSpan = 0;      // the strength slider's maximum less its minimum
    bool keyFileTicked = false;
    NameMap kdfNames;
    NameMap cipherNames;
    // The names the window kept from its last run: a search chooses no
    // cipher, and shows the one named before.
    RunNames previous;
};

// One decryption run: a file with the settings header is decrypted once
// from what its header says; a file without it is searched for, strength by
// strength and key derivation by key derivation, each key tried by the
// engine with every cipher. Returns the names of the last key derivation
// tried or read and of the last cipher a header named.
RunNames runDecryption(const DecryptionSnapshot& page, const FileRunView& view);
