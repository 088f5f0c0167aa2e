// The password generator page: four generated passwords with their
// estimated strength, the settings they are made with, and copying one of
// them to the clipboard.

#include "ui/EncryptFrame.h"

#include "ui/GtkStyle.h"
#include "ui/KeyedControls.h"
#include "ui/OwnClipboard.h"

#include "engine/PasswordGenerator.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <zxcvbn.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// The ids of the four copy buttons, top row first.
constexpr int kFirstCopyId = 1000;
// Each result row lies 100 pixels below the one before.
constexpr int kRowStep = 100;
// The strength gauges count bits up to this many.
constexpr int kBitsGaugeRange = 150;
constexpr int kMaxLength = 65;
constexpr int kInitialLength = 20;

} // namespace

const EncryptFrame::PasswordRowMembers EncryptFrame::kPasswordRows[kPasswordRowCount] = {
    {&EncryptFrame::m_passField1, &EncryptFrame::m_passGauge1, &EncryptFrame::m_passBitsLabel1},
    {&EncryptFrame::m_passField2, &EncryptFrame::m_passGauge2, &EncryptFrame::m_passBitsLabel2},
    {&EncryptFrame::m_passField3, &EncryptFrame::m_passGauge3, &EncryptFrame::m_passBitsLabel3},
    {&EncryptFrame::m_passField4, &EncryptFrame::m_passGauge4, &EncryptFrame::m_passBitsLabel4},
};

EncryptFrame::PasswordRow EncryptFrame::GetPasswordRow(int row) const {
    const PasswordRowMembers& members = kPasswordRows[row];
    return {this->*members.field, this->*members.gauge, this->*members.bits};
}

// The creation order below is the page's keyboard order.
void EncryptFrame::BuildPasswordPage(const Images& images) {
    wxPanel* page = m_passgenPage;
    AddPasswordRowBoxes(page);
    AddGenerateButton(page, images);
    AddPasswordOptions(page);
    AddPasswordRows(page);
}

// The settings box, a box around each result row, and each row's copy
// button.
void EncryptFrame::AddPasswordRowBoxes(wxPanel* page) {
    KeyedControls keyed = Keyed();
    keyed.box(page, "S_BOX_PASS_SETTINGS", wxPoint(520, 10), wxSize(270, 470));
    for (int row = 0; row < kPasswordRowCount; ++row) {
        keyed.box(page, "PAGE_PASSGEN", wxPoint(0, 10 + row * kRowStep), wxSize(505, 80));
    }
    for (int row = 0; row < kPasswordRowCount; ++row) {
        wxButton* copyButton =
            keyed.button(page, "TEXT_COPY", wxPoint(435, 60 + row * kRowStep), wxSize(65, 25), kFirstCopyId + row);
        copyButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnCopyPassword, this);
    }
}

void EncryptFrame::AddGenerateButton(wxPanel* page, const Images& images) {
    wxButton* generateButton =
        Keyed().imageButton(page, "BUTTON_PASSGEN", images.keygen, wxLEFT, wxPoint(0, 405), wxSize(170, 45));
    generateButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnGeneratePasswords, this);
}

// The length, then the options one under the other, in the order the user
// reads them.
void EncryptFrame::AddPasswordOptions(wxPanel* page) {
    KeyedControls keyed = Keyed();
    m_passLengthSpin =
        new wxSpinCtrl(page, wxID_ANY, wxString(), wxPoint(630, 230), wxSize(50, 20), wxSP_ARROW_KEYS, 0, 100, 0);
    m_passLengthSpin->SetRange(0, kMaxLength);
    m_passLengthSpin->SetValue(kInitialLength);
    keyed.label(page, "PASS_LEN", wxPoint(530, 235), wxSize(100, 20), wxST_NO_AUTORESIZE);

    const struct {
        wxCheckBox** box;
        const char* key;
    } options[] = {
        {&m_upperBox, "ALPA_UPPER"},      {&m_lowerBox, "ALPA_LOWER"},         {&m_digitsBox, "ALPA_DIGITS"},
        {&m_similarBox, "ALPA_SIMILAR"},  {&m_specialBox, "ALPA_SPEC"},        {&m_spaceBox, "ALPA_SPACE"},
        {&m_minusBox, "ALPA_MINUS"},      {&m_bracketsBox, "ALPA_BRACK"},      {&m_underlineBox, "ALPA_UNDERLINE"},
        {&m_memorableBox, "ALPA_MEMORABLE"},
    };
    int y = 35;
    for (const auto& [box, key] : options) {
        *box = keyed.checkBox(page, key, wxPoint(530, y));
        y += 20;
    }
    for (wxCheckBox* box : {m_upperBox, m_lowerBox, m_digitsBox, m_specialBox, m_spaceBox, m_minusBox,
                            m_bracketsBox, m_underlineBox}) {
        box->SetValue(true);
    }
    // Bound only now: the ticks above are the page's start, not the user's.
    m_memorableBox->Bind(wxEVT_CHECKBOX, &EncryptFrame::OnMemorableCheck, this);
}

