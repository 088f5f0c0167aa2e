/*
 * Helpers that let window tests drive the real program under GTK and check what it shows. Dialogs
 * no test expects are caught by one shared modal hook, which fails the test and answers the dialog
 * with Cancel. Each test gets a copy of the shipped files, made the current directory. `settle`
 * pumps the toolkit's events until a condition holds or time runs out, and both
 * `ShownFrameTest::SetUp` and `showPage` depend on it to wait until GTK has laid a page out. The
 * remaining helpers send the events a user's action would, and compare a page's children or a
 * label's laid-out text with what a test expects.
 */
#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EncryptApp.h"
#include "ui/EncryptFrame.h"
#include "ui/KeyRecord.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace uitest {

// The hook is a function-local static, so `main` and `ShowDialogsForReal` register and unregister
// the same object, and it lives until the program exits.
RefuseUnexpectedDialogs& RefuseUnexpectedDialogs::instance() {
    static RefuseUnexpectedDialogs hook;
    return hook;
}

// A return value other than wxID_NONE tells wxWidgets not to show the dialog and to use that value
// as its result, so the code under test carries on as if the user had cancelled.
int RefuseUnexpectedDialogs::Enter(wxDialog* dialog) {
    wxString text = dialog->GetTitle();
    // A message box's text is in its caption and message; any other dialog is described by its
    // title alone.
    if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
        text = message->GetCaption() + ": " + message->GetMessage();
    }
    ADD_FAILURE() << "unexpected dialog: " << text;
    return wxID_CANCEL;
}

fs::path shippedFiles() {
    return fs::path(QUORVANE_APP_DIR) / "files";
}

AppFolder::AppFolder() {
    // The copy is made before the directory changes. Relative paths such as
    // "files/languages/en.xml" then resolve to the copy. `cwd_` is declared after `dir_`, so it is
    // destroyed first and restores the old directory before the temporary folder goes.
    fs::copy(shippedFiles(), files(), fs::copy_options::recursive);
    cwd_.emplace(dir_.path());
}

// `done` is checked before any event runs, so a condition that already holds returns true at once.
// With a `done` that is always false, e.g. `settle([]{ return false; }, 0.2)`, the loop just pumps
// events for 0.2 s and returns false.
bool settle(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // `wxYield` handles pending events. `ProcessIdle` then runs idle handlers and the deferred
        // work they trigger, which some layout and deletion steps wait on.
        wxYield();
        wxTheApp->ProcessIdle();
        // The short sleep gives GTK and the X server time between passes, so the loop does not
        // spin while it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void destroyWindow(wxWindow* window) {
    // A top-level window's `Destroy` only schedules its deletion; the idle pass right after
    // carries it out before the next test starts.
    window->Destroy();
    wxTheApp->ProcessIdle();
}

// `SetValue` sends no event, so the event a click would send is built here with the same int (1
// ticked, 0 not). `ProcessWindowEvent` delivers it to the box's handlers, and as a command event
// it rises to the parents.
void setChecked(wxCheckBox* box, bool ticked) {
    box->SetValue(ticked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(ticked ? 1 : 0);
    box->ProcessWindowEvent(event);
}

wxString clipboardText() {
    wxString text = "(nothing)";
    // When the clipboard cannot be opened, or holds no text, the result stays "(nothing)". `Close`
    // is called only after a successful `Open`.
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            text = data.GetText();
        }
        wxTheClipboard->Close();
    }
    return text;
}

// Emitting the GTK key-binding signal on the native widget runs GTK's own copy or cut of the
// selection, the same path a key press takes.
void copyFrom(wxTextCtrl* field, const char* signal) {
    g_signal_emit_by_name(field->GetHandle(), signal);
}

wxWindow* page(const EncryptFrame& frame, size_t index) {
    auto* notebook = dynamic_cast<wxNotebook*>(frame.GetChildren().GetFirst()->GetData());
    // `index` is not range-checked here; only a first child that is not a notebook gives null.
    return notebook == nullptr ? nullptr : notebook->GetPage(index);
}

