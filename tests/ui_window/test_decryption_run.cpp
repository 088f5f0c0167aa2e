// The decryption run on the real window: what the page hands the flow, a
// file with the settings header and a search shown in the status lines, and
// the texts of the messages. What the flow decides is tested without a
// window, in tests/runs.

#include "tests/ui_window/RunTestSupport.h"

#include "ui/EncryptFrame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace uitest;
using testsupport::Bytes;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "open sesame";

class DecryptionRunTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        fs::create_directory(work / "in");
    }

    // Encrypts `plain` with the engine into in/`name`.
    fs::path makeFile(const std::string& name, const Bytes& plain, const testsupport::Recipe& recipe = {}) {
        return maker.make(work / "in" / name, plain, recipe);
    }

    static Bytes plaintext(std::uint32_t seed) { return testsupport::textLikeBytes(6000, seed); }

    void decrypt() {
        click(ui->decryptButton);
        ASSERT_TRUE(waitForRunEnd(600));
    }

    ExpectMessage failedFile(const fs::path& input) const { return fileFailure("C_MBOX_DECRYPT_ERROR", input); }

    testsupport::EncryptedFileMaker maker{kPassword};
};

TEST_F(DecryptionRunTest, OnlyThePasswordFieldCountsAsThePassword) {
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
    testsupport::writeFile(outputFor(input, 0), "older");
    selectFiles({input});
    // Whatever the page says plays no part.
    ui->cipher->SetSelection(1);
    ui->strength->SetValue(2);
    setPassword(kPassword);
    // The question names no path.
    wxTEST_DIALOG(decrypt(), overwriteQuestion(text("C_MBOX_DECRYPT_FILE_EXIST"), wxID_YES));
    EXPECT_EQ(testsupport::readFile(outputFor(input, 0)), plaintext(2));
    EXPECT_EQ(statusValue(1, "STATUS_CIPHER"), "Camellia-256/GCM");
    EXPECT_EQ(statusValue(2, "STATUS_KDF_ALGO"), "Scrypt");
    EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_LOW").utf8_string());
    EXPECT_EQ(statusValue(4, "STATUS_HEADER"), text("STATUS_YES").utf8_string());
    EXPECT_EQ(statusValue(5, "STATUS_COMPRESS"), text("STATUS_YES").utf8_string());
    EXPECT_EQ(ui->progress->GetValue(), 100);
}

// Only Yes writes over an existing output. No, and Cancel (what Escape and
// the close box give), keep it and skip only that file: the run goes on.
TEST_F(DecryptionRunTest, OnlyYesAtTheOverwriteQuestionWritesOverTheOutput) {
    const fs::path first = makeFile("a", plaintext(1));
    const fs::path second = makeFile("b", plaintext(2));
    selectFiles({first, second});
    for (const OverwriteAnswer& c : kOverwriteAnswers) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(outputFor(first, 0), "older");
        fs::remove(outputFor(second, 1));
        setPassword(kPassword);
        wxTEST_DIALOG(decrypt(), overwriteQuestion(text("C_MBOX_DECRYPT_FILE_EXIST"), c.id));
        EXPECT_EQ(testsupport::readFile(outputFor(first, 0)),
                  c.overwrites ? plaintext(1) : Bytes({'o', 'l', 'd', 'e', 'r'}));
        EXPECT_EQ(testsupport::readFile(outputFor(second, 1)), plaintext(2));
    }
}

// The header box is the encryption's: a file without the header is searched
// for whatever it says. A file that fails is named in its message.
TEST_F(DecryptionRunTest, ASearchFindsItsFileWhateverTheHeaderBoxSays) {
    wxTEST_DIALOG(setChecked(ui->headerBox, true), ExpectMessage(text("C_MBOX_HEADER_ALERT"), "Message", wxOK));
    const fs::path wrong = makeFile("a", plaintext(1), {.password = "something else"});
    const fs::path input =
        makeFile("b", plaintext(3), {.kdf = "Scrypt", .cipher = 2, .header = false, .compress = true});
    selectFiles({wrong, input});
    setPassword(kPassword);
    wxTEST_DIALOG(decrypt(), failedFile(wrong));
    EXPECT_FALSE(fs::exists(outputFor(wrong, 0)));
    EXPECT_EQ(testsupport::readFile(outputFor(input, 1)), plaintext(3));
    EXPECT_EQ(statusValue(2, "STATUS_KDF_ALGO"), "Scrypt");
    EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_LOW").utf8_string());
    EXPECT_EQ(statusValue(4, "STATUS_HEADER"), text("STATUS_NO").utf8_string());
    EXPECT_EQ(statusValue(5, "STATUS_COMPRESS"), text("STATUS_NO").utf8_string());
    EXPECT_EQ(ui->progress->GetValue(), 100);
}

} // namespace
