#pragma once

// A real main window on its encryption page, with the controls the runs use
// found by their keys or through the frame's members, and the dialogs a run
// shows answered through the modal-dialog hook.

#include "tests/support/EncryptedFiles.h"
#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EntropyDialog.h"
#include "ui/Localization.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class EncryptFrame;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxListCtrl;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

namespace uitest {

// Answers a file dialog with these paths (or cancels it when `id` says so).
class ChooseFiles : public wxExpectModalBase<wxFileDialog, ChooseFiles> {
public:
    explicit ChooseFiles(std::vector<std::filesystem::path> paths, int id = wxID_OK)
        : paths_(std::move(paths)), id_(id) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    std::vector<std::filesystem::path> paths_;
    int id_;
};

// Answers a folder dialog with this folder.
class ChooseFolder : public wxExpectModalBase<wxDirDialog, ChooseFolder> {
public:
    explicit ChooseFolder(std::filesystem::path folder, int id = wxID_OK) : folder_(std::move(folder)), id_(id) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override;

private:
    std::filesystem::path folder_;
    int id_;
};

// Answers the entropy dialog by moving a virtual pointer over it until it
// ends itself, as a user's mouse would; `wobble` false moves it along a
// line, which never passes the randomness test, so it gives up after
// `maxEvents` events.
class CollectEntropy : public wxExpectModalBase<EntropyDialog, CollectEntropy> {
public:
    explicit CollectEntropy(bool wobble = true, int maxEvents = 20000) : wobble_(wobble), maxEvents_(maxEvents) {}

protected:
    int OnInvoked(EntropyDialog* dialog) const override;

private:
    bool wobble_;
    int maxEvents_;
};

// Files the tests open without the program's code.
using testsupport::EncryptedFile;
using testsupport::strength0Key;

// The encryption page's controls.
struct EncryptionPage {
    explicit EncryptionPage(const EncryptFrame& frame);

    wxWindow* page;
    wxTextCtrl* password;
    wxTextCtrl* confirm;
    wxCheckBox* unhideBox;
    wxGauge* passwordStrength; // the password's estimated strength
    wxButton* keyFileButton;
    wxStaticText* keyFileLabel;
    wxChoice* cipher;
    wxChoice* kdf;
    wxSlider* strength; // the key derivation's
    wxCheckBox* headerBox;
    wxCheckBox* compressBox;
    wxCheckBox* deleteBox;
    wxCheckBox* keyFileBox;
    wxCheckBox* mouseBox;
    wxCheckBox* jitterBox;
    wxButton* encryptButton;
    wxButton* stopButton;
    wxButton* decryptButton;
    wxButton* filesButton;
    wxButton* outputButton;
    wxGauge* progress;
    wxListCtrl* fileList;
    wxStaticText* outputLabel;
    std::vector<wxStaticText*> statusLines; // lines 1 to 9
};

// Answers a dialog as `Expectation` does, and runs `during` while it is up,
// before answering it: while a run waits for the answer.
template <class Expectation, class Dialog>
class While : public Expectation {
public:
    While(Expectation expected, std::function<void()> during)
        : Expectation(std::move(expected)), during_(std::move(during)) {}

protected:
    int OnInvoked(Dialog* dialog) const override {
        during_();
        return Expectation::OnInvoked(dialog);
    }

private:
    std::function<void()> during_;
};
// A message box expected as ExpectMessage does, and a file dialog answered
// as ChooseFiles does.
using WhileShown = While<ExpectMessage, wxMessageDialog>;
using WhileChoosing = While<ChooseFiles, wxFileDialog>;

// The answers a user can give an overwrite question, and whether each
// writes over the output: only Yes does. Escape and the close box give
// Cancel.
struct OverwriteAnswer {
    const char* name;
    int id;
    bool overwrites;
};
inline constexpr OverwriteAnswer kOverwriteAnswers[] = {
    {"Yes", wxID_YES, true},
    {"No", wxID_NO, false},
    {"Cancel", wxID_CANCEL, false},
};

// Sends the click event of `button`.
void click(wxButton* button);

// A fresh main window in a copy of the app folder, and a folder for files.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    wxString text(const char* key) const { return texts.translate(key); }

    // Chooses input files through the file dialog.
    void selectFiles(const std::vector<std::filesystem::path>& paths);
    void setPasswords(const wxString& password, const wxString& confirmation);
    void setPassword(const wxString& password) { setPasswords(password, password); }
    // Runs the toolkit's events until the page is usable again.
    bool waitForRunEnd(double seconds = 60.0);

    // The message boxes of the runs.
    ExpectMessage checkFailure(const char* textKey, const char* captionKey) const;
    ExpectMessage fileFailure(const char* textKey, const std::filesystem::path& input) const;
    // The overwrite question showing `question`, answered with `answer`.
    ExpectMessage overwriteQuestion(const wxString& question, int answer) const;
    ExpectMessage passwordEmptyMessage() const { return checkFailure("C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD"); }

    // Where a run writes the output of the `index`-th input without an
    // output folder of its own.
    static std::filesystem::path outputFor(const std::filesystem::path& input, int index);
    // The value status line `n` (1 to 6) shows after its key's text.
    std::string statusValue(int n, const char* key) const;

    AppFolder folder;
    testsupport::TempDir work;
    Localization texts;
    EncryptFrame* frame = nullptr;
    std::unique_ptr<EncryptionPage> ui;
};

} // namespace uitest
