// The encryption page: its controls and the handlers of its options.

#include "ui/EncryptFrame.h"

#include "ui/GtkStyle.h"
#include "ui/KeyedControls.h"
#include "ui/OwnClipboard.h"
#include "ui/PasswordMask.h"
#include "ui/Secrets.h"
#include "ui/runs/RunSteps.h"

#include "engine/KeyManager.h"
#include "engine/Randomness.h"

#include <botan/auto_rng.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <zxcvbn.h>

#include <exception>
#include <iostream>
#include <optional>

namespace {

constexpr unsigned long kPasswordMaxLength = 256;
constexpr int kGaugeRange = 100;
constexpr wchar_t kPasswordMask = L'*';

// The caption of the page's two informational alerts; not localised.
const char* const kAlertCaption = "Message";

wxStaticText* newLabel(wxWindow* page, int x, int y, int w, int h) {
    return new wxStaticText(page, wxID_ANY, wxString(), wxPoint(x, y), wxSize(w, h), wxST_NO_AUTORESIZE);
}

} // namespace

// The creation order of the boxes below is the page's keyboard order.
void EncryptFrame::BuildEncryptionPage(const Images& images) {
    wxPanel* page = m_encryptionPage;
    AddPasswordBox(page);
    AddSettingsBox(page);
    AddStatusBox(page);
    AddAlgorithmChoices(page);
    AddRunButtons(page, images);
    AddFileChoosersAndProgress(page, images);
    revealToolTips(*page);
}

void EncryptFrame::AddPasswordBox(wxPanel* page) {
    KeyedControls keyed = Keyed();
    keyed.box(page, "S_BOX_ENTER_PASS", wxPoint(520, 10), wxSize(270, 240));
    keyed.label(page, "TEXT_CONFIRM_PASS", wxPoint(530, 95), wxSize(250, 25));
    keyed.label(page, "TEXT_PASS_QUALITY", wxPoint(530, 200), wxSize(250, 25));

    m_passwordCtrl = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(530, 60), wxSize(250, 25), wxTE_PASSWORD);
    m_passwordCtrl->SetMaxLength(kPasswordMaxLength);
    keyed.toolTip(m_passwordCtrl, "TOOLTIP_PASS_LEN");
    m_confirmCtrl = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(530, 120), wxSize(250, 25), wxTE_PASSWORD);
    m_confirmCtrl->SetMaxLength(kPasswordMaxLength);
    keyed.toolTip(m_confirmCtrl, "TOOLTIP_PASS_LEN");

    m_keyFileLabel = newLabel(page, 610, 165, 170, 25);
    keepOnOneLine(*m_keyFileLabel);

    m_unhidePasswordBox = keyed.checkBox(page, "C_BOX_UNHIDE_PASS", wxPoint(530, 35));
    m_unhidePasswordBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnUnhidePasswordCheck, this);

    // Both fields hide every character behind '*', not the theme's glyph.
    m_passwordHandle = m_passwordCtrl->GetHandle();
    setPasswordMask(m_passwordHandle, kPasswordMask);
    m_passwordCtrl->Refresh(true);
    m_confirmHandle = m_confirmCtrl->GetHandle();
    setPasswordMask(m_confirmHandle, kPasswordMask);
    m_confirmCtrl->Refresh(true);

    m_keyFileButton = keyed.button(page, "BUTTON_KEY_FILE", wxPoint(530, 160), wxSize(70, 25));
    m_passwordCtrl->Bind(wxEVT_TEXT, &EncryptFrame::OnPasswordText, this);
    m_confirmCtrl->Bind(wxEVT_TEXT, &EncryptFrame::OnPasswordText, this);
    offerCopiesFromField(*m_passwordCtrl);
    offerCopiesFromField(*m_confirmCtrl);
    m_keyFileButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnSelectKeyFile, this);
    m_keyFileButton->Disable();
    m_keyFileLabel->Disable();
}

void EncryptFrame::AddSettingsBox(wxPanel* page) {
    KeyedControls keyed = Keyed();
    keyed.box(page, "S_BOX_ENCRYPT_SETTINGS", wxPoint(520, 260), wxSize(270, 220));
    keyed.label(page, "TEXT_CIPHER", wxPoint(530, 290), wxSize(120, 25));
    keyed.label(page, "TEXT_KDF_FUNC", wxPoint(530, 320), wxSize(120, 30));
    keyed.label(page, "TEXT_KDF_STRONG", wxPoint(530, 355), wxSize(120, 30));

    m_compressBox = keyed.checkBox(page, "C_BOX_COMPRESS", wxPoint(530, 415), "TOOLTIP_COMPRESS");
    m_compressBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnCompressCheck, this);
    m_deleteBox = keyed.checkBox(page, "C_BOX_DELETE", wxPoint(530, 435));
    m_keyFileBox = keyed.checkBox(page, "C_BOX_KEYFILE", wxPoint(670, 395));
    m_keyFileBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnKeyFileCheck, this);
    m_userRngBox = keyed.checkBox(page, "C_BOX_HPRNG", wxPoint(670, 415), "TOOLTIP_USER_PRNG");
    m_userRngBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnUserRngCheck, this);
    m_jitterRngBox = keyed.checkBox(page, "C_BOX_JPRNG", wxPoint(670, 435), "TOOLTIP_USER_JPRNG");
    m_jitterRngBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnJitterRngCheck, this);
    m_headerBox = keyed.checkBox(page, "C_BOX_HEADER", wxPoint(530, 395), "TOOLTIP_HEADER");
    m_headerBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnHeaderCheck, this);

    m_strengthGauge = new wxGauge(page, wxID_ANY, kGaugeRange, wxPoint(530, 225), wxSize(250, 15), wxGA_HORIZONTAL);
    fillGaugeHeight(*m_strengthGauge);
}

