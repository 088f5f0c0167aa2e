#include "engine/Hashing.h"
#include "engine/KeyManager.h"
#include "engine/Randomness.h"
#include "tests/support/FileGate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// A printable 64-byte salt, so that the reference tools can take it as given.
const std::string kSalt = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
const std::string kPassword = "correct horse battery staple";

OptionFlags flagsOf(std::initializer_list<std::size_t> bits) {
    OptionFlags f;
    for (std::size_t b : bits) {
        f.set(b);
    }
    return f;
}

// Marker contents, to tell "untouched" from "rewritten".
const SecureBytes kOldKey(32, 0xAB);
const KdfSettings kOldKdf{0, 11, 22, 33};

bool sameKdf(const KdfSettings& a, const KdfSettings& b) {
    return a.strength == b.strength && a.param1 == b.param1 && a.param2 == b.param2 && a.param3 == b.param3;
}

std::string describe(const KdfSettings& k) {
    std::ostringstream out;
    out << '(' << k.strength << ", " << k.param1 << ", " << k.param2 << ", " << k.param3 << ')';
    return out.str();
}

// Derives with a salt as a decryption run has it: read from the file, no key
// file.
struct Derived {
    std::uint64_t result;
    std::string key;
    KdfSettings kdf;
    std::string salt;
    std::string errors;
};

Derived deriveFromSalt(const std::string& password, const std::string& kdfName, std::uint64_t strength,
                       const std::string& salt = kSalt) {
    KeyManager km;
    km.flags = flagsOf({OPT_DECRYPT});
    km.kdf.strength = strength;
    km.params.salt = toSecure(salt);
    StderrCapture err;
    const auto result = km.derive_key(password, km.kdf, km.params, km.flags, kdfName, {});
    return {result, hex(km.params.key), km.kdf, hex(km.params.salt), err.text()};
}

} // namespace

// Expected keys computed with the reference tools, not with the library under
// test:
//   Argon2id: echo -n PASSWORD | argon2 SALT -id -t 12 -k 131070 -p 4 -l 32 -v 13
//             (the empty password through libargon2's argon2id_hash_raw, since
//             the command refuses an empty input);
//   Scrypt:   Python hashlib.scrypt(PASSWORD, salt=SALT, n=131072, r=8, p=1,
//             dklen=32), also checked with `openssl kdf ... SCRYPT`.
TEST(KeyDerivation, StrengthZeroKnownAnswers) {
    struct Case {
        const char* kdfName;
        std::string password;
        const char* key;
        KdfSettings kdf;
    };
    const std::vector<Case> cases = {
        {"Argon2id", kPassword, "55e4352aca8a57136809f888ed0a2ce8c1b3d15617c308f7e00c4e1dc0956900",
         {0, 131070, 12, 4}},
        {"Argon2id", "", "8bae0ea8757255ffc14740b944aaf5155217d166c8f8adb26b207799569c1c11", {0, 131070, 12, 4}},
        {"Scrypt", kPassword, "ec7cd8cc03439a8358d956dd12f805e2e660734fec8261a1dafa9a07c7ae2f4a",
         {0, 131072, 8, 1}},
        {"Scrypt", "", "bc7b425a1815200e1d6e76e32be6cbfbe7cf6d7f790d0de63d715451784725bf", {0, 131072, 8, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kdfName) + (c.password.empty() ? ", empty password" : ""));
        const Derived d = deriveFromSalt(c.password, c.kdfName, 0);
        EXPECT_EQ(d.result, RESULT_OK);
        EXPECT_EQ(d.key, c.key);
        EXPECT_TRUE(sameKdf(d.kdf, c.kdf)) << describe(d.kdf);
        EXPECT_EQ(d.salt, hex(toSecure(kSalt))) << "a salt read from the file is used unchanged";
        EXPECT_EQ(d.errors, "");
    }
}

// Salts are sampled cheaply by naming an unsupported function: the salt is
// made before the name is checked, and nothing expensive runs.
class FreshSalt : public ::testing::Test {
protected:
    std::vector<SecureBytes> sampleSalts(const OptionFlags& flags, int count, const SecureBytes& entropy = {}) {
        std::vector<SecureBytes> salts;
        for (int i = 0; i < count; ++i) {
            KeyManager km;
            km.flags = flags;
            km.params.entropy = entropy;
            StderrCapture err;
            EXPECT_EQ(km.derive_key(kPassword, km.kdf, km.params, km.flags, "Auto", {}), RESULT_KDF_FAILED);
            EXPECT_EQ(err.lines(), std::vector<std::string>{"Runtime error: Unsupported KDF: Auto"});
            EXPECT_EQ(km.params.salt.size(), 64u);
            EXPECT_EQ(km.params.key, SecureBytes(32, 0));
            salts.push_back(km.params.salt);
        }
        return salts;
    }

