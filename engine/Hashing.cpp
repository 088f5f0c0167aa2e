#include "engine/Hashing.h"

#include <botan/hash.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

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

SecureBytes getHashFile(const fs::path& path, const std::string& hashName) {
    try {
        if (!fs::exists(path)) {
            throw std::runtime_error("File does not exist");
        }
        // A folder (or a device) opens as a stream here; only a regular file
        // has content to hash.
        std::ifstream in;
        if (fs::is_regular_file(path)) {
            in.open(path, std::ios::binary);
        }
        if (!in.is_open()) {
            throw std::runtime_error("Failed to open file");
        }

        auto hash = createHash(hashName);
        // The file's bytes may be a key file's: the buffer is wiped when it goes.
        SecureBytes buffer(kReadSize);
        while (true) {
            in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
            const std::streamsize got = in.gcount();
            if (got > 0) {
                hash->update(buffer.data(), static_cast<std::size_t>(got));
            }
            if (!in) {
                break;
            }
        }
        // A read that fails for any reason other than the end of the file
        // must not pass for a digest of the whole file: a key-file salt
        // taken from it could never be made again.
        if (in.bad() || !in.eof()) {
            throw std::runtime_error("Failed to read file");
        }
        return hash->final();
    } catch (const std::exception& e) {
        std::cerr << "Error in getHashFile: " << e.what() << std::endl;
        return {};
    }
}