// Lines 1 to 6 describe a run's settings; 7 to 9 stay empty.
void EncryptFrame::AddStatusBox(wxPanel* page) {
    Keyed().box(page, "S_BOX_STATUS", wxPoint(0, 200), wxSize(515, 200));
    wxStaticText** const statusLines[] = {&m_statusLine1, &m_statusLine2, &m_statusLine3,
                                          &m_statusLine4, &m_statusLine5, &m_statusLine6,
                                          &m_statusLine7, &m_statusLine8, &m_statusLine9};
    int y = 215;
    for (wxStaticText** line : statusLines) {
        *line = newLabel(page, 15, y, 495, 20);
        keepOnOneLine(**line);
        y += 20;
    }
}

// The choices list their name maps in index order, so an item's number is
// its map index while "Auto" is present.
void EncryptFrame::AddAlgorithmChoices(wxPanel* page) {
    KeyedControls keyed = Keyed();
    m_cipherChoice = new wxChoice(page, wxID_ANY, wxPoint(655, 285), wxSize(125, 30));
    for (const auto& [index, name] : m_cipherNames) {
        m_cipherChoice->Append(wxString::FromUTF8(name));
    }
    m_cipherChoice->SetSelection(0);
    keyed.toolTip(m_cipherChoice, "TOOLTIP_CHOICE");

    m_kdfChoice = new wxChoice(page, wxID_ANY, wxPoint(655, 325), wxSize(125, 30));
    for (const auto& [index, name] : m_kdfNames) {
        m_kdfChoice->Append(wxString::FromUTF8(name));
    }
    m_kdfChoice->SetSelection(0);
    keyed.toolTip(m_kdfChoice, "TOOLTIP_CHOICE");

    // The slider keeps no key: its tool tip keeps the text it was made with.
    m_kdfStrengthSlider = new wxSlider(page, wxID_ANY, 0, 0, 2, wxPoint(655, 360), wxSize(125, 30), wxSL_HORIZONTAL);
    m_kdfStrengthSlider->SetToolTip(Translate("TOOLTIP_KDF_STRENGTH"));
}

void EncryptFrame::AddRunButtons(wxPanel* page, const Images& images) {
    KeyedControls keyed = Keyed();
    m_encryptButton =
        keyed.imageButton(page, "BUTTON_ENCRYPT", images.encrypt, wxLEFT, wxPoint(0, 405), wxSize(170, 45));
    m_encryptButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnEncrypt, this);

    // The Stop button shows only its image; its key is its tool tip's.
    m_stopButton = new wxButton(page, wxID_ANY, wxString(), wxPoint(232, 405), wxSize(45, 45));
    if (images.stop.IsOk()) {
        m_stopButton->SetBitmap(images.stop, wxBOTTOM);
    }
    keyed.toolTip(m_stopButton, "TOOLTIP_STOP");
    m_stopButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnStop, this);

    m_decryptButton =
        keyed.imageButton(page, "BUTTON_DECRYPT", images.decrypt, wxLEFT, wxPoint(345, 405), wxSize(170, 45));
    m_decryptButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnDecrypt, this);
}

void EncryptFrame::AddFileChoosersAndProgress(wxPanel* page, const Images& images) {
    KeyedControls keyed = Keyed();
    wxButton* fileButton = keyed.imageButton(page, "BUTTON_SELECT_FILE", images.openFileSmall, wxLEFT,
                                             wxPoint(0, 160), wxSize(115, 35));
    fileButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnSelectFiles, this);

    m_progressGauge = new wxGauge(page, wxID_ANY, kGaugeRange, wxPoint(0, 455), wxSize(515, 25), wxGA_HORIZONTAL);
    fillGaugeHeight(*m_progressGauge);

    wxButton* outputButton = keyed.imageButton(page, "BUTTON_OUTPUT_FOLDER", images.saveFileSmall, wxLEFT,
                                               wxPoint(135, 160), wxSize(115, 35));
    outputButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnSelectOutputFolder, this);

    // One column, and no header row: the heading never shows.
    m_fileList = new wxListCtrl(page, wxID_ANY, wxPoint(0, 15), wxSize(515, 130), wxLC_REPORT | wxLC_NO_HEADER);
    m_fileList->InsertColumn(0, ".", wxLIST_FORMAT_LEFT, 500);
    frameList(*m_fileList);
}