    static std::size_t distinct(const std::vector<SecureBytes>& salts) {
        std::set<std::string> seen;
        for (const auto& s : salts) {
            seen.insert(hex(s));
        }
        return seen.size();
    }
    static std::size_t passing(const std::vector<SecureBytes>& salts) {
        std::size_t n = 0;
        for (const auto& s : salts) {
            n += testRandomness(s) ? 1 : 0;
        }
        return n;
    }

    const SecureBytes entropy = getHashData(toSecure(std::string("mouse bytes")), "Skein-512");
};

TEST_F(FreshSalt, GeneratorAndJitterSaltsPassTheRandomnessTest) {
    for (const auto& flags : {flagsOf({OPT_ENCRYPT}), flagsOf({OPT_ENCRYPT, OPT_JPRNG})}) {
        SCOPED_TRACE(flags.to_string());
        const auto salts = sampleSalts(flags, 12);
        EXPECT_EQ(passing(salts), salts.size());
        EXPECT_EQ(distinct(salts), salts.size());
    }
}

// The mouse-entropy salt is one untested draw, and it decides over the jitter
// option. Only about one random 64-byte string in six or seven passes the
// test, so among 20 untested draws some fail (all passing: about 1e-16).
TEST_F(FreshSalt, EntropySaltIsOneUntestedDrawAndWinsOverJitter) {
    for (const auto& flags : {flagsOf({OPT_ENCRYPT, OPT_HPRNG}), flagsOf({OPT_ENCRYPT, OPT_HPRNG, OPT_JPRNG})}) {
        SCOPED_TRACE(flags.to_string());
        const auto salts = sampleSalts(flags, 20, entropy);
        EXPECT_LT(passing(salts), salts.size());
        EXPECT_EQ(distinct(salts), salts.size()) << "the generator is mixed with the entropy, not replaced by it";
    }
}

// An encryption's key and salt, given back to a decryption, give the same key;
// two encryptions with the same settings share neither salt nor key.
TEST(KeyDerivation, EncryptionKeyIsReproducedFromItsSalt) {
    KeyManager first;
    first.flags = flagsOf({OPT_ENCRYPT});
    ASSERT_EQ(first.derive_key(kPassword, first.kdf, first.params, first.flags, "Scrypt", {}), RESULT_OK);
    ASSERT_EQ(first.params.key.size(), 32u);
    EXPECT_NE(first.params.key, SecureBytes(32, 0));

    KeyManager second;
    second.flags = flagsOf({OPT_ENCRYPT});
    ASSERT_EQ(second.derive_key(kPassword, second.kdf, second.params, second.flags, "Scrypt", {}), RESULT_OK);
    EXPECT_NE(second.params.salt, first.params.salt);
    EXPECT_NE(second.params.key, first.params.key);

    const std::string salt(first.params.salt.begin(), first.params.salt.end());
    const Derived again = deriveFromSalt(kPassword, "Scrypt", 0, salt);
    EXPECT_EQ(again.result, RESULT_OK);
    EXPECT_EQ(again.key, hex(first.params.key));
}

namespace {

enum class Expect { Untouched, Zeroed, Empty, Fresh };

struct FailureCase {
    std::string what;
    OptionFlags flags;
    bool presetSalt;         // a salt as read from a file
    const char* kdfName;
    std::uint64_t strength;
    const char* keyFile;     // name inside the test folder; nullptr: no path
    std::vector<std::string> lines;
    Expect key;
    Expect salt;
};

const std::string kUnknown = "Unknown error occurred during key derivation.";

} // namespace

