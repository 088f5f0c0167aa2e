#pragma once

// Encrypted files for tests: made by the engine as an encryption run makes
// them, and taken apart and opened without any of the program's code.

#include "engine/KeyManager.h"
#include "tests/support/TestSupport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace testsupport {

// An encrypted file taken apart, and opened without any of the program's
// code: the key derived with the library's own password hashes at strength
// 0, and the data region decrypted in one piece.
struct EncryptedFile {
    explicit EncryptedFile(const std::filesystem::path& path);

    bool hasHeader = false;
    Bytes header; // 105 bytes when there is one
    Bytes nonce;
    Bytes salt;
    Bytes region;

    // The plaintext under this key and cipher, inflated when `compressed`;
    // throws when the tag does not verify.
    Bytes open(const Bytes& key, const std::string& cipher, bool compressed) const;
};

// The key Argon2id or Scrypt derive at strength 0 from the UTF-8 bytes of
// `password` and `salt`.
Bytes strength0Key(const std::string& kdf, const std::string& password, const Bytes& salt);

// How a test file is made, as an encryption run would make it.
struct Recipe {
    std::string kdf = "Argon2id";
    std::uint64_t strength = 0;
    std::size_t cipher = 0; // in the list without "Auto"
    bool header = true;
    bool compress = false;
    std::optional<std::string> password = std::nullopt; // nothing: the maker's own
    // The key file whose digest is the salt; the file's salt field then
    // holds filler, and its header says so.
    std::optional<std::filesystem::path> keyFile = std::nullopt;
};

// Makes encrypted files with the engine. Like the files of one run, those
// made with the same key derivation, strength, password and key file share
// a key and a salt, so each such key is derived once. Key files are told
// apart by their paths: a key file's bytes must not change between two
// files made with it.
class EncryptedFileMaker {
public:
    explicit EncryptedFileMaker(std::string password) : password_(std::move(password)) {}

    // Encrypts `plain` into `path`, which it returns; throws when the engine
    // fails.
    std::filesystem::path make(const std::filesystem::path& path, const Bytes& plain, const Recipe& recipe = {});

private:
    KeyManager& keysFor(const Recipe& recipe);

    std::string password_;
    // The plaintexts lie here, apart from the folders that tests look into.
    TempDir scratch_;
    std::map<std::tuple<std::string, std::uint64_t, std::string, std::filesystem::path>, KeyManager> keys_;
};

} // namespace testsupport
