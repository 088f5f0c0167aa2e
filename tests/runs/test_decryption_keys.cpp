// The keys a decryption run derives: once per salt, key derivation and
// strength, reused by every later file of that salt, and kept by no later
// run. The run's derivations are counted through a stand-in that derives as
// the run does.

#include "engine/Hashing.h"
#include "tests/runs/FlowTestSupport.h"
#include "tests/support/EncryptedFiles.h"
#include "ui/runs/KeyMemo.h"

#include <string>
#include <vector>

using namespace runtest;
using testsupport::Bytes;
using testsupport::Recipe;
namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace {

const std::string kPassword = "open sesame";
const std::string kHeaderStatus = "status Argon2id low AES-256/GCM header yes compress no keyfile no";
const std::string kArgon2Search = "status Argon2id low AES-256/GCM header no compress no keyfile no";
const std::string kScryptSearch = "status Scrypt low AES-256/GCM header no compress no keyfile no";

// How a derivation is noted: its key derivation, its strength and the start
// of the salt it derived from.
std::string derivationOf(const std::string& kdf, std::uint64_t strength, const std::string& saltHex) {
    return kdf + " " + std::to_string(strength) + " " + saltHex.substr(0, 16);
}

std::string saltOf(const fs::path& encrypted) { return testsupport::hex(testsupport::EncryptedFile(encrypted).salt); }

// The run's key derivation, noting each key it derives.
class CountedDerivations {
public:
    RunKeyDerivation derivation() {
        return [this](KeyManager& keys, const std::string& password, const std::string& kdfName,
                      const fs::path& keyFile) {
            const std::uint64_t status = deriveRunKey(keys, password, kdfName, keyFile);
            made.push_back(derivationOf(kdfName, keys.kdf.strength, testsupport::hex(keys.params.salt)));
            return status;
        };
    }

    Events made;
};

// The files of one encryption run, and the plaintexts they were made from.
struct EncryptedRun {
    std::vector<fs::path> files;
    std::vector<fs::path> plain;
};

class DecryptionKeysTest : public FlowTest {
protected:
    void SetUp() override { fs::create_directory(work / "in"); }

    // Files that one encryption run wrote: one salt and one key for all.
    std::vector<fs::path> filesOfOneRun(const std::string& prefix, int count, const Recipe& recipe) {
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(maker.make(work / "in" / (prefix + std::to_string(i)), plaintext(i), recipe));
        }
        return files;
    }

    // Files that separate encryption runs wrote: each its own salt.
    std::vector<fs::path> filesOfSeparateRuns(const std::string& prefix, int count, const Recipe& recipe) {
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i) {
            testsupport::EncryptedFileMaker separateRun(kPassword);
            files.push_back(separateRun.make(work / "in" / (prefix + std::to_string(i)), plaintext(i), recipe));
        }
        return files;
    }

    // Decrypts `inputs` in one run, counting its derivations.
    void decrypt(const std::vector<fs::path>& inputs, const std::string& password, int strengthSpan = 2) {
        DecryptionSnapshot page = decryptionOf(inputs, password);
        page.strengthSpan = strengthSpan;
        page.keyFileTicked = keyFileTicked;
        page.files.keyFile = keyFile;
        page.files.previous = {"", "AES-256/GCM"};
        runDecryption(page, window.view(), derivations.derivation());
    }

    // Encrypts `count` fresh inputs with the key file in one run of the
    // encryption flow, into a folder of their own.
    EncryptedRun encryptWithKeyFile(const std::string& name, const std::string& kdf, int strength, bool header,
                                    int count) {
        EncryptedRun run;
        run.plain = makeInputs("plain-" + name, count);
        EncryptionSnapshot page = encryptionOf(run.plain, kPassword);
        page.keyFileTicked = true;
        page.files.keyFile = keyFile;
        page.strength = strength;
        page.header = header;
        // With the header the choices hold no "Auto".
        const int kdfIndex = kdf == "Argon2id" ? 1 : 2;
        page.kdfChoice = {kdf, header ? kdfIndex - 1 : kdfIndex};
        page.cipherChoice = {"AES-256/GCM", header ? 0 : 1};
        page.files.outputFolder = work / name;
        fs::create_directory(page.files.outputFolder);
        RecordingView encryption;
        runEncryption(page, encryption.view());
        EXPECT_EQ(encryption.eventsOf("file"), Events{});
        for (int i = 0; i < count; ++i) {
            run.files.push_back(outputFor(page.files.outputFolder / run.plain[i].filename(), i));
        }
        return run;
    }

    void useKeyFile() {
        keyFile = work / "key";
        testsupport::writeFile(keyFile, testsupport::pseudoRandomBytes(300));
        keyFileTicked = true;
    }

    std::string keyFileSalt() const { return testsupport::hex(getHashFile(keyFile, "SHA-3(512)")); }

    static Bytes plaintext(int seed) { return testsupport::textLikeBytes(6000, static_cast<std::uint32_t>(seed)); }

    testsupport::EncryptedFileMaker maker{kPassword};
    RecordingView window;
    CountedDerivations derivations;
    fs::path keyFile;
    bool keyFileTicked = false;
};