void EncryptFrame::BuildOutputDirLabel() {
    m_outputDirLabel = newLabel(m_encryptionPage, 260, 170, 250, 20);
    keepOnOneLine(*m_outputDirLabel);
}

void EncryptFrame::OnCompressCheck(wxCommandEvent&) {
    if (m_compressBox->IsChecked()) {
        return;
    }
    wxMessageBox(Translate("C_MBOX_COMPRESS_ALERT"), kAlertCaption, wxOK | wxCENTRE, nullptr);
}

void EncryptFrame::OnPasswordText(wxCommandEvent&) {
    // Only the password field counts; the confirmation field's events
    // recompute the same value.
    int bits = 0;
    wxString password = m_passwordCtrl->GetValue();
    try {
        // Every copy of the password is overwritten when it goes.
        const SecureBytes utf8 = secureUtf8(password);
        const PasswordText bytes(utf8);
        if (!bytes.text().empty()) {
            const double entropy = ZxcvbnMatch(bytes.text().c_str(), nullptr, nullptr);
            // The toolkit refuses a value above the gauge's range (and would
            // keep the previous one), so strong passwords show a full gauge.
            if (entropy >= kGaugeRange) {
                bits = kGaugeRange;
            } else if (entropy > 0) {
                bits = static_cast<int>(entropy);
            }
        }
    } catch (const std::exception&) {
        bits = 0;
    }
    wipeString(password);
    m_strengthGauge->SetValue(bits);
}

void EncryptFrame::OnHeaderCheck(wxCommandEvent&) {
    // "Auto" is present exactly while the header box is unticked; a repeated
    // event in the same state changes nothing.
    const bool autoPresent =
        m_cipherChoice->GetCount() == m_cipherNames.size() && m_kdfChoice->GetCount() == m_kdfNames.size();
    if (!m_headerBox->IsChecked() && !autoPresent) {
        RestoreAutoItems();
    } else if (m_headerBox->IsChecked() && autoPresent) {
        RemoveAutoItems();
    }
}

void EncryptFrame::RestoreAutoItems() {
    m_cipherChoice->Insert(m_savedCipherItem, 0);
    m_kdfChoice->Insert(m_savedKdfItem, 0);
    m_cipherChoice->SetSelection(0);
    m_kdfChoice->SetSelection(0);
}

void EncryptFrame::RemoveAutoItems() {
    // The generator serves only the random pick below, so it is made only
    // when the box is ticked. Without it the choices keep "Auto" and the box
    // is unticked again, so the two never disagree.
    std::optional<Botan::AutoSeeded_RNG> rng;
    try {
        rng.emplace(RNG_RESEED_INTERVAL);
    } catch (const std::exception& e) {
        std::cerr << "Random generator error: " << e.what() << std::endl;
        m_headerBox->SetValue(false);
        return;
    }

    m_cipherChoice->Enable();
    m_kdfChoice->Enable();
    m_savedCipherItem = m_cipherChoice->GetString(0);
    m_savedKdfItem = m_kdfChoice->GetString(0);
    m_cipherChoice->Delete(0);
    m_kdfChoice->Delete(0);

    // Every cipher, and each of the two key derivations, equally likely:
    // a byte splits evenly only into a power of two of picks.
    static_assert(CIPHER_NAMES.size() == 4 && KDF_NAMES.size() == 2, "the picks below assume these list sizes");
    m_cipherChoice->SetSelection(rng->next_byte() % 4);
    m_kdfChoice->SetSelection(rng->next_byte() / 128);

    wxMessageBox(Translate("C_MBOX_HEADER_ALERT"), kAlertCaption, wxOK | wxCENTRE, nullptr);
}

void EncryptFrame::OnUnhidePasswordCheck(wxCommandEvent&) {
    const wchar_t mask = m_unhidePasswordBox->IsChecked() ? 0 : kPasswordMask;
    if (m_passwordHandle == nullptr || m_confirmHandle == nullptr) {
        return;
    }
    setPasswordMask(m_passwordHandle, mask);
    setPasswordMask(m_confirmHandle, mask);
    m_passwordCtrl->Refresh(true);
    m_confirmCtrl->Refresh(true);
}

// The two random sources exclude each other. Unticking a box from here
// raises no event, so neither handler sets off the other.
void EncryptFrame::OnJitterRngCheck(wxCommandEvent&) {
    if (m_jitterRngBox->IsChecked()) {
        m_userRngBox->SetValue(false);
    }
}

void EncryptFrame::OnUserRngCheck(wxCommandEvent&) {
    if (m_userRngBox->IsChecked()) {
        m_jitterRngBox->SetValue(false);
    }
}

void EncryptFrame::OnKeyFileCheck(wxCommandEvent&) {
    if (m_keyFileBox->IsChecked()) {
        m_keyFileButton->Enable();
        m_keyFileLabel->Enable();
        return;
    }
    m_keyFileButton->Disable();
    m_keyFileLabel->Disable();
    m_keyFileLabel->SetLabelText(wxString());
    // The key file goes with its label: a run must never use a key file the
    // page does not show. Ticking the box again asks for one anew.
    m_keyFilePath.clear();
    m_keyFileText.clear();
}
