#pragma once

#include "tests/support/TestSupport.h"
#include "tests/ui_window/FindControls.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// Message boxes are answered by wxWidgets' modal-dialog hook: expectations
// are written with wxTEST_DIALOG and failures reported to GoogleTest.
#define wxTEST_DIALOG_HOOK_CLASS uitest::GTestModalHook
#include <wx/testing.h>

class EncryptFrame;
class wxCheckBox;
class wxTextCtrl;

namespace uitest {

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file = nullptr, int line = 0, const char* func = nullptr)
        : wxTestingModalHook(file, line, func) {}

protected:
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message; }
};

// Expects a message box with this text and caption whose style holds the
// bits of `style`, and answers it with `answer`.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    ExpectMessage(const wxString& text, const wxString& caption, long style, int answer = wxID_OK)
        : text_(text), caption_(caption), style_(style), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage(), text_);
        EXPECT_EQ(dialog->GetCaption(), caption_);
        EXPECT_EQ(dialog->GetMessageDialogStyle() & style_, style_) << "style " << dialog->GetMessageDialogStyle();
        return answer_;
    }

private:
    wxString text_;
    wxString caption_;
    long style_;
    int answer_;
};

// The last hook asked: any dialog that no test expected fails the test and
// is answered with Cancel instead of being shown.
class RefuseUnexpectedDialogs : public wxModalDialogHook {
public:
    static RefuseUnexpectedDialogs& instance();

protected:
    int Enter(wxDialog* dialog) override;
};

// While it lives, a dialog that no test expects is shown for real, for a
// test that drives a real modal show itself.
class ShowDialogsForReal {
public:
    ShowDialogsForReal() { RefuseUnexpectedDialogs::instance().Unregister(); }
    ~ShowDialogsForReal() { RefuseUnexpectedDialogs::instance().Register(); }
    ShowDialogsForReal(const ShowDialogsForReal&) = delete;
    ShowDialogsForReal& operator=(const ShowDialogsForReal&) = delete;
};

// The shipped app folder's `files`.
std::filesystem::path shippedFiles();

// A temporary folder holding a copy of the shipped `files`, made the current
// directory while the object lives, as the program is started.
class AppFolder {
public:
    AppFolder();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path files() const { return dir_ / "files"; }

private:
    testsupport::TempDir dir_;
    std::optional<ScopedCurrentDir> cwd_;
};

// Runs the toolkit's events until `done` holds or `seconds` have passed;
// returns whether it holds.
bool settle(const std::function<bool()>& done, double seconds = 5.0);

// Destroys a top-level window and lets the toolkit finish the deletion.
void destroyWindow(wxWindow* window);

// Ticks or unticks a check box and sends the event a click would.
void setChecked(wxCheckBox* box, bool ticked);

// What the clipboard holds, read back through the toolkit as another
// program reads it; "(nothing)" when it holds no text.
wxString clipboardText();

// What Ctrl+C or Ctrl+X, or the field's menu, raise in a single-line field:
// "copy-clipboard" or "cut-clipboard".
void copyFrom(wxTextCtrl* field, const char* signal);

// The frame's notebook pages (the notebook is the frame's only child).
wxWindow* page(const EncryptFrame& frame, size_t index);

// The main window as the program shows it, from the application's own
// start, with the encryption page laid out on screen.
class ShownFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    AppFolder folder;
    CapturedLog log;
    EncryptFrame* frame = nullptr;
};

// Puts a page of a shown frame's notebook on view and waits until GTK has
// laid it out (it lays out only the page on view); returns whether it has.
bool showPage(const EncryptFrame& frame, size_t index);

// One direct child of a page as it must be made.
struct ControlSpec {
    const wxClassInfo* kind;
    wxPoint position;
    wxSize size = wxDefaultSize;    // wxDefaultSize: the toolkit's own
    long style = 0;                 // bits that must be set
    std::optional<wxString> text{}; // its label, or a field's value; unchecked when absent
    std::vector<wxString> keys{};   // its key record; empty for none
    wxString tooltip{};             // empty for none
    bool enabled = true;
};

// Checks the direct children of `page`, in creation order, against `specs`.
void expectControls(const wxWindow& page, const std::vector<ControlSpec>& specs);

// Whether the text of a static text, as laid out on screen, lies within the
// label's rectangle: neither wrapped onto a line it has no room for nor cut
// short. Other windows pass.
::testing::AssertionResult textFits(const wxWindow& window);

} // namespace uitest
