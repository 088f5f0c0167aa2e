#pragma once

#include "ui/runs/FileRunView.h"

// What the encryption page held that a decryption run reads, when it
// started.
struct DecryptionSnapshot {
    FileRunSelection files;
    bool passwordEmpty = true; // the password field; the confirmation plays no part
    int strengthSpan = 0;      // the strength slider's maximum less its minimum
    bool keyFileTicked = false;
};

// One decryption run: a file with the settings header is decrypted once
// from what its header says; a file without it is searched for, strength by
// strength and key derivation by key derivation, each key tried by the
// engine with every cipher. Returns the names of the last key derivation
// tried or read and of the last cipher a header named.
RunNames runDecryption(const DecryptionSnapshot& page, const FileRunView& view);