TEST(KeyDerivation, FailuresReturnKdfFailedAndLeaveTheRecordsAsSpecified) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "keyfile", std::string("key file content"));

    const std::vector<FailureCase> cases = {
        {"no flag", {}, true, "Argon2id", 0, nullptr, {}, Expect::Untouched, Expect::Untouched},
        {"entropy option without entropy", flagsOf({OPT_ENCRYPT, OPT_HPRNG}), true, "Scrypt", 0, nullptr,
         {kUnknown}, Expect::Zeroed, Expect::Zeroed},
        {"decrypting with a missing key file", flagsOf({OPT_DECRYPT, OPT_KEYFILE}), true, "Scrypt", 0, "missing",
         {kUnknown}, Expect::Zeroed, Expect::Untouched},
        {"encrypting with a missing key file", flagsOf({OPT_ENCRYPT, OPT_KEYFILE}), false, "Scrypt", 0, "missing",
         {kUnknown}, Expect::Zeroed, Expect::Empty},
        {"key file that is a folder", flagsOf({OPT_DECRYPT, OPT_KEYFILE}), true, "Scrypt", 0, "folder",
         {"Error in getHashFile: Failed to open file", kUnknown}, Expect::Zeroed, Expect::Empty},
        {"decrypting without a salt", flagsOf({OPT_DECRYPT}), false, "Scrypt", 0, nullptr, {kUnknown},
         Expect::Zeroed, Expect::Empty},
        // The key file is read only in an encryption or a decryption run.
        {"key-file flag alone", flagsOf({OPT_KEYFILE}), false, "Scrypt", 0, "keyfile", {kUnknown}, Expect::Zeroed,
         Expect::Empty},
        {"lower-case name", flagsOf({OPT_DECRYPT}), true, "argon2id", 0, nullptr,
         {"Runtime error: Unsupported KDF: argon2id"}, Expect::Zeroed, Expect::Untouched},
        {"Auto when encrypting", flagsOf({OPT_ENCRYPT}), false, "Auto", 0, nullptr,
         {"Runtime error: Unsupported KDF: Auto"}, Expect::Zeroed, Expect::Fresh},
        {"strength 3, Argon2id", flagsOf({OPT_DECRYPT}), true, "Argon2id", 3, nullptr,
         {"Runtime error: Invalid KDF strength for Argon2id."}, Expect::Zeroed, Expect::Untouched},
        {"strength 3, Scrypt", flagsOf({OPT_DECRYPT}), true, "Scrypt", 3, nullptr,
         {"Runtime error: Invalid KDF strength for Scrypt."}, Expect::Zeroed, Expect::Untouched},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyManager km;
        km.flags = c.flags;
        km.kdf = kOldKdf;
        km.kdf.strength = c.strength;
        const KdfSettings kdfBefore = km.kdf;
        km.params.key = kOldKey;
        if (c.presetSalt) {
            km.params.salt = toSecure(kSalt);
        }
        const std::filesystem::path keyFile = c.keyFile ? dir / c.keyFile : std::filesystem::path();

        StderrCapture err;
        EXPECT_EQ(km.derive_key(kPassword, km.kdf, km.params, km.flags, c.kdfName, keyFile), RESULT_KDF_FAILED);
        EXPECT_EQ(err.lines(), c.lines);

        switch (c.key) {
        case Expect::Untouched: EXPECT_EQ(km.params.key, kOldKey); break;
        case Expect::Zeroed: EXPECT_EQ(km.params.key, SecureBytes(32, 0)); break;
        default: ADD_FAILURE() << "no such expectation for the key";
        }
        switch (c.salt) {
        case Expect::Untouched:
            EXPECT_EQ(km.params.salt, c.presetSalt ? toSecure(kSalt) : SecureBytes());
            break;
        case Expect::Zeroed: EXPECT_EQ(km.params.salt, SecureBytes(64, 0)); break;
        case Expect::Empty: EXPECT_TRUE(km.params.salt.empty()); break;
        case Expect::Fresh:
            EXPECT_EQ(km.params.salt.size(), 64u);
            EXPECT_TRUE(testRandomness(km.params.salt));
            break;
        }
        // Every failure comes before the parameters are written.
        EXPECT_TRUE(sameKdf(km.kdf, kdfBefore)) << describe(km.kdf);
    }
}

class KeyFileSalt : public ::testing::Test {
protected:
    Derived derive(const OptionFlags& flags, const std::filesystem::path& keyFile, const SecureBytes& salt = {}) {
        KeyManager km;
        km.flags = flags;
        km.params.salt = salt;
        StderrCapture err;
        const auto result = km.derive_key(kPassword, km.kdf, km.params, km.flags, "Scrypt", keyFile);
        return {result, hex(km.params.key), km.kdf, hex(km.params.salt), err.text()};
    }

    TempDir dir;
};

// The salt is the key file's SHA-3(512) digest, whatever the file is called,
// in both directions; a salt read from the file does not count.
TEST_F(KeyFileSalt, SameContentUnderAnotherNameGivesTheSameSaltAndKey) {
    const Bytes content = pseudoRandomBytes(5000, 9);
    writeFile(dir / "key.bin", content);
    writeFile(dir / "renamed copy", content);

    const Derived enc = derive(flagsOf({OPT_ENCRYPT, OPT_KEYFILE}), dir / "key.bin");
    ASSERT_EQ(enc.result, RESULT_OK) << enc.errors;
    EXPECT_EQ(enc.salt, hex(getHashData(toSecure(content), "SHA-3(512)")));

    const Derived dec = derive(flagsOf({OPT_DECRYPT, OPT_KEYFILE}), dir / "renamed copy", toSecure(kSalt));
    ASSERT_EQ(dec.result, RESULT_OK) << dec.errors;
    EXPECT_EQ(dec.salt, enc.salt);
    EXPECT_EQ(dec.key, enc.key);
    EXPECT_EQ(enc.errors + dec.errors, "");
}

