#include "engine/Hashing.h"

#include "platform/RegularFile.h"

#include <botan/hash.h>

#include <iostream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A file is read in pieces of this size: one system call per piece, and the
// piece still fits the processor's cache while it is hashed. The size
// changes no digest.
constexpr std::size_t kReadSize = 64 * 1024;

// The hash function of a name, as the library knows it.
std::unique_ptr<Botan::HashFunction> createHash(const std::string& hashName) {
    return Botan::HashFunction::create_or_throw(hashName);
}

} // namespace

SecureBytes getHashData(const SecureBytes& data, const std::string& hashName) {
    try {
        auto hash = createHash(hashName);
        hash->update(data);
        return hash->final();
    } catch (const std::exception& e) {
        std::cerr << "Error in getHashData: " << e.what() << std::endl;
        return {};
    }
}

FileDigest getFileDigest(const fs::path& path, const std::string& hashName) {
    RegularFileReader file(path);
    switch (file.status()) {
    case RegularFileReader::Status::Open:
        break;
    case RegularFileReader::Status::Missing:
        throw FileHashError("File does not exist", false);
    case RegularFileReader::Status::NotOpened:
        throw FileHashError("Failed to open file", false);
    }

    auto hash = createHash(hashName);
    // The file's bytes may be a key file's: the buffer is wiped when it goes.
    SecureBytes buffer(kReadSize);
    while (true) {
        // A read that fails must not pass for the end of the file: a
        // key-file salt taken from part of it could never be made again.
        const std::optional<std::size_t> got = file.read(buffer.data(), buffer.size());
        if (!got) {
            throw FileHashError("Failed to read file", true);
        }
        if (*got == 0) {
            break;
        }
        hash->update(buffer.data(), *got);
    }
    const std::optional<FileVersion> opened = file.opened();
    const std::optional<FileVersion> afterReading = file.version();
    if (!opened || !afterReading) {
        throw FileHashError("Failed to read file", true);
    }
    return {hash->final(), *opened, *afterReading};
}

SecureBytes getHashFile(const fs::path& path, const std::string& hashName) {
    try {
        return getFileDigest(path, hashName).digest;
    } catch (const std::exception& e) {
        std::cerr << "Error in getHashFile: " << e.what() << std::endl;
        return {};
    }
}
