#include "engine/KeyManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

struct StrengthCase {
    const char* kdfName;
    std::uint64_t strength;
    const char* key;
    KdfSettings kdf;
};

// Keys of stored files depend on every parameter of every strength, so each
// row is checked against a key computed with a reference tool from the same
// password and printable salt:
//   Argon2id: echo -n PASSWORD | argon2 SALT -id -t T -k M -p 4 -l 32 -v 13
//   Scrypt:   openssl kdf -keylen 32 -kdfopt pass:PASSWORD -kdfopt salt:SALT
//             -kdfopt n:N -kdfopt r:8 -kdfopt p:P -kdfopt maxmem_bytes:4294967296 SCRYPT
const StrengthCase kCases[] = {
    {"Argon2id", 1, "cc56ae25b5e4e12afe3dca5fd4ff3ba3acbba0f8923a58aceedf1c55563dc902", {1, 524280, 22, 4}},
    {"Scrypt", 1, "58518d930c88047ddc0405990e5cc045e3bfcdb1a1e5b4742a120907fed15cee", {1, 524288, 8, 3}},
    {"Argon2id", 2, "3985270af6eee837288a098fe3e490d97145b61bc4718d86555e91286818aa70", {2, 2097120, 32, 4}},
    {"Scrypt", 2, "140404b4722efac9279c3ca5818d451432aa289fb37b9c00f1e8eb75761bd9c1", {2, 2097152, 8, 4}},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StrengthCase& c, std::ostream* os) { *os << c.kdfName << " at strength " << c.strength; }

class KeyStrength : public ::testing::TestWithParam<StrengthCase> {};

} // namespace

TEST_P(KeyStrength, KnownAnswer) {
    const StrengthCase& c = GetParam();
    KeyManager km;
    km.flags.set(OPT_DECRYPT);
    km.kdf.strength = c.strength;
    km.params.salt = toSecure(std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/"));

    StderrCapture err;
    ASSERT_EQ(km.derive_key("correct horse battery staple", km.kdf, km.params, km.flags, c.kdfName, {}), RESULT_OK)
        << err.text();
    EXPECT_EQ(hex(km.params.key), c.key);
    EXPECT_EQ(km.kdf.strength, c.kdf.strength);
    EXPECT_EQ(km.kdf.param1, c.kdf.param1);
    EXPECT_EQ(km.kdf.param2, c.kdf.param2);
    EXPECT_EQ(km.kdf.param3, c.kdf.param3);
}

INSTANTIATE_TEST_SUITE_P(HigherStrengths, KeyStrength, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StrengthCase>& info) {
                             return std::string(info.param.kdfName) + "_" + std::to_string(info.param.strength);
                         });
