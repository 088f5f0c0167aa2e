#pragma once

#include "engine/KeyManager.h"
#include "engine/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Deterministic pseudo-random bytes (not for keys: for test data).
Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed = 1);
// Compressible, text-like bytes.
Bytes textLikeBytes(std::size_t size, std::uint32_t seed = 7);

SecureBytes toSecure(const Bytes& bytes);
SecureBytes toSecure(const std::string& text);
std::string hex(const SecureBytes& bytes);
std::string hex(const Bytes& bytes);

// A KeyManager with a fixed 32-byte key and 64-byte salt, as if derive_key
// had run, so file tests need no key derivation.
KeyManager fixedKeys(std::uint8_t seed = 1);

// The ciphers in the order a decryption run tries them.
extern const std::vector<std::string> kCipherNames;

// The flags of an encryption run with or without the header and compression.
OptionFlags encryptFlags(bool header, bool compress);

// The files directly in a folder, by name.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// Captures what the code under test writes to std::cerr meanwhile.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;
    // The captured text split into lines, without their ends.
    std::vector<std::string> lines() const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace testsupport