// The gauges of all four rows, then their fields, then their bit counts.
void EncryptFrame::AddPasswordRows(wxPanel* page) {
    for (int row = 0; row < kPasswordRowCount; ++row) {
        auto* gauge = new wxGauge(page, wxID_ANY, kBitsGaugeRange, wxPoint(5, 73 + row * kRowStep), wxSize(420, 10),
                                  wxGA_HORIZONTAL);
        fillGaugeHeight(*gauge);
        this->*kPasswordRows[row].gauge = gauge;
    }
    for (int row = 0; row < kPasswordRowCount; ++row) {
        auto* field =
            new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(5, 25 + row * kRowStep), wxSize(495, 20), wxTE_WORDWRAP);
        offerCopiesFromField(*field);
        this->*kPasswordRows[row].field = field;
    }
    for (int row = 0; row < kPasswordRowCount; ++row) {
        auto* bits = new wxStaticText(page, wxID_ANY, wxString(), wxPoint(5, 50 + row * kRowStep), wxSize(50, 17),
                                      wxST_NO_AUTORESIZE);
        // A count of three digits and its unit overfill the label's width
        // at the window's normal text size.
        useSmallPrint(*bits);
        this->*kPasswordRows[row].bits = bits;
    }
}

void EncryptFrame::OnGeneratePasswords(wxCommandEvent&) {
    // All four first: a refused setting (or a failing random source) then
    // leaves every row as it was.
    const std::optional<std::vector<std::string>> passwords = GeneratePasswords(kPasswordRowCount);
    if (!passwords) {
        return;
    }
    for (int row = 0; row < kPasswordRowCount; ++row) {
        ShowPasswordRow(row, (*passwords)[static_cast<std::size_t>(row)]);
    }
}

std::optional<std::vector<std::string>> EncryptFrame::GeneratePasswords(int count) {
    const int length = m_passLengthSpin->GetValue();
    std::vector<std::string> passwords(static_cast<std::size_t>(count));
    try {
        PasswordGenerator generator;
        for (std::string& password : passwords) {
            password = generator.generate_password(
                length, m_lowerBox->IsChecked(), m_upperBox->IsChecked(), m_digitsBox->IsChecked(),
                m_specialBox->IsChecked(), m_similarBox->IsChecked(), m_spaceBox->IsChecked(),
                m_bracketsBox->IsChecked(), m_minusBox->IsChecked(), m_underlineBox->IsChecked(),
                m_memorableBox->IsChecked(), false);
        }
    } catch (const std::exception& e) {
        wxMessageBox(wxString::FromUTF8(e.what()), Translate("C_MBOX_ERROR"), wxOK | wxICON_ERROR, this);
        return std::nullopt;
    } catch (...) {
        wxMessageBox(Translate("C_MBOX_ERROR"), Translate("C_MBOX_ERROR"), wxOK | wxICON_ERROR, this);
        return std::nullopt;
    }
    return passwords;
}

void EncryptFrame::ShowPasswordRow(int row, const std::string& password) {
    const PasswordRow shown = GetPasswordRow(row);
    shown.field->SetValue(wxString::FromUTF8(password));
    const int bits = static_cast<int>(ZxcvbnMatch(password.c_str(), nullptr, nullptr));
    shown.bits->SetLabelText(wxString::Format("%d", bits) + Translate("TEXT_PASS_BIT"));
    // The toolkit refuses a value above the range and would keep the
    // previous one: a stronger password fills the gauge.
    shown.gauge->SetValue(std::clamp(bits, 0, kBitsGaugeRange));
}

void EncryptFrame::OnCopyPassword(wxCommandEvent& event) {
    const int row = event.GetId() - kFirstCopyId;
    if (row < 0 || row >= kPasswordRowCount) {
        return;
    }
    offerOnClipboard(GetPasswordRow(row).field->GetValue());
}

void EncryptFrame::OnMemorableCheck(wxCommandEvent&) {
    // Memorable mode offers the letters and the space; the look-alike box
    // is unticked but stays usable.
    wxCheckBox* const unusable[] = {m_digitsBox, m_underlineBox, m_specialBox, m_minusBox, m_bracketsBox};
    if (!m_memorableBox->IsChecked()) {
        for (wxCheckBox* box : unusable) {
            box->Enable();
        }
        return;
    }
    for (wxCheckBox* box : {m_digitsBox, m_similarBox, m_specialBox, m_minusBox, m_bracketsBox, m_underlineBox}) {
        box->SetValue(false);
    }
    for (wxCheckBox* box : unusable) {
        box->Disable();
    }
}