// The files of one encryption run cost one derivation for each key their
// search needs, and the settings that opened the first go first for the
// rest; files of separate runs, each with its own salt, cost what they
// cost alone.
TEST_F(DecryptionKeysTest, EachKeyIsDerivedOncePerSaltAndSettings) {
    const struct {
        const char* name;
        bool oneRun;
        Recipe recipe;
        Events kdfs;     // the keys each salt needs
        Events statuses; // of the two files
    } cases[] = {
        {"one run, with the header", true, {}, {"Argon2id"}, {kHeaderStatus, kHeaderStatus}},
        {"one run, searched, made with Scrypt",
         true,
         {.kdf = "Scrypt", .header = false},
         {"Argon2id", "Scrypt"},
         {kArgon2Search, kScryptSearch, kScryptSearch}},
        {"separate runs, with the header", false, {}, {"Argon2id"}, {kHeaderStatus, kHeaderStatus}},
        {"separate runs, searched, made with Scrypt",
         false,
         {.kdf = "Scrypt", .header = false},
         {"Argon2id", "Scrypt"},
         {kArgon2Search, kScryptSearch, kArgon2Search, kScryptSearch}},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::to_string(caseNumber++) + "-";
        const std::vector<fs::path> files =
            c.oneRun ? filesOfOneRun(prefix, 2, c.recipe) : filesOfSeparateRuns(prefix, 2, c.recipe);
        window.events.clear();
        derivations.made.clear();
        decrypt(files, kPassword);

        Events expected;
        for (std::size_t i = 0; i < (c.oneRun ? 1 : files.size()); ++i) {
            for (const std::string& kdf : c.kdfs) {
                expected.push_back(derivationOf(kdf, 0, saltOf(files[i])));
            }
        }
        EXPECT_EQ(derivations.made, expected);
        EXPECT_EQ(window.eventsOf("status"), c.statuses);
        EXPECT_EQ(window.eventsOf("file"), Events{});
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(testsupport::readFile(outputFor(files[i], static_cast<int>(i))), plaintext(static_cast<int>(i)));
        }
    }
}

// One salt under several key derivations: all files made with one key file
// share its digest as their salt, whatever runs made them and however. The
// key of one key derivation must never open a file of the other; and each
// search starts with the settings that opened the last file of that salt.
TEST_F(DecryptionKeysTest, AKeyFilesSaltIsSharedByEveryRunThatUsedIt) {
    useKeyFile();
    const EncryptedRun argon2Header = encryptWithKeyFile("a", "Argon2id", 0, true, 2);
    const EncryptedRun scrypt = encryptWithKeyFile("s", "Scrypt", 0, false, 2);
    const EncryptedRun argon2 = encryptWithKeyFile("n", "Argon2id", 0, false, 2);
    std::vector<fs::path> inputs;
    std::vector<fs::path> plain;
    for (int i = 0; i < 2; ++i) {
        for (const EncryptedRun* run : {&argon2Header, &scrypt, &argon2}) {
            inputs.push_back(run->files[i]);
            plain.push_back(run->plain[i]);
        }
    }
    decrypt(inputs, kPassword);

    EXPECT_EQ(derivations.made,
              (Events{derivationOf("Argon2id", 0, keyFileSalt()), derivationOf("Scrypt", 0, keyFileSalt())}));
    const std::string header = "status Argon2id low AES-256/GCM header yes compress no keyfile yes";
    const Events statuses = {header, kArgon2Search, kScryptSearch, kScryptSearch, kArgon2Search,
                             header, kArgon2Search, kScryptSearch, kScryptSearch, kArgon2Search};
    EXPECT_EQ(window.eventsOf("status"), statuses);
    EXPECT_EQ(window.eventsOf("file"), Events{});
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(testsupport::readFile(outputFor(inputs[i], static_cast<int>(i))), testsupport::readFile(plain[i]));
    }
}

