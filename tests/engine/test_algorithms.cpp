// Every algorithm name the program hands to Botan must resolve in the build we
// link against: a module left out of the minimized build would otherwise show
// up only as an empty digest or a failed file at run time.
#include "engine/KeyManager.h"

#include <botan/aead.h>
#include <botan/compression.h>
#include <botan/hash.h>
#include <botan/jitter_rng.h>
#include <botan/pwdhash.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(Algorithms, CiphersResolveInBothDirections) {
    for (const std::string_view cipher : CIPHER_NAMES) {
        const std::string name(cipher);
        for (auto dir : {Botan::Cipher_Dir::Encryption, Botan::Cipher_Dir::Decryption}) {
            auto mode = Botan::AEAD_Mode::create(name, dir);
            ASSERT_NE(mode, nullptr) << name;
            EXPECT_EQ(mode->default_nonce_length(), 12u) << name;
            EXPECT_EQ(mode->tag_size(), 16u) << name;
            EXPECT_TRUE(mode->valid_keylength(32)) << name;
        }
    }
}

TEST(Algorithms, HashesResolveWithTheirLengths) {
    const std::pair<std::string, size_t> hashes[] = {
        {"SHA-3(512)", 64}, {"SHA-512", 64},      {"SHA-256", 32},   {"Skein-512(512)", 64},
        {"Skein-512", 64},  {"BLAKE2b(512)", 64}, {"BLAKE2s(256)", 32}, {"BLAKE2s", 32},
    };
    for (const auto& [name, length] : hashes) {
        auto hash = Botan::HashFunction::create(name);
        ASSERT_NE(hash, nullptr) << name;
        EXPECT_EQ(hash->output_length(), length) << name;
    }
}

TEST(Algorithms, PasswordHashesAndZlibResolve) {
    for (const std::string_view kdf : KDF_NAMES) {
        EXPECT_NE(Botan::PasswordHashFamily::create(std::string(kdf)), nullptr) << kdf;
    }
    EXPECT_NE(Botan::Compression_Algorithm::create("zlib"), nullptr);
    EXPECT_NE(Botan::Decompression_Algorithm::create("zlib"), nullptr);
}

TEST(Algorithms, JitterGeneratorDraws) {
    Botan::Jitter_RNG jitter;
    const auto bytes = jitter.random_vec(32);
    EXPECT_EQ(bytes.size(), 32u);
}
