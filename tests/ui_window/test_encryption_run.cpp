// The encryption run on the real window: its checks, the files it writes
// (opened without the program's code), overwriting, deleting inputs, Stop
// and where the outputs go.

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

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace uitest;
using testsupport::Bytes;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "correct horse";

class EncryptionRunTest : public RunFixture {
protected:
    // Input files with distinct contents, in a folder of their own.
    std::vector<fs::path> makeInputs(const std::string& folderName, int count, std::size_t size = 5000) {
        const fs::path folder = work / folderName;
        fs::create_directories(folder);
        std::vector<fs::path> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(folder / ("in" + std::to_string(i) + ".txt"));
            testsupport::writeFile(paths.back(), testsupport::textLikeBytes(size, static_cast<std::uint32_t>(i + 1)));
        }
        return paths;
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

TEST_F(EncryptionRunTest, ChecksComeInTheirOrderAndEndTheRunBeforeAnythingIsWritten) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    const struct {
        const char* name;
        std::string password, confirmation;
        bool withFile, keyFileTicked, mouse;
        const char* textKey;
        const char* captionKey;
    } cases[] = {
        {"both empty, no file", "", "", false, false, false, "C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD"},
        {"confirmation empty", "abc", "", true, false, false, "C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD"},
        {"case only, no file", "Abc", "abc", false, false, false, "C_MBOX_PASSWORD_MATCH", "C_MBOX_PASSWORD"},
        {"no file", "abc", "abc", false, false, false, "C_MBOX_ENCRYPT_NOFILE", "C_MBOX_FILE"},
        {"key file ticked, none chosen", "abc", "abc", true, true, false, "C_MBOX_KEYFILE_PATH", "C_BOX_KEYFILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.withFile) {
            selectFiles(inputs);
        }
        setChecked(ui->keyFileBox, c.keyFileTicked);
        setPasswords(c.password, c.confirmation);
        ui->progress->SetValue(40);
        wxTEST_DIALOG(encrypt(), checkFailure(c.textKey, c.captionKey));
        EXPECT_EQ(ui->progress->GetValue(), 0);
        EXPECT_EQ(ui->password->GetValue(), c.password);
        EXPECT_EQ(ui->confirm->GetValue(), c.confirmation);
        EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 1u);
    }
}

TEST_F(EncryptionRunTest, AKeyFileThatWentAwayFailsTheKeyDerivation) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    const fs::path keyFile = work / "key";
    testsupport::writeFile(keyFile, "key");
    selectFiles(inputs);
    setChecked(ui->keyFileBox, true);
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({keyFile}));
    fs::remove(keyFile);
    setPassword(kPassword);
    testsupport::StderrCapture diagnostics;
    wxTEST_DIALOG(encrypt(), checkFailure("C_MBOX_ENCRYPT_ERROR", "C_MBOX_ENCRYPT"));
    EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 1u);
    EXPECT_EQ(ui->password->GetValue(), kPassword);
}

TEST_F(EncryptionRunTest, AnInputThatCannotBeDeletedIsNamedAndTheRunGoesOn) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    selectFiles(inputs);
    setChecked(ui->deleteBox, true);
    // An immutable file cannot be removed, by root either.
    const int fd = ::open(inputs[0].c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int attributes = 0;
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
                        [&] {
                            int immutable = attributes | FS_IMMUTABLE_FL;
                            return ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
                        }();
    if (!locked) {
        ::close(fd);
        GTEST_SKIP() << "the file system cannot make a file immutable here";
    }
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), fileFailure("C_MBOX_DELETE_ERROR", inputs[0]));
    ::ioctl(fd, FS_IOC_SETFLAGS, &attributes);
    ::close(fd);
    EXPECT_TRUE(fs::exists(inputs[0]));
    EXPECT_FALSE(fs::exists(inputs[1]));
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_TRUE(fs::exists(outputFor(inputs[1], 1)));
}