// With a key file the fresh-salt options are not used: an entropy option
// without entropy does not fail.
TEST_F(KeyFileSalt, EmptyKeyFileIsAcceptedAndOverridesTheFreshSalt) {
    writeFile(dir / "empty", std::string());
    const Derived d = derive(flagsOf({OPT_ENCRYPT, OPT_KEYFILE, OPT_HPRNG, OPT_JPRNG}), dir / "empty");
    EXPECT_EQ(d.result, RESULT_OK) << d.errors;
    // SHA3-512 of the empty message (Python's hashlib.sha3_512(b"")).
    EXPECT_EQ(d.salt, "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
                      "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26");
    EXPECT_EQ(d.errors, "");
}

// A key file that changes while its digest is taken gives the salt of no
// version of it: the derivation fails with RESULT_KEYFILE_CHANGED, leaves no
// salt and hands back no version, in both directions. So it does when the
// file grows, when another file is renamed over its path, and when it is
// rewritten in place with its modification time put back, before its first
// read or once a few of the hasher's 64 KiB reads went through. Unchanged,
// the salt is the file's digest and the version handed back is the file's.
TEST_F(KeyFileSalt, AKeyFileThatChangesWhileItIsReadGivesNoSalt) {
    const std::filesystem::path keyFile = dir / "key.bin";
    // Several of the hasher's reads, so that a later read can be held too.
    const Bytes content = pseudoRandomBytes(5 * 64 * 1024 + 1000, 12);
    const Bytes newer = pseudoRandomBytes(content.size(), 13);
    const auto append = [&] {
        std::ofstream file(keyFile, std::ios::binary | std::ios::app);
        file << "one more line\n";
    };
    const struct {
        const char* name;
        std::function<void()> change;
        int readsBefore; // the reads let through before the change
        std::uint64_t expected;
    } cases[] = {
        {"unchanged", [] {}, 0, RESULT_OK},
        {"appended to", append, 0, RESULT_KEYFILE_CHANGED},
        {"appended to once partly read", append, 2, RESULT_KEYFILE_CHANGED},
        {"replaced by a rename once partly read",
         [&] {
             writeFile(dir / "key.new", newer);
             std::filesystem::rename(dir / "key.new", keyFile);
         },
         1, RESULT_KEYFILE_CHANGED},
        {"rewritten in place once partly read, its modification time put back",
         [&] { rewriteKeepingTheTime(keyFile, newer); }, 2, RESULT_KEYFILE_CHANGED},
    };
    for (const bool encrypting : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypting ? ", encrypting" : ", decrypting"));
            writeFile(keyFile, content);
            // An hour back, so that a write shows in the modification time
            // however coarse the file system's clock.
            std::filesystem::last_write_time(keyFile,
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
            KeyManager km;
            km.flags = encrypting ? flagsOf({OPT_ENCRYPT, OPT_KEYFILE}) : flagsOf({OPT_DECRYPT, OPT_KEYFILE});
            if (!encrypting) {
                km.params.salt = toSecure(kSalt); // as read from the file
            }
            FileVersion read;
            std::uint64_t status = 0;
            std::vector<std::string> errors;
            {
                StderrCapture err;
                // Made before the gate, so that it goes after it: a failure
                // here lets the held read go before the derivation is waited
                // for.
                std::future<std::uint64_t> derivation;
                FileGate gate(keyFile, FileGate::Hold::Reads);
                if (!gate.held()) {
                    GTEST_SKIP() << "no permission events here to hold a read";
                }
                derivation = std::async(std::launch::async, [&] {
                    return km.derive_key(kPassword, km.kdf, km.params, km.flags, "Scrypt", keyFile, &read);
                });
                bool reading = gate.waitForHold();
                for (int i = 0; reading && i < c.readsBefore; ++i) {
                    gate.allow();
                    reading = gate.waitForHold();
                }
                if (reading) {
                    c.change();
                }
                gate.release();
                status = derivation.get();
                errors = err.lines();
                ASSERT_TRUE(reading) << "the key file was not read as often";
            }
            EXPECT_EQ(status, c.expected);
            if (c.expected == RESULT_OK) {
                EXPECT_EQ(hex(km.params.salt), hex(getHashData(toSecure(content), "SHA-3(512)")));
                EXPECT_EQ(std::optional<FileVersion>(read), fileVersion(keyFile));
                EXPECT_EQ(errors, std::vector<std::string>{});
            } else {
                EXPECT_TRUE(km.params.salt.empty()) << hex(km.params.salt);
                EXPECT_EQ(km.params.key, SecureBytes(32, 0));
                EXPECT_EQ(read, FileVersion{}) << "a version handed back for a key file that changed";
                EXPECT_EQ(errors, std::vector<std::string>{"Runtime error: The key file changed while it was read."});
            }
        }
    }
}
