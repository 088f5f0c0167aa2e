#pragma once

#include "engine/KeyManager.h"
#include "engine/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

// The program's file format:
//
//   [settings header, 105 bytes, optional] nonce (12) salt or filler (64)
//   GCM ciphertext of the (optionally zlib-compressed) plaintext, tag (16)
//
// The settings header is the record KeyManager::OptionalBriganHeader, stored
// byte for byte and bound to the ciphertext as associated data. Its indices
// count in CIPHER_NAMES and KDF_NAMES, so every file written with a header
// depends on the order of those lists.
struct FileLayout {
    // Bytes 6 to 8 of a file with the header hold the marker byte; they are
    // what tells it from a file without one.
    static constexpr std::size_t MARKER_OFFSET = 6;
    static constexpr std::uint8_t MARKER_BYTE = 7;
    static constexpr std::size_t NONCE_SIZE = 12;
    static constexpr std::size_t TAG_SIZE = 16;
    static constexpr std::uint64_t DATA_OFFSET_WITH_HEADER =
        KeyManager::HEADER_SIZE + NONCE_SIZE + KeyManager::SALT_SIZE;
    static constexpr std::uint64_t DATA_OFFSET_WITHOUT_HEADER = NONCE_SIZE + KeyManager::SALT_SIZE;
};

// The header of a new file: the settings given, the marker, and zeros.
KeyManager::OptionalBriganHeader buildHeader(std::uint8_t version, std::uint8_t cipher_index, std::uint8_t kdf_index,
                                             std::uint8_t kdf_strength, std::uint8_t compressed,
                                             std::uint8_t keyfile_salt);

// Writes the plain prefix of a new file: the header when `flags` has
// OPT_HEADER and there is one, the nonce, and the salt, or with OPT_KEYFILE
// random filler in its place (the key file supplies the salt). A failure
// throws: the random generator's as it is, after a line on std::cerr, any
// other as std::runtime_error.
void writePrefix(std::ostream& out, const OptionFlags& flags, const KeyManager::OptionalBriganHeader* header,
                 const SecureBytes& nonce, const KeyManager::KeyParameters& params);

// What reading the plain prefix of a file found.
enum class PrefixRead {
    WithHeader,    // the header, the nonce and the salt were read
    WithoutHeader, // the nonce and the salt were read
    Incomplete,    // the file ends within its prefix
    Unreadable,    // the system reported an error while it was read
    Unopened,      // no regular file, or one that cannot be opened
};

// Reads the plain prefix of a file into `params` (nonce into `iv`, salt)
// and, when the file has a header, into `*header`; what it found. Nonce and
// salt stay empty unless the result is WithHeader or WithoutHeader, never
// those of an earlier file. A path that names no regular file is never
// opened.
PrefixRead readFilePrefix(const std::filesystem::path& path, KeyManager::KeyParameters& params,
                          KeyManager::OptionalBriganHeader* header);

// True when a nonce drawn for a file without a header would make that file
// read back as if it had one.
bool nonceLooksLikeHeaderMarker(const SecureBytes& nonce);

// What a settings header read from a file says about decrypting it.
struct HeaderSettings {
    OptionFlags flags;       // OPT_DECRYPT and OPT_HEADER, plus OPT_COMPRESS when byte 4 is not 0 and OPT_KEYFILE when byte 5 is not 0
    std::string cipherName;  // CIPHER_NAMES[cipher_index]
    std::string kdfName;     // KDF_NAMES[kdf_index]
    std::uint64_t strength;  // kdf_strength
};

// The settings a header read from a file names, or nothing when one of its
// numbers lies outside its list: the header is outside input.
std::optional<HeaderSettings> settingsFromHeader(const KeyManager::OptionalBriganHeader& header);
