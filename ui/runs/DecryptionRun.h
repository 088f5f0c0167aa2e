#pragma once

#include "ui/runs/FileRunView.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class KeyManager;

// What the encryption page held that a decryption run reads, when it
// started.
struct DecryptionSnapshot {
    FileRunSelection files;
    bool passwordEmpty = true; // the password field; the confirmation plays no part
    int strengthSpan = 0;      // the strength slider's maximum less its minimum
    bool keyFileTicked = false;
};

// Derives the key of a run's key state: KeyManager::derive_key on that
// state's own records, with `password`, `kdfName` and `keyFile`.
std::uint64_t deriveRunKey(KeyManager& keys, const std::string& password, const std::string& kdfName,
                           const std::filesystem::path& keyFile);
// The key derivation a decryption run calls. The window always gives the
// run deriveRunKey; it is a parameter only so that tests can count the
// derivations a run makes.
using RunKeyDerivation = std::function<decltype(deriveRunKey)>;

// One decryption run: a file with the settings header is decrypted once
// from what its header says; a file without it is searched for, strength by
// strength and key derivation by key derivation, each key tried by the
// engine with every cipher. A key is derived once per salt, key derivation
// and strength, and the later files that need it reuse it. Returns the
// names of the last key derivation tried or read and of the last cipher a
// header named.
RunNames runDecryption(const DecryptionSnapshot& page, const FileRunView& view,
                       const RunKeyDerivation& derive = deriveRunKey);