void ShownFrameTest::SetUp() {
    auto* app = dynamic_cast<EncryptApp*>(wxTheApp);
    ASSERT_NE(app, nullptr);
    // The application object created by `wxEntryStart` must be the program's own, and its `OnInit`
    // is called as the program's start would call it. Afterwards the frame must be the only
    // top-level window.
    ASSERT_TRUE(app->OnInit());
    ASSERT_EQ(wxTopLevelWindows.size(), 1u);
    frame = dynamic_cast<EncryptFrame*>(wxTopLevelWindows.GetFirst()->GetData());
    ASSERT_NE(frame, nullptr);
    // Laid out on screen: the encryption page has its final allocation.
    GtkWidget* encryption = page(*frame, 0)->GetHandle();
    // Mapped with an allocated height over 100 pixels is taken as laid out. The fixed 0.2 s pause
    // that follows lets the children take their own allocations.
    ASSERT_TRUE(settle([&] { return gtk_widget_get_mapped(encryption) && gtk_widget_get_allocated_height(encryption) > 100; }));
    settle([] { return false; }, 0.2);
}

void ShownFrameTest::TearDown() {
    // `frame` stays null when `SetUp` failed before finding it, and then nothing is destroyed.
    if (frame != nullptr) {
        destroyWindow(frame);
    }
}

bool showPage(const EncryptFrame& frame, size_t index) {
    auto* notebook = dynamic_cast<wxNotebook*>(frame.GetChildren().GetFirst()->GetData());
    if (notebook == nullptr) {
        return false;
    }
    notebook->SetSelection(index);
    // GTK lays out only the page on view, so the wait starts only after the selection has changed.
    GtkWidget* widget = notebook->GetPage(index)->GetHandle();
    const bool shown =
        settle([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_height(widget) > 100; });
    // Its children take their allocations a moment later.
    settle([] { return false; }, 0.2);
    // Only the first wait decides the result; the pause that follows always runs out and is
    // ignored.
    return shown;
}

void expectControls(const wxWindow& page, const std::vector<ControlSpec>& specs) {
    const wxWindowList& children = page.GetChildren();
    // `ASSERT_EQ` returns from the function when the counts differ, so `specs[i]` is never read
    // past its end.
    ASSERT_EQ(children.size(), specs.size());
    size_t i = 0;
    for (const wxWindow* child : children) {
        const ControlSpec& spec = specs[i++];
        // `i` has already been incremented, so controls are numbered from 1 in the trace.
        SCOPED_TRACE(testing::Message() << "control " << i << " at " << spec.position.x << "," << spec.position.y);
        EXPECT_TRUE(child->IsKindOf(spec.kind)) << child->GetClassInfo()->GetClassName();
        EXPECT_EQ(child->GetPosition(), spec.position);
        if (spec.size != wxDefaultSize) {
            EXPECT_EQ(child->GetSize(), spec.size);
        }
        // Only the required bits must be set; extra bits pass. For example, a spec of
        // wxALIGN_CENTRE passes a label styled wxALIGN_CENTRE | wxST_NO_AUTORESIZE.
        EXPECT_EQ(child->GetWindowStyleFlag() & spec.style, spec.style);
        if (spec.text) {
            // Text fields are compared by their value and all other controls by their label, the
            // same rule `shownBy` uses in the About tests.
            const auto* field = dynamic_cast<const wxTextCtrl*>(child);
            EXPECT_EQ(field != nullptr ? field->GetValue() : child->GetLabel(), *spec.text);
        }
        const KeyRecord* record = keyRecordOf(*child);
        // A control with no key record must have an empty `keys` list.
        EXPECT_EQ(record != nullptr ? record->keys : std::vector<wxString>{}, spec.keys);
        EXPECT_EQ(child->GetToolTipText(), spec.tooltip);
        EXPECT_EQ(child->IsEnabled(), spec.enabled);
    }
}

::testing::AssertionResult textFits(const wxWindow& window) {
    // Only GTK labels have a Pango layout to measure; anything else passes.
    if (!GTK_IS_LABEL(window.GetHandle())) {
        return ::testing::AssertionSuccess();
    }
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(window.GetHandle()));
    int width = 0, height = 0;
    // The measured text size is compared with the window's size. An ellipsized layout fails even
    // when it fits, because part of its text is hidden.
    pango_layout_get_pixel_size(layout, &width, &height);
    const wxSize size = window.GetSize();
    if (width > size.x || height > size.y || pango_layout_is_ellipsized(layout)) {
        return ::testing::AssertionFailure() << "text of " << width << "x" << height << " in "
                                             << pango_layout_get_line_count(layout) << " lines, label " << size.x
                                             << "x" << size.y;
    }
    return ::testing::AssertionSuccess();
}

} // namespace uitest
