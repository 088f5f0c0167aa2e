#include "engine/FileFormat.h"

#include "engine/InputFile.h"
#include "engine/Randomness.h"

#include <botan/auto_rng.h>
#include <botan/exceptn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using Header = KeyManager::OptionalBriganHeader;

constexpr std::size_t MARKER_END = FileLayout::MARKER_OFFSET + sizeof Header::marker;
static_assert(offsetof(Header, marker) == FileLayout::MARKER_OFFSET, "the marker is stored at bytes 6 to 8");

// Whether the bytes at the marker's place in `bytes` are the marker.
bool holdsHeaderMarker(const std::uint8_t* bytes, std::size_t size) {
    return size >= MARKER_END && std::all_of(bytes + FileLayout::MARKER_OFFSET, bytes + MARKER_END,
                                             [](std::uint8_t byte) { return byte == FileLayout::MARKER_BYTE; });
}

// The header is outside input: its indices may only pick from CIPHER_NAMES,
// KDF_NAMES and the KDF_STRENGTHS once this holds.
bool settingsInRange(const Header& header) {
    return header.cipher_index < CIPHER_NAMES.size() && header.kdf_index < KDF_NAMES.size() &&
           header.kdf_strength < KDF_STRENGTHS;
}

// The longest prefix, so that it is read in one call.
constexpr std::size_t PREFIX_BUFFER_SIZE = FileLayout::DATA_OFFSET_WITH_HEADER;

// Why a read of the prefix came back short: the file ended, or reading it
// failed, which the stream tells as its bad state (InputFile.h).
PrefixRead shortRead(const std::istream& in) {
    return in.bad() ? PrefixRead::Unreadable : PrefixRead::Incomplete;
}

void writeBytes(std::ostream& out, const std::uint8_t* data, std::size_t size) {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

Header buildHeader(std::uint8_t version, std::uint8_t cipher_index, std::uint8_t kdf_index, std::uint8_t kdf_strength,
                   std::uint8_t compressed, std::uint8_t keyfile_salt) {
    Header header{};
    header.version = version;
    header.cipher_index = cipher_index;
    header.kdf_index = kdf_index;
    header.kdf_strength = kdf_strength;
    header.compressed = compressed;
    header.keyfile_salt = keyfile_salt;
    std::memset(header.marker, FileLayout::MARKER_BYTE, sizeof header.marker);
    return header;
}

bool nonceLooksLikeHeaderMarker(const SecureBytes& nonce) { return holdsHeaderMarker(nonce.data(), nonce.size()); }

void writePrefix(std::ostream& out, const OptionFlags& flags, const Header* header, const SecureBytes& nonce,
                 const KeyManager::KeyParameters& params) {
    try {
        if (flags.test(OPT_HEADER) && header != nullptr) {
            writeBytes(out, reinterpret_cast<const std::uint8_t*>(header), KeyManager::HEADER_SIZE);
        }
        writeBytes(out, nonce.data(), nonce.size());
        if (flags.test(OPT_KEYFILE)) {
            // The salt comes from the key file; the field carries filler only.
            Botan::AutoSeeded_RNG rng(RNG_RESEED_INTERVAL);
            const SecureBytes filler = rng.random_vec(KeyManager::SALT_SIZE);
            writeBytes(out, filler.data(), filler.size());
        } else {
            writeBytes(out, params.salt.data(), params.salt.size());
        }
    } catch (const std::ios_base::failure& e) {
        throw std::runtime_error(std::string("I/O error while writing encryption data: ") + e.what());
    } catch (const Botan::Exception& e) {
        std::cerr << "Encryption error: " << e.what() << std::endl;
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Unexpected error while writing encryption data: ") + e.what());
    } catch (...) {
        std::cerr << "Unknown error occurred during encryption" << std::endl;
        throw;
    }
}

PrefixRead readFilePrefix(const fs::path& path, KeyManager::KeyParameters& params, Header* header) {
    // A prefix that cannot be read must never leave the previous file's nonce
    // and salt behind for the next derivation.
    params.iv.clear();
    params.salt.clear();

    // Only a regular file opens, and never waits: a FIFO or a device put
    // where a chosen file was fails here at once.
    BufferedInputFile file(path, PREFIX_BUFFER_SIZE);
    if (!file.is_open()) {
        return PrefixRead::Unopened;
    }
    std::istream& in = file.stream();

    std::uint8_t start[MARKER_END] = {};
    in.read(reinterpret_cast<char*>(start), sizeof start);
    if (in.bad()) {
        return PrefixRead::Unreadable;
    }
    const bool hasHeader = holdsHeaderMarker(start, static_cast<std::size_t>(in.gcount()));
    in.clear();
    in.seekg(0);

    if (hasHeader) {
        if (header == nullptr) {
            std::cerr << "Error: header is nullptr." << std::endl;
            return PrefixRead::Incomplete;
        }
        in.read(reinterpret_cast<char*>(header), KeyManager::HEADER_SIZE);
        if (in.gcount() != static_cast<std::streamsize>(KeyManager::HEADER_SIZE)) {
            return shortRead(in);
        }
    }

    SecureBytes nonce(FileLayout::NONCE_SIZE);
    SecureBytes salt(KeyManager::SALT_SIZE);
    in.read(reinterpret_cast<char*>(nonce.data()), static_cast<std::streamsize>(nonce.size()));
    if (in.gcount() != static_cast<std::streamsize>(nonce.size())) {
        return shortRead(in);
    }
    in.read(reinterpret_cast<char*>(salt.data()), static_cast<std::streamsize>(salt.size()));
    if (in.gcount() != static_cast<std::streamsize>(salt.size())) {
        return shortRead(in);
    }
    params.iv = std::move(nonce);
    params.salt = std::move(salt);
    return hasHeader ? PrefixRead::WithHeader : PrefixRead::WithoutHeader;
}

std::optional<HeaderSettings> settingsFromHeader(const Header& header) {
    if (!settingsInRange(header)) {
        return std::nullopt;
    }
    OptionFlags flags;
    flags.set(OPT_DECRYPT);
    flags.set(OPT_HEADER);
    flags.set(OPT_COMPRESS, header.compressed != 0);
    flags.set(OPT_KEYFILE, header.keyfile_salt != 0);
    return HeaderSettings{flags, std::string(CIPHER_NAMES[header.cipher_index]),
                          std::string(KDF_NAMES[header.kdf_index]), header.kdf_strength};
}
