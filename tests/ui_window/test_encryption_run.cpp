// The encryption run on the real window: what the page hands the flow, the
// texts its messages show, the files it writes (opened without the
// program's code), the entropy dialog and where the outputs go. What the
// flow decides is tested without a window, in tests/runs.

#include "tests/ui_window/FindControls.h"
#include "tests/ui_window/RunTestSupport.h"

#include "ui/EncryptFrame.h"

#include <botan/hash.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace uitest;
using testsupport::Bytes;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "correct horse";

class EncryptionRunTest : public RunFixture {
protected:
    // Input files with distinct contents, in a folder of their own.
    std::vector<fs::path> makeInputs(const std::string& folderName, int count) {
        return testsupport::writeTextFiles(work / folderName, count);
    }

    // Clicks Encrypt and lets the run end.
    void encrypt() {
        click(ui->encryptButton);
        ASSERT_TRUE(waitForRunEnd());
    }

    std::string runCipher() const { return statusValue(1, "STATUS_CIPHER"); }
    std::string runKdf() const { return statusValue(2, "STATUS_KDF_ALGO"); }

    // Opens `output` as an independent reader would, with the run's names.
    Bytes openOutput(const fs::path& output, bool compressed, const std::string& password = kPassword) const {
        const EncryptedFile file(output);
        return file.open(strength0Key(runKdf(), password, file.salt), runCipher(), compressed);
    }

    void selectChoice(wxChoice* choice, int index) { choice->SetSelection(index); }
};

// Either field empty is an empty password, and the two must match letter
// for letter; each check's box shows its texts, and nothing is written.
TEST_F(EncryptionRunTest, ThePasswordFieldsAsTypedDecideThePasswordChecks) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    const struct {
        const char* name;
        std::string password, confirmation;
        const char* textKey;
    } cases[] = {
        {"password empty", "", "abc", "C_MBOX_PASSWORD_EMPTY"},
        {"confirmation empty", "abc", "", "C_MBOX_PASSWORD_EMPTY"},
        {"case only", "Abc", "abc", "C_MBOX_PASSWORD_MATCH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        selectFiles(inputs);
        setPasswords(c.password, c.confirmation);
        ui->progress->SetValue(40);
        wxTEST_DIALOG(encrypt(), checkFailure(c.textKey, "C_MBOX_PASSWORD"));
        EXPECT_EQ(ui->progress->GetValue(), 0);
        EXPECT_EQ(ui->password->GetValue(), c.password);
        EXPECT_EQ(ui->confirm->GetValue(), c.confirmation);
        EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 1u);
    }
}

// The dialog's bytes reach the run, which goes on to its key and its file.
TEST_F(EncryptionRunTest, APassingEntropyDialogLetsTheRunGoOn) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    selectFiles(inputs);
    setChecked(ui->mouseBox, true);
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), CollectEntropy());
    EXPECT_EQ(openOutput(outputFor(inputs[0], 0), false), testsupport::readFile(inputs[0]));
}

// Each strength has its word in the status box, and so has a number
// outside the three; the other lines say what the run used.
TEST_F(EncryptionRunTest, TheStatusLinesNameEveryStrength) {
    const struct {
        std::uint64_t strength;
        const char* wordKey;
    } cases[] = {{0, "STATUS_KDF_LOW"}, {1, "STATUS_KDF_MEDIUM"}, {2, "STATUS_KDF_HIGHT"}, {3, "STATUS_KDF_UNKNOWN"}};
    for (const auto& c : cases) {
        const bool odd = c.strength % 2 == 1;
        EncryptFrameTestPeer::showRunStatus(*frame, RunStatus{"Scrypt", c.strength, "Serpent/GCM", odd, !odd, odd});
        EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text(c.wordKey).utf8_string()) << c.strength;
        EXPECT_EQ(runCipher(), "Serpent/GCM");
        EXPECT_EQ(runKdf(), "Scrypt");
        const std::string yes = text("STATUS_YES").utf8_string();
        const std::string no = text("STATUS_NO").utf8_string();
        EXPECT_EQ(statusValue(4, "STATUS_HEADER"), odd ? yes : no);
        EXPECT_EQ(statusValue(5, "STATUS_COMPRESS"), odd ? no : yes);
        EXPECT_EQ(statusValue(6, "STATUS_KEYFILE"), odd ? yes : no);
    }
}

