#include "engine/Hashing.h"

#include <botan/hash.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

SecureBytes getHashData(const SecureBytes& data, const std::string& hashName) {
    try {
        auto hash = Botan::HashFunction::create_or_throw(hashName);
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

        auto hash = Botan::HashFunction::create_or_throw(hashName);
        char buffer[4096];
        while (true) {
            in.read(buffer, sizeof buffer);
            const std::streamsize got = in.gcount();
            if (got > 0) {
                hash->update(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got));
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
