// The decryption run on the real window: files with the settings header,
// the search for files without it, and every way a file can fail.

#include "tests/ui_window/RunTestSupport.h"

#include "engine/FileEncryptor.h"
#include "engine/KeyManager.h"
#include "ui/EncryptFrame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>
#include <tuple>

using namespace uitest;
using testsupport::Bytes;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "open sesame";
const std::vector<std::string> kKdfs = {"Argon2id", "Scrypt"};

// How a test file is made, as an encryption run would make it.
struct Recipe {
    std::string kdf = "Argon2id";
    std::uint64_t strength = 0;
    std::size_t cipher = 0; // in the list without "Auto"
    bool header = true;
    bool compress = false;
    std::string password = kPassword;
};

class DecryptionRunTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        fs::create_directory(work / "in");
    }

    // A run's key state for these settings; like a run, files made with the
    // same ones share a key and a salt.
    KeyManager& keysFor(const Recipe& recipe) {
        const auto id = std::make_tuple(recipe.kdf, recipe.strength, recipe.password);
        auto found = keyCache.find(id);
        if (found == keyCache.end()) {
            found = keyCache.try_emplace(id).first;
            KeyManager& keys = found->second;
            keys.flags.set(OPT_ENCRYPT);
            keys.kdf.strength = recipe.strength;
            EXPECT_EQ(keys.derive_key(recipe.password, keys.kdf, keys.params, keys.flags, recipe.kdf, {}), RESULT_OK);
        }
        return found->second;
    }

    // Encrypts `plain` with the engine into in/`name`.
    fs::path makeFile(const std::string& name, const Bytes& plain, const Recipe& recipe = {}) {
        const fs::path plainPath = work / ("plain-" + name);
        testsupport::writeFile(plainPath, plain);
        KeyManager& keys = keysFor(recipe);
        keys.flags.set(OPT_HEADER, recipe.header);
        keys.flags.set(OPT_COMPRESS, recipe.compress);
        FileEncryptor encryptor;
        const auto kdfIndex = static_cast<std::uint8_t>(recipe.kdf == "Argon2id" ? 0 : 1);
        keys.header = encryptor.build_header(1, static_cast<std::uint8_t>(recipe.cipher), kdfIndex,
                                             static_cast<std::uint8_t>(recipe.strength), recipe.compress, 0);
        const fs::path path = work / "in" / name;
        EXPECT_EQ(encryptor.encrypt(keys, plainPath, path, testsupport::kCipherNames[recipe.cipher], keys.flags),
                  RESULT_OK);
        return path;
    }

    static Bytes plaintext(std::uint32_t seed) { return testsupport::textLikeBytes(6000, seed); }

    void decrypt() {
        click(ui->decryptButton);
        ASSERT_TRUE(waitForRunEnd(600));
    }

    ExpectMessage failedFile(const fs::path& input) const { return fileFailure("C_MBOX_DECRYPT_ERROR", input); }

    std::map<std::tuple<std::string, std::uint64_t, std::string>, KeyManager> keyCache;
    ExpectMessage keyDerivationFailed() const { return checkFailure("C_MBOX_DECRYPT_ERROR", "C_MBOX_DECRYPT"); }
};

TEST_F(DecryptionRunTest, ChecksNameTheMissingFilesFirstThenTheMissingPassword) {
    wxTEST_DIALOG(decrypt(), checkFailure("C_MBOX_DECRYPT_FILE_SELECTED", "C_MBOX_FILE"));

    const fs::path input = makeFile("a", plaintext(1));
    selectFiles({input});
    setPasswords("", kPassword);
    wxTEST_DIALOG(decrypt(), checkFailure("C_MBOX_DECRYPT_PASS_ERROR", "C_MBOX_PASSWORD"));
    EXPECT_EQ(ui->confirm->GetValue(), kPassword);
    EXPECT_FALSE(fs::exists(outputFor(input, 0)));

    // The confirmation field plays no part.
    setPasswords(kPassword, "");
    decrypt();
    EXPECT_EQ(testsupport::readFile(outputFor(input, 0)), plaintext(1));
    EXPECT_TRUE(ui->password->IsEmpty());
}