TEST_F(EncryptionRunTest, ThreeFilesWithHeaderAndCompressionShareTheKeyAndSalt) {
    const std::vector<fs::path> inputs = makeInputs("in", 3);
    selectFiles(inputs);
    setPassword(kPassword);
    wxTEST_DIALOG(setChecked(ui->headerBox, true),
                  ExpectMessage(text("C_MBOX_HEADER_ALERT"), "Message", wxOK));
    setChecked(ui->compressBox, true);
    selectChoice(ui->cipher, 2); // Twofish, without "Auto"
    selectChoice(ui->kdf, 1);    // Scrypt
    encrypt();

    EXPECT_EQ(runCipher(), "Twofish/GCM");
    EXPECT_EQ(runKdf(), "Scrypt");
    EXPECT_EQ(statusValue(3, "STATUS_KDF_STRENGTH"), text("STATUS_KDF_LOW").utf8_string());
    EXPECT_EQ(statusValue(4, "STATUS_HEADER"), text("STATUS_YES").utf8_string());
    EXPECT_EQ(statusValue(5, "STATUS_COMPRESS"), text("STATUS_YES").utf8_string());
    EXPECT_EQ(statusValue(6, "STATUS_KEYFILE"), text("STATUS_NO").utf8_string());
    for (int n = 7; n <= 9; ++n) {
        EXPECT_TRUE(ui->statusLines[n - 1]->GetLabel().empty());
    }
    EXPECT_EQ(ui->progress->GetValue(), 100);
    EXPECT_TRUE(ui->password->IsEmpty());
    EXPECT_TRUE(ui->confirm->IsEmpty());

    std::vector<Bytes> salts, nonces;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const fs::path output = outputFor(inputs[i], i);
        const EncryptedFile file(output);
        ASSERT_TRUE(file.hasHeader);
        // Version, cipher and key derivation counted without "Auto",
        // strength, compression, key file, then the marker.
        EXPECT_EQ(Bytes(file.header.begin(), file.header.begin() + 9), (Bytes{1, 2, 1, 0, 1, 0, 7, 7, 7}));
        EXPECT_EQ(openOutput(output, true), testsupport::readFile(inputs[i]));
        salts.push_back(file.salt);
        nonces.push_back(file.nonce);
    }
    EXPECT_EQ(salts[0], salts[1]);
    EXPECT_EQ(salts[1], salts[2]);
    EXPECT_NE(nonces[0], nonces[1]);
    EXPECT_NE(nonces[1], nonces[2]);
    EXPECT_NE(nonces[0], nonces[2]);
}

TEST_F(EncryptionRunTest, WithAKeyFileTheSaltFieldIsFillerAndTheKeyComesFromTheFile) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const fs::path keyFile = work / "key";
    testsupport::writeFile(keyFile, "the key file's own bytes");
    selectFiles(inputs);
    setChecked(ui->keyFileBox, true);
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({keyFile}));
    setPassword(kPassword);
    encrypt();
    EXPECT_EQ(statusValue(6, "STATUS_KEYFILE"), text("STATUS_YES").utf8_string());

    const Bytes keyFileBytes = testsupport::readFile(keyFile);
    const auto sha3 = Botan::HashFunction::create_or_throw("SHA-3(512)")->process(keyFileBytes);
    const Bytes salt(sha3.begin(), sha3.end());
    std::vector<Bytes> fillers;
    for (int i = 0; i < 2; ++i) {
        const fs::path output = outputFor(inputs[i], i);
        const EncryptedFile file(output);
        EXPECT_FALSE(file.hasHeader);
        EXPECT_NE(file.salt, salt);
        fillers.push_back(file.salt);
        EXPECT_EQ(file.open(strength0Key(runKdf(), kPassword, salt), runCipher(), false),
                  testsupport::readFile(inputs[i]));
    }
    EXPECT_NE(fillers[0], fillers[1]);
}