// The run holds to the key file it read first. A key file saved anew once
// the first file's key is derived must not give a later key of the new
// version: the files made under the version read, whose keys come later in
// the search, still open, and the key file is read once for the run.
TEST_F(DecryptionKeysTest, AKeyFileChangedAfterItsFirstReadIsNotReadAgain) {
    useKeyFile();
    const EncryptedRun argon2 = encryptWithKeyFile("a", "Argon2id", 0, false, 1);
    const EncryptedRun scrypt = encryptWithKeyFile("s", "Scrypt", 0, false, 1);
    const std::string salt = keyFileSalt();
    int reads = 0;
    DecryptionSnapshot page = decryptionOf({argon2.files[0], scrypt.files[0]}, kPassword);
    page.strengthSpan = 0;
    page.keyFileTicked = true;
    page.files.keyFile = keyFile;
    const RunKeyDerivation derive = [&](KeyManager& keys, const std::string& password, const std::string& kdfName,
                                        const fs::path& chosen) {
        reads += keys.flags.test(OPT_KEYFILE) ? 1 : 0;
        const std::uint64_t status = derivations.derivation()(keys, password, kdfName, chosen);
        // Saved anew as soon as the run has read it.
        testsupport::writeFile(keyFile, testsupport::pseudoRandomBytes(300, 99));
        return status;
    };
    runDecryption(page, window.view(), derive);

    EXPECT_EQ(derivations.made, (Events{derivationOf("Argon2id", 0, salt), derivationOf("Scrypt", 0, salt)}));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(window.eventsOf("file"), Events{});
    EXPECT_EQ(testsupport::readFile(outputFor(argon2.files[0], 0)), testsupport::readFile(argon2.plain[0]));
    EXPECT_EQ(testsupport::readFile(outputFor(scrypt.files[0], 1)), testsupport::readFile(scrypt.plain[0]));
}

// A wrong password fails every file of the salt, each after its own trials,
// with the keys derived once. The memo knows no password: a run that kept
// it would open nothing with the right one typed next.
TEST_F(DecryptionKeysTest, AWrongPasswordDerivesEachKeyOnceAndTheNextRunDerivesAnew) {
    const struct {
        const char* name;
        bool header;
        Events kdfs;
        Events statuses;
    } cases[] = {
        {"with the header", true, {"Argon2id"}, {kHeaderStatus, kHeaderStatus}},
        {"searched", false, {"Argon2id", "Scrypt"}, {kArgon2Search, kScryptSearch, kArgon2Search, kScryptSearch}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<fs::path> files = filesOfOneRun(c.name, 2, {.header = c.header});
        Events keys;
        for (const std::string& kdf : c.kdfs) {
            keys.push_back(derivationOf(kdf, 0, saltOf(files[0])));
        }
        window.events.clear();
        derivations.made.clear();
        // Low strength only: each key the search needs costs a derivation.
        decrypt(files, "open sesame!", 0);
        EXPECT_EQ(derivations.made, keys);
        EXPECT_EQ(window.eventsOf("status"), c.statuses);
        Events named;
        for (const fs::path& file : files) {
            named.push_back("file C_MBOX_DECRYPT_ERROR " + file.string());
        }
        EXPECT_EQ(window.eventsOf("file"), named);

        window.events.clear();
        derivations.made.clear();
        decrypt(files, kPassword, 0);
        EXPECT_EQ(derivations.made, Events{keys.front()});
        EXPECT_EQ(window.eventsOf("file"), Events{});
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(testsupport::readFile(outputFor(files[i], static_cast<int>(i))), plaintext(static_cast<int>(i)));
        }
    }
}

