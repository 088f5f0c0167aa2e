#include "engine/KeyManager.h"

#include "engine/Hashing.h"
#include "engine/Randomness.h"
#include "platform/VersionAtPath.h"

#include <botan/auto_rng.h>
#include <botan/exceptn.h>
#include <botan/hash.h>
#include <botan/jitter_rng.h>
#include <botan/pwdhash.h>

#include <array>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr int MAX_SALT_TRIES = 1000;

struct KdfParams {
    std::uint64_t param1;
    std::uint64_t param2;
    std::uint64_t param3;
};

// Every key ever written depends on these values: never change them.
// Argon2id: memory in KiB, iterations, parallelism.
constexpr std::array<KdfParams, KDF_STRENGTHS> ARGON2ID_PARAMS{{
    {131070, 12, 4},
    {524280, 22, 4},
    {2097120, 32, 4},
}};
// Scrypt: N, r, p.
constexpr std::array<KdfParams, KDF_STRENGTHS> SCRYPT_PARAMS{{
    {131072, 8, 1},
    {524288, 8, 3},
    {2097152, 8, 4},
}};

// Draws until a salt passes the randomness test.
template <typename Draw>
SecureBytes firstPassingSalt(Draw draw) {
    for (int tries = 0; tries < MAX_SALT_TRIES; ++tries) {
        SecureBytes salt = draw();
        if (testRandomness(salt)) {
            return salt;
        }
    }
    throw std::runtime_error("Failed to generate quality salt after multiple attempts.");
}

// The jitter source's bytes and the system generator's, hashed together.
SecureBytes jitterMixedSalt(Botan::RandomNumberGenerator& rng) {
    // Only this path draws from the jitter source, so only this path
    // depends on it starting up on this machine.
    Botan::Jitter_RNG jitter;
    SecureBytes jitterBytes(KeyManager::SALT_SIZE, 0);
    SecureBytes autoBytes(KeyManager::SALT_SIZE, 0);
    auto hash = Botan::HashFunction::create_or_throw("BLAKE2b(512)");
    return firstPassingSalt([&] {
        jitter.randomize(jitterBytes);
        rng.randomize(autoBytes);
        hash->update(jitterBytes);
        hash->update(autoBytes);
        return hash->final();
    });
}

// A new salt for an encryption without a key file, from the source the
// flags choose; `entropy` is the digest of the mouse bytes.
SecureBytes freshSalt(const OptionFlags& flags, const SecureBytes& entropy) {
    Botan::AutoSeeded_RNG rng(RNG_RESEED_INTERVAL);
    if (flags.test(OPT_HPRNG)) {
        if (entropy.empty()) {
            throw std::exception();
        }
        // The mouse bytes go in as additional input; the draw is used as it
        // comes.
        SecureBytes salt(KeyManager::SALT_SIZE, 0);
        rng.randomize_with_input(salt, entropy);
        return salt;
    }
    if (flags.test(OPT_JPRNG)) {
        return jitterMixedSalt(rng);
    }
    return firstPassingSalt([&rng] {
        SecureBytes salt(KeyManager::SALT_SIZE, 0);
        rng.randomize(salt);
        return salt;
    });
}

// A key file that changed while it was read, or whose path names another
// file once it was read.
class KeyFileChanged : public std::runtime_error {
public:
    KeyFileChanged() : std::runtime_error("The key file changed while it was read.") {}
};

