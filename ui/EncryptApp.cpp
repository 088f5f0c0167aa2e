#include "ui/EncryptApp.h"

#include "ui/AssetCheck.h"
#include "ui/EncryptFrame.h"
#include "ui/OwnClipboard.h"
#include "ui/RecentFiles.h"

#include <wx/msgdlg.h>

namespace {

constexpr int kClientWidth = 815;
constexpr int kClientHeight = 550;

const wxAppInitializer registerApp(&CreateApp);

} // namespace

wxAppConsole* CreateApp() {
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
    return new EncryptApp;
}

bool EncryptApp::OnInit() {
    recordNoRecentFiles();
    // No language file is read before this check, so its message is fixed.
    if (!VerifyAssetFolder(BuildAssetDigestTable(), kAssetFolder, kAssetHashName)) {
        wxMessageBox("The integrity of the application has been compromised", "ERROR INTEGRITY",
                     wxOK | wxICON_ERROR, nullptr);
        return false;
    }

    auto* frame = new EncryptFrame("Quorvane v. 1.0.0");
    frame->SetClientSize(kClientWidth, kClientHeight);
    // Both limits are the frame's outer size for that client area, so the
    // client area keeps its size and the user cannot resize the window.
    const wxSize size = frame->GetSize();
    frame->SetSizeHints(size, size);
    frame->Centre(wxBOTH);
    frame->Show();
    return true;
}

int EncryptApp::OnExit() {
    withdrawOwnClipboard();
    return wxApp::OnExit();
}
