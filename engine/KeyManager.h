#pragma once

#include "engine/SecureBytes.h"
#include "platform/FileIdentity.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// --- Option flags -----------------------------------------------------------
// Nine bit positions; 0 and 8 are never set. std::bitset gives set/test with
// an out-of-range error for a bad position, reset() and any().
using OptionFlags = std::bitset<9>;

inline constexpr std::size_t OPT_COMPRESS = 1; // zlib before the cipher
inline constexpr std::size_t OPT_HEADER = 2;   // plain settings header, bound as associated data
inline constexpr std::size_t OPT_ENCRYPT = 3;  // encryption run: make a fresh salt unless OPT_KEYFILE
inline constexpr std::size_t OPT_DECRYPT = 4;  // decryption run
inline constexpr std::size_t OPT_KEYFILE = 5;  // the salt is the key file's SHA-3(512) digest
inline constexpr std::size_t OPT_HPRNG = 6;    // mix mouse entropy into the fresh salt
inline constexpr std::size_t OPT_JPRNG = 7;    // mix the jitter generator into the fresh salt

// --- Status codes -------------------------------------------------------------
// The closed set of values that the file and key operations return.
inline constexpr std::uint64_t RESULT_KDF_FAILED = 115;
inline constexpr std::uint64_t RESULT_AUTH_FAILED = 116;
inline constexpr std::uint64_t RESULT_ENCRYPT_FAILED = 117;
inline constexpr std::uint64_t RESULT_OPEN_FAILED = 118;
inline constexpr std::uint64_t RESULT_OK = 119;
inline constexpr std::uint64_t RESULT_WRITE_FAILED = 120;
inline constexpr std::uint64_t RESULT_DECRYPT_FAILED = 121;
inline constexpr std::uint64_t RESULT_SEEK_FAILED = 128;
inline constexpr std::uint64_t RESULT_EMPTY_PATH = 129;
inline constexpr std::uint64_t RESULT_EMPTY_KEY = 130;
// A file stood at the output's place, which the caller did not let the output
// replace: it was kept, and the finished output discarded.
inline constexpr std::uint64_t RESULT_OUTPUT_EXISTS = 131;
// The input changed while it was read (it grew, shrank, was written to, had
// its attributes changed or lost its name to another file): the output
// might be a faithful copy of no version of it, so it was discarded.
inline constexpr std::uint64_t RESULT_INPUT_CHANGED = 132;
// The key file changed while its digest was taken (it grew, shrank, was
// written to or had its attributes changed), or another file took its
// place: the digest is the salt of no version of it, so no key was derived.
inline constexpr std::uint64_t RESULT_KEYFILE_CHANGED = 133;
// Reading the input failed: the system reported an error, as a medium does
// with a bad sector. No key tells anything about such a file.
inline constexpr std::uint64_t RESULT_READ_FAILED = 134;
// The memory or the threads that the work needed could not be had; nothing
// is known of the file or its key.
inline constexpr std::uint64_t RESULT_OUT_OF_RESOURCES = 135;

// --- Algorithm lists -----------------------------------------------------------
// The settings header's indices count in these lists, in this order, so every
// file written with a header depends on it.
inline constexpr std::array<std::string_view, 4> CIPHER_NAMES{"AES-256/GCM", "Serpent/GCM", "Twofish/GCM",
                                                              "Camellia-256/GCM"};
inline constexpr std::array<std::string_view, 2> KDF_NAMES{"Argon2id", "Scrypt"};
inline constexpr std::size_t KDF_STRENGTHS = 3; // 0 low, 1 medium, 2 high

// Strength 0 (low), 1 (medium) or 2 (high), and the three parameters that
// derive_key fills: Argon2id memory KiB / iterations / parallelism, or
// Scrypt N / r / p.
struct KdfSettings {
    std::uint64_t strength = 0;
    std::uint64_t param1 = 0;
    std::uint64_t param2 = 0;
    std::uint64_t param3 = 0;
};

// The key state of one run. It lives on the run's worker thread; the file
// operations read it while that thread waits for them.
class KeyManager {
public:
    static constexpr std::size_t KEY_SIZE = 32;
    static constexpr std::size_t SALT_SIZE = 64;

    struct KeyParameters {
        // Members are destroyed in reverse order: entropy, iv, salt, key,
        // each zeroed by its allocator first.
        SecureBytes key;     // the derived key, KEY_SIZE bytes
        SecureBytes salt;    // SALT_SIZE bytes: fresh, read from a file, or the key file's digest
        SecureBytes iv;      // the 12-byte nonce read from an encrypted file
        SecureBytes entropy; // the 64-byte Skein-512 digest of the mouse bytes
    };

    // The 105-byte plain settings header, stored in the file exactly as it
    // lies in memory (FileFormat.h).
    struct OptionalBriganHeader {
        std::uint8_t version;
        std::uint8_t cipher_index;
        std::uint8_t kdf_index;
        std::uint8_t kdf_strength;
        std::uint8_t compressed;
        std::uint8_t keyfile_salt;
        std::uint8_t marker[3];
        std::uint8_t reserved[96];
    };
    static constexpr std::size_t HEADER_SIZE = 105;

    OptionFlags flags;
    KdfSettings kdf{};
    KeyParameters params;
    OptionalBriganHeader header{};

    // Derives the 32-byte key (and, when encrypting or with a key file, the
    // salt) into `params`, filling `kdf`. Returns RESULT_OK,
    // RESULT_KEYFILE_CHANGED when the key file changed while it was read or
    // its path no longer names it once read, or RESULT_KDF_FAILED, and never
    // throws. With a key file, `keyFileRead` (when given) receives the
    // version of it whose digest is the salt.
    std::uint64_t derive_key(const std::string& password, KdfSettings& kdf, KeyParameters& params,
                             const OptionFlags& flags, const std::string& kdfName,
                             const std::filesystem::path& keyFilePath, FileVersion* keyFileRead = nullptr);
};

static_assert(sizeof(KeyManager::OptionalBriganHeader) == KeyManager::HEADER_SIZE,
              "the settings header is stored byte for byte");