// The key file's digest, the salt, when the file read to its end is the one
// opened, unchanged, and its path still names it then: a key file still
// being written (a download, a copy) or saved anew during the read would
// give the salt of no version of it, and the files encrypted under that salt
// could never be opened with it. Empty when the file could not be read;
// `read` receives the version hashed.
SecureBytes keyFileSalt(const fs::path& path, FileVersion& read) {
    FileDigest digest;
    try {
        digest = getFileDigest(path, "SHA-3(512)");
    } catch (const std::exception& e) {
        std::cerr << "Error in getHashFile: " << e.what() << std::endl;
        return {};
    }
    if (digest.afterReading != digest.opened) {
        throw KeyFileChanged();
    }
    std::error_code error;
    switch (versionAtPath(path, digest.opened, error)) {
    case AtPath::TheVersionRead:
        break;
    case AtPath::Other:
        throw KeyFileChanged();
    case AtPath::Unknown:
        // Not known to have changed: the look itself failed.
        throw std::runtime_error("The key file could not be looked at once read: " + error.message());
    }
    read = digest.opened;
    return std::move(digest.digest);
}

KdfSettings kdfSettingsFor(const std::string& kdfName, std::uint64_t strength) {
    const std::array<KdfParams, KDF_STRENGTHS>* table = nullptr;
    const char* strengthError = nullptr;
    if (kdfName == KDF_NAMES[0]) {
        table = &ARGON2ID_PARAMS;
        strengthError = "Invalid KDF strength for Argon2id.";
    } else if (kdfName == KDF_NAMES[1]) {
        table = &SCRYPT_PARAMS;
        strengthError = "Invalid KDF strength for Scrypt.";
    } else {
        throw std::runtime_error("Unsupported KDF: " + kdfName);
    }
    if (strength >= table->size()) {
        throw std::runtime_error(strengthError);
    }
    const KdfParams& row = (*table)[strength];
    return KdfSettings{strength, row.param1, row.param2, row.param3};
}

} // namespace

std::uint64_t KeyManager::derive_key(const std::string& password, KdfSettings& kdf, KeyParameters& params,
                                     const OptionFlags& flags, const std::string& kdfName,
                                     const fs::path& keyFilePath, FileVersion* keyFileRead) {
    if (!flags.any()) {
        return RESULT_KDF_FAILED;
    }

    try {
        params.key.assign(KEY_SIZE, 0);
        if (flags.test(OPT_ENCRYPT) && !flags.test(OPT_KEYFILE)) {
            // A draw that fails leaves a zeroed salt, never an earlier one.
            params.salt.assign(SALT_SIZE, 0);
            params.salt = freshSalt(flags, params.entropy);
        }
        if (flags.test(OPT_KEYFILE) && (flags.test(OPT_ENCRYPT) || flags.test(OPT_DECRYPT))) {
            if (!fs::exists(keyFilePath)) {
                throw std::exception();
            }
            // The key file's digest is the salt; one that cannot be read
            // leaves none, and one that changed meanwhile gives none.
            params.salt.clear();
            FileVersion read;
            params.salt = keyFileSalt(keyFilePath, read);
            if (keyFileRead != nullptr) {
                *keyFileRead = read;
            }
        }
        // A decryption without a key file must have read the salt from the
        // file before it gets here.
        if (params.salt.empty()) {
            throw std::exception();
        }

        kdf = kdfSettingsFor(kdfName, kdf.strength);
        auto family = Botan::PasswordHashFamily::create_or_throw(kdfName);
        auto pwdhash = family->from_params(kdf.param1, kdf.param2, kdf.param3);
        pwdhash->derive_key(params.key.data(), params.key.size(), password.data(), password.size(),
                            params.salt.data(), params.salt.size());
        return RESULT_OK;
    } catch (const KeyFileChanged& e) {
        std::cerr << "Runtime error: " << e.what() << std::endl;
        return RESULT_KEYFILE_CHANGED;
    } catch (const Botan::Exception& e) {
        std::cerr << "Botan exception: " << e.what() << std::endl;
        return RESULT_KDF_FAILED;
    } catch (const std::runtime_error& e) {
        std::cerr << "Runtime error: " << e.what() << std::endl;
        return RESULT_KDF_FAILED;
    } catch (...) {
        std::cerr << "Unknown error occurred during key derivation." << std::endl;
        return RESULT_KDF_FAILED;
    }
}
