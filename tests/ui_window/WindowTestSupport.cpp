#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EncryptApp.h"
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

RefuseUnexpectedDialogs& RefuseUnexpectedDialogs::instance() {
    static RefuseUnexpectedDialogs hook;
    return hook;
}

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

void ShownFrameTest::SetUp() {
    auto* app = dynamic_cast<EncryptApp*>(wxTheApp);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->OnInit());
    ASSERT_EQ(wxTopLevelWindows.size(), 1u);
    frame = dynamic_cast<EncryptFrame*>(wxTopLevelWindows.GetFirst()->GetData());
    ASSERT_NE(frame, nullptr);
    // Laid out on screen: the encryption page has its final allocation.
    GtkWidget* encryption = page(*frame, 0)->GetHandle();
    ASSERT_TRUE(settle([&] { return gtk_widget_get_mapped(encryption) && gtk_widget_get_allocated_height(encryption) > 100; }));
    settle([] { return false; }, 0.2);
}

void ShownFrameTest::TearDown() {
    if (frame != nullptr) {
        destroyWindow(frame);
    }
}

} // namespace uitest