TEST_F(DecryptionRunTest, AFileWithTheHeaderIsDecryptedFromItsOwnSettings) {
    const fs::path input = makeFile("a", plaintext(2), {.kdf = "Scrypt", .cipher = 3, .compress = true});
    selectFiles({input});
    // Whatever the page says plays no part.
    ui->cipher->SetSelection(1);
    ui->strength->SetValue(2);
    setPassword(kPassword);
    decrypt();
    EXPECT_EQ(testsupport::readFile(outputFor(input, 0)), plaintext(2));
    EXPECT_EQ(statusValue(1, "STATUS_CIPHER"), "Camellia-256/GCM");
    EXPECT_EQ(statusValue(2, "STATUS_KDF_ALGO"), "Scrypt");
    EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_LOW").utf8_string());
    EXPECT_EQ(statusValue(4, "STATUS_HEADER"), text("STATUS_YES").utf8_string());
    EXPECT_EQ(statusValue(5, "STATUS_COMPRESS"), text("STATUS_YES").utf8_string());
    EXPECT_EQ(ui->progress->GetValue(), 100);
}

TEST_F(DecryptionRunTest, AFileWithoutTheHeaderIsFoundAtItsStrengthAndKeyDerivation) {
    for (const bool headerBoxTicked : {false, true}) {
        for (const std::string& kdf : kKdfs) {
            for (const bool compress : {false, true}) {
                SCOPED_TRACE(kdf + (compress ? " compressed" : "") + (headerBoxTicked ? " header box ticked" : ""));
                TearDown();
                SetUp();
                if (headerBoxTicked) {
                    wxTEST_DIALOG(setChecked(ui->headerBox, true),
                                  ExpectMessage(text("C_MBOX_HEADER_ALERT"), "Message", wxOK));
                }
                const fs::path input =
                    makeFile("a", plaintext(3), {.kdf = kdf, .cipher = 2, .header = false, .compress = compress});
                selectFiles({input});
                setPassword(kPassword);
                decrypt();
                EXPECT_EQ(testsupport::readFile(outputFor(input, 0)), plaintext(3));
                fs::remove(outputFor(input, 0));
                // Nothing was tried after the key that verified.
                EXPECT_EQ(statusValue(2, "STATUS_KDF_ALGO"), kdf);
                EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_LOW").utf8_string());
                EXPECT_EQ(statusValue(4, "STATUS_HEADER"), text("STATUS_NO").utf8_string());
                EXPECT_EQ(statusValue(5, "STATUS_COMPRESS"), text("STATUS_NO").utf8_string());
            }
        }
    }
}