TEST_F(EncryptionRunTest, APasswordIsDerivedFromItsUtf8Bytes) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    selectFiles(inputs);
    const wxString password = wxString::FromUTF8("pässwörd ✓");
    setPassword(password);
    encrypt();
    EXPECT_EQ(openOutput(outputFor(inputs[0], 0), false, "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93"),
              testsupport::readFile(inputs[0]));
}

// The question names the output. Only Yes writes over it and the run goes
// on; No, and Cancel (what Escape and the close box give), keep it and end
// the run before the next file, with the password fields as they were.
TEST_F(EncryptionRunTest, OnlyYesAtTheOverwriteQuestionWritesOverTheOutput) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    selectFiles(inputs);
    const fs::path first = outputFor(inputs[0], 0);
    const fs::path second = outputFor(inputs[1], 1);
    for (const OverwriteAnswer& c : kOverwriteAnswers) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(first, "older");
        fs::remove(second);
        setPassword(kPassword);
        wxTEST_DIALOG(encrypt(), overwriteQuestion(text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + first.string(), c.id));
        if (c.overwrites) {
            EXPECT_EQ(openOutput(first, false), testsupport::readFile(inputs[0]));
            EXPECT_EQ(openOutput(second, false), testsupport::readFile(inputs[1]));
            EXPECT_TRUE(ui->password->IsEmpty());
        } else {
            EXPECT_EQ(testsupport::readFile(first), Bytes({'o', 'l', 'd', 'e', 'r'}));
            EXPECT_FALSE(fs::exists(second));
            EXPECT_EQ(ui->password->GetValue(), kPassword);
        }
    }
}

// Stop, clicked while the run shows the second file's message, reaches the
// run: the third file is never started. The flow's tests say the rest.
TEST_F(EncryptionRunTest, TheStopButtonReachesTheRunInProgress) {
    const std::vector<fs::path> inputs = makeInputs("in", 3);
    selectFiles(inputs);
    fs::remove(inputs[1]);
    setPassword(kPassword);
    testsupport::StderrCapture quiet;
    wxTEST_DIALOG(encrypt(),
                  WhileShown(fileFailure("C_MBOX_UNABLE_OPEN_FILE", inputs[1]), [&] { click(ui->stopButton); }));
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_FALSE(fs::exists(outputFor(inputs[2], 2)));
}

TEST_F(EncryptionRunTest, StopWhileIdleDoesNotStopTheNextRun) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    selectFiles(inputs);
    click(ui->stopButton);
    setPassword(kPassword);
    encrypt();
    EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 4u);
    EXPECT_TRUE(ui->password->IsEmpty());
    EXPECT_TRUE(ui->confirm->IsEmpty());
    EXPECT_EQ(ui->progress->GetValue(), 100);
}

