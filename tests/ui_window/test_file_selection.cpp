// Choosing the input files, the key file and the output folder.

#include "tests/ui_window/RunTestSupport.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace uitest;
namespace fs = std::filesystem;

namespace {

class FileSelectionTest : public RunFixture {
protected:
    std::vector<wxString> listed() const {
        std::vector<wxString> items;
        for (long i = 0; i < ui->fileList->GetItemCount(); ++i) {
            items.push_back(ui->fileList->GetItemText(i));
        }
        return items;
    }

    // A folder below the work folder whose path has exactly `length`
    // characters.
    fs::path folderOfLength(size_t length) const {
        const size_t base = work.path().string().size() + 1;
        const fs::path folder = work.path() / std::string(length - base, 'd');
        fs::create_directories(folder);
        return folder;
    }

    void chooseKeyFile(const fs::path& path) {
        wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({path}));
    }
};

fs::path makeFile(const fs::path& path, const std::string& content = "x") {
    testsupport::writeFile(path, content);
    return path;
}

fs::path makeSparseFile(const fs::path& path, off_t size) {
    std::ofstream(path).close();
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

TEST_F(FileSelectionTest, ListsTheChosenFilesAndPresetsTheOutputFolderWhole) {
    const fs::path folder = folderOfLength(60);
    const fs::path a = makeFile(folder / "a.txt");
    const fs::path b = makeFile(folder / "b.txt");
    selectFiles({a, b});
    EXPECT_EQ(listed(), (std::vector<wxString>{a.string(), b.string()}));
    EXPECT_EQ(ui->outputLabel->GetLabelText(), folder.string());

    // A cancelled dialog changes nothing.
    wxTEST_DIALOG(click(ui->filesButton), ChooseFiles({}, wxID_CANCEL));
    EXPECT_EQ(listed(), (std::vector<wxString>{a.string(), b.string()}));

    // The folder dialog, even cancelled, shows the folder shortened.
    wxTEST_DIALOG(click(ui->outputButton), ChooseFolder(work.path(), wxID_CANCEL));
    const std::string shown = folder.string().substr(0, 21) + "..." + folder.string().substr(60 - 21);
    EXPECT_EQ(ui->outputLabel->GetLabelText(), shown);

    // A new choice replaces the list.
    selectFiles({b});
    EXPECT_EQ(listed(), (std::vector<wxString>{b.string()}));
}

TEST_F(FileSelectionTest, SkipsWhatIsLargerThan64GiBOrNoRegularFile) {
    const off_t limit = off_t{64} * 1024 * 1024 * 1024;
    const fs::path exact = makeSparseFile(work / "exact", limit);
    const fs::path larger = makeSparseFile(work / "larger", limit + 1);
    // Opening a FIFO to look at it would block until something writes to it.
    const fs::path fifo = work / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path plain = makeFile(work / "plain");

    wxTEST_DIALOG(click(ui->filesButton), ChooseFiles({exact, fifo, larger, plain}),
                  ExpectMessage(text("C_MBOX_FILE_LIMIT") + ": " + larger.string(), text("C_MBOX_FILE"),
                                wxOK | wxICON_ERROR));
    EXPECT_EQ(listed(), (std::vector<wxString>{exact.string(), plain.string()}));
}

TEST_F(FileSelectionTest, SkipsAFileThatCannotBeRead) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "every file is readable to root";
    }
    const fs::path locked = makeFile(work / "locked");
    fs::permissions(locked, fs::perms::none);
    const fs::path plain = makeFile(work / "plain");
    CapturedLog log; // the toolkit logs why it could not open the file
    selectFiles({locked, plain});
    EXPECT_EQ(listed(), (std::vector<wxString>{plain.string()}));
}

TEST_F(FileSelectionTest, OutputFolderIsShownWholeUpTo45Characters) {
    const struct {
        size_t length;
        bool whole;
    } cases[] = {{45, true}, {46, false}};
    for (const auto& c : cases) {
        const fs::path folder = folderOfLength(c.length);
        wxTEST_DIALOG(click(ui->outputButton), ChooseFolder(folder));
        const std::string path = folder.string();
        const std::string shown = c.whole ? path : path.substr(0, 21) + "..." + path.substr(path.size() - 21);
        EXPECT_EQ(ui->outputLabel->GetLabelText(), shown) << c.length;
    }
}

TEST_F(FileSelectionTest, KeyFileIsShownWholeUpTo30CharactersAndAnEmptyOneIsRefused) {
    setChecked(ui->keyFileBox, true);
    const size_t base = work.path().string().size() + 1;
    const fs::path whole = makeFile(work / std::string(30 - base, 'k'));
    const fs::path longer = makeFile(work / std::string(31 - base, 'l'));

    chooseKeyFile(whole);
    EXPECT_EQ(ui->keyFileLabel->GetLabelText(), whole.string());
    chooseKeyFile(longer);
    const std::string path = longer.string();
    EXPECT_EQ(ui->keyFileLabel->GetLabelText(), path.substr(0, 13) + "..." + path.substr(31 - 13));

    // An empty key file is refused, and the one chosen before stays.
    const fs::path empty = makeFile(work / "empty", "");
    wxTEST_DIALOG(click(ui->keyFileButton), ChooseFiles({empty}),
                  checkFailure("C_MBOX_EMPTY_FILE", "C_MBOX_ERROR"));
    EXPECT_EQ(ui->keyFileLabel->GetLabelText(), path.substr(0, 13) + "..." + path.substr(31 - 13));
}

// A name that is not valid text reaches the toolkit as no name at all; the
// user hears of it once, and the other files are listed.
TEST_F(FileSelectionTest, FilesWhoseNamesAreNoTextAreReportedOnceAndTheRestListed) {
    const fs::path first = makeFile(work / "bad\xff\xfe");
    const fs::path second = makeFile(work / "also\xc3");
    const fs::path plain = makeFile(work / "plain");
    const ExpectMessage reported(text("C_MBOX_FILE_NAME"), text("C_MBOX_FILE"), wxOK | wxICON_ERROR);
    wxTEST_DIALOG(click(ui->filesButton), ChooseFiles({first, second, plain}), reported);
    EXPECT_EQ(listed(), (std::vector<wxString>{plain.string()}));
    EXPECT_EQ(ui->outputLabel->GetLabelText(), work.path().string());

    // Nothing usable at all: the choice still replaces the list.
    wxTEST_DIALOG(click(ui->filesButton), ChooseFiles({first}), reported);
    EXPECT_TRUE(listed().empty());
}

TEST_F(FileSelectionTest, AnAmpersandInAPathIsShownAsItself) {
    const fs::path folder = work / "a&b";
    fs::create_directory(folder);
    const fs::path input = makeFile(folder / "x&y");
    selectFiles({input});
    // Set as plain text, the label holds it escaped, so no mnemonic is made.
    EXPECT_EQ(ui->outputLabel->GetLabel(), wxControl::EscapeMnemonics(folder.string()));

    setChecked(ui->keyFileBox, true);
    chooseKeyFile(input);
    EXPECT_EQ(ui->keyFileLabel->GetLabelText().Right(3), "x&y");
    EXPECT_EQ(ui->keyFileLabel->GetLabel().Right(4), "x&&y");
}

} // namespace