TEST_F(DecryptionRunTest, EveryFailedFileIsNamedAndTheRunGoesOnWithTheNext) {
    // Among good files: a file cut short inside its data (121), headers
    // whose cipher, key derivation or strength lies outside its list, a file
    // shorter than its prefix, and one that went away after it was chosen.
    const fs::path good1 = makeFile("a", plaintext(1));
    const fs::path cut = makeFile("b", plaintext(2));
    fs::resize_file(cut, 181 + 5);
    std::vector<fs::path> badHeaders;
    for (const auto& [at, value] : {std::pair{1, 9}, {2, 2}, {3, 3}}) {
        badHeaders.push_back(makeFile(std::string{'c', static_cast<char>('0' + at)}, plaintext(3)));
        Bytes bytes = testsupport::readFile(badHeaders.back());
        bytes[at] = static_cast<std::uint8_t>(value);
        testsupport::writeFile(badHeaders.back(), bytes);
    }
    const fs::path tooShort = work / "in" / "d";
    testsupport::writeFile(tooShort, testsupport::pseudoRandomBytes(50));
    const fs::path vanished = makeFile("e", plaintext(5));
    const fs::path good2 = makeFile("f", plaintext(6));

    const std::vector<fs::path> failing = {cut, badHeaders[0], badHeaders[1], badHeaders[2], tooShort, vanished};
    selectFiles({good1, cut, badHeaders[0], badHeaders[1], badHeaders[2], tooShort, vanished, good2});
    fs::remove(vanished);
    setPassword(kPassword);
    testsupport::StderrCapture diagnostics;
    wxTEST_DIALOG(decrypt(), failedFile(cut), failedFile(badHeaders[0]), failedFile(badHeaders[1]),
                  failedFile(badHeaders[2]), failedFile(tooShort), failedFile(vanished));
    EXPECT_EQ(testsupport::readFile(outputFor(good1, 0)), plaintext(1));
    EXPECT_EQ(testsupport::readFile(outputFor(good2, 7)), plaintext(6));
    for (size_t i = 0; i < failing.size(); ++i) {
        EXPECT_FALSE(fs::exists(outputFor(failing[i], static_cast<int>(i) + 1))) << failing[i];
    }
    EXPECT_EQ(ui->progress->GetValue(), 100);
    EXPECT_TRUE(ui->password->IsEmpty());
}

TEST_F(DecryptionRunTest, AWrongPasswordWithTheHeaderFailsThatFileOnly) {
    const fs::path wrong = makeFile("a", plaintext(1), {.password = "something else"});
    const fs::path right = makeFile("b", plaintext(2));
    selectFiles({wrong, right});
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(), failedFile(wrong));
    EXPECT_FALSE(fs::exists(outputFor(wrong, 0)));
    EXPECT_EQ(testsupport::readFile(outputFor(right, 1)), plaintext(2));
}

TEST_F(DecryptionRunTest, AHeaderAskingForAKeyFileWhenNoneIsChosenEndsTheRun) {
    const fs::path input = makeFile("a", plaintext(1));
    {
        Bytes bytes = testsupport::readFile(input);
        bytes[5] = 1; // made with a key file
        testsupport::writeFile(input, bytes);
    }
    const fs::path next = makeFile("b", plaintext(2));
    selectFiles({input, next});
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(), keyDerivationFailed());
    EXPECT_EQ(ui->password->GetValue(), kPassword);
    EXPECT_EQ(ui->confirm->GetValue(), kPassword);
    EXPECT_FALSE(fs::exists(outputFor(input, 0)));
    EXPECT_FALSE(fs::exists(outputFor(next, 1)));
}

TEST_F(DecryptionRunTest, NoToTheOverwriteQuestionSkipsThatFileOnly) {
    const fs::path first = makeFile("a", plaintext(1));
    const fs::path second = makeFile("b", plaintext(2));
    testsupport::writeFile(outputFor(first, 0), "keep me");
    selectFiles({first, second});
    setPassword(kPassword);
    ui->progress->SetValue(30); // a decryption run leaves the gauge until its first file
    wxTEST_DIALOG(decrypt(), ExpectMessage(text("C_MBOX_DECRYPT_FILE_EXIST"), text("C_MBOX_FILE"),
                                           wxYES_NO | wxICON_QUESTION, wxID_NO));
    EXPECT_EQ(testsupport::readFile(outputFor(first, 0)), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(testsupport::readFile(outputFor(second, 1)), plaintext(2));
    EXPECT_EQ(ui->progress->GetValue(), 100);
}

TEST_F(DecryptionRunTest, StopLetsTheFileInProgressFinishAndEndsTheRunBeforeTheNext) {
    const fs::path first = makeFile("a", plaintext(1));
    const fs::path second = makeFile("b", plaintext(2), {.password = "another"});
    const fs::path third = makeFile("c", plaintext(3));
    selectFiles({first, second, third});
    setPassword(kPassword);
    // The second file's message comes while the run is on it.
    wxTEST_DIALOG(decrypt(), WhileShown(failedFile(second), [&] { click(ui->stopButton); }));
    EXPECT_EQ(ui->progress->GetValue(), 66);
    EXPECT_TRUE(fs::exists(outputFor(first, 0)));
    EXPECT_FALSE(fs::exists(outputFor(third, 2)));
    EXPECT_TRUE(ui->password->IsEmpty());

    // The flag was cleared: the next run goes on to the third file.
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(),
                  ExpectMessage(text("C_MBOX_DECRYPT_FILE_EXIST"), text("C_MBOX_FILE"), wxYES_NO, wxID_NO),
                  failedFile(second));
    EXPECT_EQ(testsupport::readFile(outputFor(third, 2)), plaintext(3));
}

