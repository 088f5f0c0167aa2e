#pragma once

#include "ui/runs/FileRunView.h"
#include "ui/runs/NameChoice.h"

// What the encryption page held when a run started.
struct EncryptionSnapshot {
    FileRunSelection files;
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
};

// One encryption run: the page's checks, one key for every file, then each
// file in turn. Returns the names it chose for the key derivation and the
// cipher.
RunNames runEncryption(const EncryptionSnapshot& page, const FileRunView& view);