TEST_F(EncryptionRunTest, MouseEntropyIsGatheredBeforeTheKeyFileIsChecked) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    selectFiles(inputs);
    setChecked(ui->mouseBox, true);
    setChecked(ui->keyFileBox, true);
    setPassword("abc");
    wxTEST_DIALOG(encrypt(), CollectEntropy(), checkFailure("C_MBOX_KEYFILE_PATH", "C_BOX_KEYFILE"));
    EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()).size(), 1u);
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

TEST_F(EncryptionRunTest, AnExistingOutputIsOverwrittenOnYesAndEndsTheRunOnNo) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    selectFiles(inputs);
    const fs::path first = outputFor(inputs[0], 0);
    const fs::path second = outputFor(inputs[1], 1);
    testsupport::writeFile(first, "older");
    const wxString question = text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + first.string();

    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), ExpectMessage(question, text("C_MBOX_FILE"), wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ(openOutput(first, false), testsupport::readFile(inputs[0]));
    EXPECT_EQ(ui->progress->GetValue(), 100);

    // Now the second output exists too: No there ends the run, after the
    // first file was written again, and leaves the fields and the flag.
    const Bytes secondBefore = testsupport::readFile(second);
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), ExpectMessage(question, text("C_MBOX_FILE"), wxYES_NO, wxID_YES),
                  ExpectMessage(text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + second.string(), text("C_MBOX_FILE"),
                                wxYES_NO, wxID_NO));
    EXPECT_EQ(testsupport::readFile(second), secondBefore);
    EXPECT_EQ(ui->progress->GetValue(), 50);
    EXPECT_EQ(ui->password->GetValue(), kPassword);
    EXPECT_EQ(ui->confirm->GetValue(), kPassword);
}

TEST_F(EncryptionRunTest, OnlyInputsOfSuccessfulFilesAreDeletedAndAVanishedInputIsReported) {
    const std::vector<fs::path> inputs = makeInputs("in", 3);
    selectFiles(inputs);
    setChecked(ui->deleteBox, true);
    fs::remove(inputs[1]); // gone between its choice and its turn
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), fileFailure("C_MBOX_UNABLE_OPEN_FILE", inputs[1]));
    EXPECT_FALSE(fs::exists(inputs[0]));
    EXPECT_FALSE(fs::exists(inputs[2]));
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_FALSE(fs::exists(outputFor(inputs[1], 1)));
    EXPECT_TRUE(fs::exists(outputFor(inputs[2], 2)));
    EXPECT_EQ(ui->progress->GetValue(), 100);
}