// Decrypting "2_a" and "a" together (listed in that order) would write the
// second output over the first input; nor may an output replace the key
// file. Such a file fails on its own, without a question.
TEST_F(DecryptionRunTest, AnOutputNeverReplacesAnotherInputOrTheKeyFile) {
    const fs::path other = makeFile("2_a", plaintext(1));
    const fs::path a = makeFile("a", plaintext(2));
    const Bytes otherBytes = testsupport::readFile(other);
    selectFiles({other, a});
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(), fileFailure("C_MBOX_OUTPUT_PROTECTED", other));
    EXPECT_EQ(testsupport::readFile(other), otherBytes);
    EXPECT_EQ(testsupport::readFile(outputFor(other, 0)), plaintext(1));
    EXPECT_EQ(ui->progress->GetValue(), 100);

    const fs::path keyFile = outputFor(a, 0);
    testsupport::writeFile(keyFile, "key");
    selectFiles({a});
    setChecked(ui->keyFileBox, true);
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({keyFile}));
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(), fileFailure("C_MBOX_OUTPUT_PROTECTED", keyFile));
    EXPECT_EQ(testsupport::readFile(keyFile), Bytes({'k', 'e', 'y'}));
}

// A user who typed the right password must not be told it was wrong when
// only the output could not be written; and no further key is derived once
// one verified.
TEST_F(DecryptionRunTest, AnOutputThatCannotBeWrittenIsNoWrongPassword) {
    const std::string longName(254, 'n'); // its output's name would be 256 bytes long
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "with the header" : "without the header");
        const fs::path input = work / "in" / longName;
        fs::rename(makeFile("short", plaintext(1), {.header = header}), input);
        selectFiles({input});
        setPassword(kPassword);
        testsupport::StderrCapture quiet;
        wxTEST_DIALOG(decrypt(), fileFailure("C_MBOX_OUTPUT_ERROR", outputFor(input, 0)));
        EXPECT_EQ(statusValue(2, "STATUS_KDF_ALGO"), "Argon2id");
        EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_LOW").utf8_string());
        EXPECT_EQ(testsupport::listNames(work / "in"), std::vector<std::string>{longName});
        fs::remove(input);
    }
}

// Strengths 1 and 2: up to 2 GiB and tens of seconds for each key.
TEST_F(DecryptionRunTest, SlowSearchTriesEveryStrengthAndKeyDerivationInTurn) {
    const fs::path found = makeFile("a", plaintext(1), {.kdf = "Scrypt", .strength = 2, .cipher = 1, .header = false});
    const fs::path wrong = makeFile("b", plaintext(2), {.header = false, .password = "not this"});
    selectFiles({found, wrong});
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(), failedFile(wrong));
    EXPECT_EQ(testsupport::readFile(outputFor(found, 0)), plaintext(1));
    EXPECT_FALSE(fs::exists(outputFor(wrong, 1)));
    // The last of the six keys: high strength, Scrypt.
    EXPECT_EQ(statusValue(2, "STATUS_KDF_ALGO"), "Scrypt");
    EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_HIGHT").utf8_string());
}

} // namespace
