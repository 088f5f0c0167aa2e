#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EncryptFrame.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace uitest {

int RefuseUnexpectedDialogs::Enter(wxDialog* dialog) {
    wxString text = dialog->GetTitle();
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
    fs::copy(shippedFiles(), files(), fs::copy_options::recursive);
    cwd_.emplace(dir_.path());
}

bool settle(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        wxYield();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void destroyWindow(wxWindow* window) {
    window->Destroy();
    wxTheApp->ProcessIdle();
}

wxWindow* childAt(const wxWindow* parent, const wxPoint& at) {
    for (wxWindow* child : parent->GetChildren()) {
        if (child->GetPosition() == at) {
            return child;
        }
    }
    return nullptr;
}

void setChecked(wxCheckBox* box, bool ticked) {
    box->SetValue(ticked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(ticked ? 1 : 0);
    box->ProcessWindowEvent(event);
}

wxWindow* page(const EncryptFrame& frame, size_t index) {
    auto* notebook = dynamic_cast<wxNotebook*>(frame.GetChildren().GetFirst()->GetData());
    return notebook == nullptr ? nullptr : notebook->GetPage(index);
}

::testing::AssertionResult textFits(const wxWindow& window) {
    if (!GTK_IS_LABEL(window.GetHandle())) {
        return ::testing::AssertionSuccess();
    }
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(window.GetHandle()));
    int width = 0, height = 0;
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
