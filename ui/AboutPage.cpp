// The About page and the language choice on it.

#include "ui/EncryptFrame.h"

#include "ui/AssetCheck.h"
#include "ui/GtkStyle.h"
#include "ui/KeyedControls.h"

#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/hyperlink.h>
// After the declarations it builds on.
#include <wx/generic/hyperlink.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <iterator>

namespace {

// The languages offered, in the choice's order, and their files in the
// language folder.
const struct {
    const char* name;
    const char* file;
} kLanguages[] = {
    {"English", "en.xml"},
};

// The folder the window's language table is loaded from at start.
const char* const kLanguageFolder = ".//files//languages//";

// The icons are the program's own art, shipped in its asset folder: the
// credit names the program and points at that folder, as found from the
// current directory the program runs in.
const char* const kIconCredit = "Quorvane";

wxString assetFolderUrl() {
    wxFileName folder = wxFileName::DirName(kAssetFolder);
    folder.MakeAbsolute();
    return wxFileSystem::FileNameToURL(folder);
}

// The file of the language at `item` of the choice; empty for none.
wxString languageFile(int item) {
    if (item < 0 || item >= static_cast<int>(std::size(kLanguages))) {
        return wxString();
    }
    return kLanguages[item].file;
}

} // namespace

void EncryptFrame::BuildAboutPage(wxPanel* page, const Images& images) {
    new wxStaticBitmap(page, wxID_ANY, images.logo, wxPoint(0, 0), wxSize(320, 480));
    new wxStaticBitmap(page, wxID_ANY, images.logoMini, wxPoint(520, 5), wxSize(94, 94));
    new wxStaticBox(page, wxID_ANY, wxString(), wxPoint(325, 110), wxSize(465, 370));

    // The generic control, because the native one has no hover colour.
    auto* credit = new wxGenericHyperlinkCtrl(page, wxID_ANY, kIconCredit, assetFolderUrl(), wxPoint(380, 460),
                                              wxDefaultSize, wxHL_DEFAULT_STYLE);
    // At the window's normal text size "Icons by:" overfills the width it
    // is given: the credit line is in small print.
    useSmallPrint(*credit);
    credit->SetInitialSize();
    credit->SetNormalColour(wxColour(0, 0, 255));
    credit->SetVisitedColour(wxColour(255, 0, 0));
    credit->SetHoverColour(wxColour(0, 255, 0));

    KeyedControls keyed = Keyed();
    keyed.label(page, "ABOUT_LOGO", wxPoint(415, 130), wxSize(300, 40), wxALIGN_CENTRE);
    keyed.label(page, "ABOUT_LIBS", wxPoint(415, 200), wxSize(300, 50), wxALIGN_CENTRE);
    auto* creditLabel =
        new wxStaticText(page, wxID_ANY, "Icons by:", wxPoint(330, 460), wxSize(50, 20), wxST_NO_AUTORESIZE);
    useSmallPrint(*creditLabel);

    m_languageChoice = new wxChoice(page, wxID_ANY, wxPoint(660, 450), wxSize(125, 30));
    for (const auto& language : kLanguages) {
        m_languageChoice->Append(language.name);
    }
    m_languageChoice->SetSelection(0);
    m_languageChoice->Bind(wxEVT_CHOICE, &EncryptFrame::OnLanguageChoice, this);
}

void EncryptFrame::OnLanguageChoice(wxCommandEvent&) {
    const wxString path = kLanguageFolder + languageFile(m_languageChoice->GetSelection());
    if (m_localization.load_file(path)) {
        RefreshUI();
        return;
    }
    // The table is unchanged, so the message is in the language still shown.
    const wxString error = Translate("C_MBOX_ERROR");
    wxMessageBox(error, error, wxOK | wxICON_ERROR, nullptr);
}