// The middle file of one run's three was changed after it was written. It
// fails alone: the intact file after it still opens, and still first with
// the settings that opened the one before.
TEST_F(DecryptionKeysTest, ADamagedFileDoesNotFailAnIntactOneOfTheSameSalt) {
    const struct {
        const char* name;
        bool header;
        std::size_t kdfs;
        Events statuses;
    } cases[] = {
        {"with the header", true, 1, {kHeaderStatus, kHeaderStatus, kHeaderStatus}},
        {"searched", false, 2, {kArgon2Search, kArgon2Search, kScryptSearch, kArgon2Search}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<fs::path> files = filesOfOneRun(c.name, 3, {.header = c.header});
        Bytes damaged = testsupport::readFile(files[1]);
        damaged.back() ^= 0x01; // the tag
        testsupport::writeFile(files[1], damaged);
        window.events.clear();
        derivations.made.clear();
        decrypt(files, kPassword, 0);
        EXPECT_EQ(derivations.made.size(), c.kdfs);
        EXPECT_EQ(window.eventsOf("status"), c.statuses);
        EXPECT_EQ(window.eventsOf("file"), Events{"file C_MBOX_DECRYPT_ERROR " + files[1].string()});
        EXPECT_EQ(testsupport::readFile(outputFor(files[0], 0)), plaintext(0));
        EXPECT_FALSE(fs::exists(outputFor(files[1], 1)));
        EXPECT_EQ(testsupport::readFile(outputFor(files[2], 2)), plaintext(2));
    }
}

// Strength 1: 512 MiB and seconds for each key. One key file's salt at two
// strengths of one key derivation: the keys are kept apart, and the search
// for the file without the header opens it with the settings of the file
// before, without a further derivation.
TEST_F(DecryptionKeysTest, SlowKeysOfOneSaltAtTwoStrengthsAreKeptApart) {
    useKeyFile();
    const EncryptedRun low = encryptWithKeyFile("low", "Argon2id", 0, true, 2);
    const EncryptedRun medium = encryptWithKeyFile("medium", "Argon2id", 1, true, 1);
    const EncryptedRun searched = encryptWithKeyFile("searched", "Argon2id", 1, false, 1);
    const std::vector<fs::path> inputs = {low.files[0], medium.files[0], searched.files[0], low.files[1]};
    const std::vector<fs::path> plain = {low.plain[0], medium.plain[0], searched.plain[0], low.plain[1]};
    decrypt(inputs, kPassword);

    EXPECT_EQ(derivations.made,
              (Events{derivationOf("Argon2id", 0, keyFileSalt()), derivationOf("Argon2id", 1, keyFileSalt())}));
    const std::string header = " AES-256/GCM header yes compress no keyfile yes";
    EXPECT_EQ(window.eventsOf("status"),
              (Events{"status Argon2id low" + header, "status Argon2id medium" + header,
                      "status Argon2id medium AES-256/GCM header no compress no keyfile no",
                      "status Argon2id low" + header}));
    EXPECT_EQ(window.eventsOf("file"), Events{});
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(testsupport::readFile(outputFor(inputs[i], static_cast<int>(i))), testsupport::readFile(plain[i]));
    }
}

// A run over many salts keeps only the keys it used last, so its memory
// stays bounded; the key it used a moment ago is not the one dropped.
TEST(KeyMemoTest, KeepsTheKeysLastUsedUpToItsBound) {
    const auto salt = [](std::size_t n) { return SecureBytes(64, static_cast<std::uint8_t>(n)); };
    const KeySettings settings{"Argon2id", 0};
    KeyMemo memo;
    for (std::size_t n = 0; n < KeyMemo::CAPACITY; ++n) {
        memo.remember(salt(n), settings, SecureBytes(32, static_cast<std::uint8_t>(n)));
    }
    ASSERT_NE(memo.find(salt(0), settings), nullptr);
    memo.remember(salt(KeyMemo::CAPACITY), settings, SecureBytes(32, 0xEE));

    EXPECT_EQ(memo.size(), KeyMemo::CAPACITY);
    EXPECT_EQ(memo.find(salt(1), settings), nullptr);
    const SecureBytes* kept = memo.find(salt(0), settings);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, SecureBytes(32, 0));
    EXPECT_NE(memo.find(salt(KeyMemo::CAPACITY), settings), nullptr);
}

} // namespace
