#pragma once

#include "engine/SecureBytes.h"
#include "platform/FileIdentity.h"

#include <filesystem>
#include <stdexcept>
#include <string>

// Digest of `data` under a Botan hash name ("SHA-3(512)", "BLAKE2s", ...).
// A failure writes one line to stderr and returns an empty vector.
SecureBytes getHashData(const SecureBytes& data, const std::string& hashName);

// Digest of the bytes of the file at `path`; failures as for getHashData.
SecureBytes getHashFile(const std::filesystem::path& path, const std::string& hashName);

// A file that cannot be hashed for a reason of its own: nothing is there,
// it is no regular file or cannot be opened, or its reading failed.
class FileHashError : public std::runtime_error {
public:
    FileHashError(const char* message, bool opened) : std::runtime_error(message), opened_(opened) {}
    // Whether the file had been opened: then it was its reading that failed.
    bool opened() const { return opened_; }

private:
    bool opened_;
};

// One reading of a file and its digest, with the file that was read as it
// stood when it was opened and after its last byte was read.
struct FileDigest {
    SecureBytes digest;
    FileVersion opened;
    FileVersion afterReading;
};

// Reads the file at `path` once and hashes it under `hashName`. A failure of
// the file throws FileHashError, and a name the library does not know throws
// the library's own exception; nothing is written to stderr.
FileDigest getFileDigest(const std::filesystem::path& path, const std::string& hashName);