TEST_F(EncryptionRunTest, StopLetsTheFileInProgressFinishAndEndsTheRunBeforeTheNext) {
    const std::vector<fs::path> inputs = makeInputs("in", 3);
    selectFiles(inputs);
    fs::remove(inputs[1]);
    setPassword(kPassword);
    // The second file's message comes while the run is on it: Stop there.
    wxTEST_DIALOG(encrypt(), WhileShown(fileFailure("C_MBOX_UNABLE_OPEN_FILE", inputs[1]), [&] { click(ui->stopButton); }));
    EXPECT_EQ(ui->progress->GetValue(), 66);
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_FALSE(fs::exists(outputFor(inputs[2], 2)));
    EXPECT_TRUE(ui->password->IsEmpty());

    // The flag was cleared: the next run goes on to the third file.
    setPassword(kPassword);
    const fs::path first = outputFor(inputs[0], 0);
    wxTEST_DIALOG(encrypt(),
                  ExpectMessage(text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + first.string(), text("C_MBOX_FILE"), wxYES_NO,
                                wxID_YES),
                  fileFailure("C_MBOX_UNABLE_OPEN_FILE", inputs[1]));
    EXPECT_TRUE(fs::exists(outputFor(inputs[2], 2)));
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

// Deleting the originals must never delete the key file that every output
// needs, whatever name it was chosen under.
TEST_F(EncryptionRunTest, AKeyFileAmongTheInputsIsRefusedWhenOriginalsAreDeleted) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const fs::path hardLink = inputs[0].parent_path() / "hard";
    const fs::path symbolicLink = work / "symbolic";
    fs::create_hard_link(inputs[1], hardLink);
    fs::create_symlink(inputs[1], symbolicLink);
    const Bytes keyBytes = testsupport::readFile(inputs[1]);
    const struct {
        const char* name;
        fs::path keyFile;
    } cases[] = {{"the same path", inputs[1]}, {"a hard link", hardLink}, {"a symbolic link", symbolicLink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectFiles(inputs);
        setChecked(ui->keyFileBox, true);
        wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({c.keyFile}));
        setChecked(ui->deleteBox, true);
        setPassword(kPassword);
        wxTEST_DIALOG(encrypt(), checkFailure("C_MBOX_KEYFILE_DELETE", "C_BOX_KEYFILE"));
        EXPECT_EQ(testsupport::listNames(inputs[0].parent_path()), (std::vector<std::string>{"hard", "in0.txt", "in1.txt"}));
        EXPECT_EQ(testsupport::readFile(inputs[1]), keyBytes);
        EXPECT_EQ(ui->password->GetValue(), kPassword);
    }

    // Kept, the originals are no danger to it: the run goes on.
    setChecked(ui->deleteBox, false);
    encrypt();
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_TRUE(fs::exists(outputFor(inputs[1], 1)));
    EXPECT_EQ(testsupport::readFile(inputs[1]), keyBytes);
}

// An output that would replace the key file or another input of the run
// fails its own file, without a question, and the run goes on.
TEST_F(EncryptionRunTest, AnOutputNeverReplacesTheKeyFileOrAnotherInput) {
    const fs::path folder = work / "in";
    fs::create_directory(folder);
    // Listed first, "2_x" comes before "x", whose output would be "2_x".
    const fs::path other = folder / "2_x";
    const fs::path x = folder / "x";
    testsupport::writeFile(other, "the user's own 2_x");
    testsupport::writeFile(x, "x");
    const Bytes otherBytes = testsupport::readFile(other);
    selectFiles({other, x});
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), fileFailure("C_MBOX_OUTPUT_PROTECTED", other));
    EXPECT_EQ(testsupport::readFile(other), otherBytes);
    EXPECT_EQ(openOutput(folder / "1_2_x", false), otherBytes);
    EXPECT_EQ(ui->progress->GetValue(), 100);

    // The key file, not chosen as an input, where the output of "a" goes.
    const fs::path a = folder / "a";
    const fs::path keyFile = folder / "1_a";
    testsupport::writeFile(a, "a");
    testsupport::writeFile(keyFile, "key");
    selectFiles({a});
    setChecked(ui->keyFileBox, true);
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({keyFile}));
    setPassword(kPassword);
    wxTEST_DIALOG(encrypt(), fileFailure("C_MBOX_OUTPUT_PROTECTED", keyFile));
    EXPECT_EQ(testsupport::readFile(keyFile), Bytes({'k', 'e', 'y'}));
}

// A name the folder cannot take (longer than 255 bytes) is the output's
// fault, found before the file is read, and named as such.
TEST_F(EncryptionRunTest, AnOutputThatCannotBeWrittenIsNamedAsTheOutput) {
    const fs::path folder = work / "in";
    fs::create_directory(folder);
    const fs::path input = folder / std::string(254, 'n');
    testsupport::writeFile(input, "plain");
    selectFiles({input});
    setChecked(ui->deleteBox, true);
    setPassword(kPassword);
    testsupport::StderrCapture quiet;
    wxTEST_DIALOG(encrypt(), fileFailure("C_MBOX_OUTPUT_ERROR", outputFor(input, 0)));
    EXPECT_EQ(testsupport::listNames(folder), std::vector<std::string>{input.filename().string()});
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