TEST_F(EncryptionRunTest, OutputsGoToTheChosenFolderOrBesideTheirInputs) {
    // Names that a shell would expand stay as they are. (A name that ends
    // in "~" would be a backup file, which the file chooser hides.)
    const fs::path inFolder = work / "in";
    fs::create_directory(inFolder);
    std::vector<fs::path> inputs;
    for (const char* name : {"$HOME.txt", "~x", "a", "b", "c", "d", "e", "f", "g", "h"}) {
        inputs.push_back(inFolder / name);
        testsupport::writeFile(inputs.back(), name);
    }
    selectFiles(inputs);
    const std::vector<wxString> order = [&] {
        std::vector<wxString> listed;
        for (long i = 0; i < 10; ++i) {
            listed.push_back(ui->fileList->GetItemText(i));
        }
        return listed;
    }();

    const fs::path outFolder = work / "out";
    fs::create_directory(outFolder);
    wxTEST_DIALOG(click(ui->outputButton), ChooseFolder(outFolder));
    setPassword(kPassword);
    encrypt();
    for (size_t i = 0; i < order.size(); ++i) {
        const fs::path input = order[i].utf8_string();
        EXPECT_TRUE(fs::exists(outFolder / (std::to_string(i + 1) + "_" + input.filename().string()))) << input;
    }
    EXPECT_TRUE(fs::exists(outFolder / ("10_" + fs::path(order[9].utf8_string()).filename().string())));

    // A chosen folder that went away sends the outputs beside their inputs.
    fs::remove_all(outFolder);
    setPassword(kPassword);
    encrypt();
    for (size_t i = 0; i < order.size(); ++i) {
        const fs::path input = order[i].utf8_string();
        EXPECT_TRUE(fs::exists(outputFor(input, static_cast<int>(i)))) << input;
    }
}

} // namespace

namespace {

// Gives up the entropy dialog with Escape after a few small movements, as a
// user whose movements never pass the test does.
class GiveUpEntropy : public wxExpectModalBase<EntropyDialog, GiveUpEntropy> {
protected:
    int OnInvoked(EntropyDialog* dialog) const override {
        wxWindow* panel = dialog->GetChildren().GetFirst()->GetData();
        for (int i = 0; i < 50; ++i) {
            wxMouseEvent motion(wxEVT_MOTION);
            motion.SetPosition(wxPoint(100 + i % 3, 100));
            motion.SetEventObject(panel);
            panel->ProcessWindowEvent(motion);
        }
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(dialog);
        dialog->ProcessWindowEvent(escape);
        return wxID_CANCEL;
    }
};

} // namespace

TEST_F(EncryptionRunTest, GivingUpTheEntropyDialogEndsTheRunBeforeItsKey) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    selectFiles(inputs);
    setChecked(ui->mouseBox, true);
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), GiveUpEntropy());
    EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 1u);
    EXPECT_EQ(ui->password->GetValue(), kPassword);
    EXPECT_EQ(ui->confirm->GetValue(), kPassword);
    // No key was derived, so no file was started.
    EXPECT_TRUE(ui->statusLines[0]->GetLabel().empty());
}

// The key file chosen through its button and the Delete box both reach the
// run, which refuses to delete the key file with the originals.
TEST_F(EncryptionRunTest, AKeyFileAmongTheInputsIsRefusedWhenOriginalsAreDeleted) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const Bytes keyBytes = testsupport::readFile(inputs[1]);
    selectFiles(inputs);
    setChecked(ui->keyFileBox, true);
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({inputs[1]}));
    setChecked(ui->deleteBox, true);
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), checkFailure("C_MBOX_KEYFILE_DELETE", "C_BOX_KEYFILE"));
    EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()), (std::vector<std::string>{"in0.txt", "in1.txt"}));
    EXPECT_EQ(testsupport::readFile(inputs[1]), keyBytes);
    EXPECT_EQ(ui->password->GetValue(), kPassword);
}

// A key file unticked is a key file forgotten: ticking the box again must
// not bring back one that the page no longer shows.
TEST_F(EncryptionRunTest, UntickingTheKeyFileBoxForgetsTheKeyFile) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    const fs::path keyFile = work / "key";
    testsupport::writeFile(keyFile, "key");
    selectFiles(inputs);
    setChecked(ui->keyFileBox, true);
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({keyFile}));
    setChecked(ui->keyFileBox, false);
    setChecked(ui->keyFileBox, true);
    EXPECT_TRUE(ui->keyFileLabel->GetLabel().empty());
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), checkFailure("C_MBOX_KEYFILE_PATH", "C_BOX_KEYFILE"));
    EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 1u);
}
