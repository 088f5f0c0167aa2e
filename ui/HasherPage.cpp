// The hasher page: its controls, the choice of source and the text input's
// limit.

#include "ui/EncryptFrame.h"

#include "ui/GtkStyle.h"
#include "ui/KeyedControls.h"
#include "ui/Secrets.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <iterator>

namespace {

// The most characters the text input holds.
constexpr size_t kHashInputMaxLength = 4096;
constexpr int kGaugeRange = 100;

// The characters to cut from the text input, from `from` on; the caret
// stays there, after what is kept of the insertion.
struct Cut {
    long from;
    long length;
};

// `current` came from `previous` (at most `limit` characters) by one
// insertion, which may have replaced a selection; cuts as much of the
// inserted characters' end as `current` exceeds the limit by.
Cut cutInsertion(const wxString& previous, const wxString& current, size_t limit) {
    const size_t common = std::min(previous.length(), current.length());
    size_t prefix = 0;
    while (prefix < common && previous[prefix] == current[prefix]) {
        ++prefix;
    }
    size_t suffix = 0;
    while (suffix < common - prefix &&
           previous[previous.length() - 1 - suffix] == current[current.length() - 1 - suffix]) {
        ++suffix;
    }
    // The insertion is current[prefix, insertedEnd); it is at least as long
    // as the excess, since the previous text was within the limit.
    const size_t insertedEnd = current.length() - suffix;
    const size_t excess = current.length() - limit;
    return {static_cast<long>(insertedEnd - excess), static_cast<long>(excess)};
}

} // namespace

// The creation order below is the page's keyboard order.
void EncryptFrame::BuildHasherPage(const Images& images) {
    wxPanel* page = m_hasherPage;
    AddHashButton(page, images);
    AddDigestFields(page);
    AddHashTextInput(page);
    AddHashSourceButtons(page);
}

// The source box; its radio buttons come last.
void EncryptFrame::AddHashButton(wxPanel* page, const Images& images) {
    KeyedControls keyed = Keyed();
    keyed.box(page, "S_BOX_HASH_FROM", wxPoint(670, 360), wxSize(120, 90));
    m_hashButton = keyed.imageButton(page, "BUTTON_OPEN_FILE", images.openFile, wxLEFT, wxPoint(0, 405),
                                     wxSize(170, 45));
    m_hashButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnHash, this);
}

// The rows top to bottom: the four 512-bit digests in two-line fields, then
// the two 256-bit ones in one-line fields. The BLAKE2s row carries the label
// key TEXT_MD5.
void EncryptFrame::AddDigestFields(wxPanel* page) {
    struct Row {
        const char* labelKey;
        int y;
    };
    const Row rows[] = {
        {"TEXT_SHA3", 15}, {"TEXT_SHA512", 60}, {"TEXT_BLAKE2B", 105},
        {"TEXT_SKEIN", 150}, {"TEXT_MD5", 195}, {"TEXT_SHA256", 220},
    };
    // The algorithm labels keep the translation they were made with. At the
    // window's text size these 15-pixel labels would cut their text, so they
    // are in small print.
    for (const Row& row : rows) {
        auto* label = new wxStaticText(page, wxID_ANY, Translate(row.labelKey), wxPoint(5, row.y), wxSize(50, 15));
        useSmallPrint(*label);
    }
    KeyedControls keyed = Keyed();
    useSmallPrint(*keyed.label(page, "S_BOX_TEXT", wxPoint(5, 260), wxSize(50, 15)));
    // Without a fixed size the label grows to fit the chosen path.
    m_hashPathLabel = keyed.label(page, "S_BOX_PATH", wxPoint(5, 345), wxSize(50, 30));

    // A digest can be selected and copied from every field, and never
    // edited. A wrapped line must not end in a hyphen, which would read as
    // one more character of the digest; the toolkit's multi-line text field
    // cannot be told so, a label can.
    wxStaticText* EncryptFrame::* const wrapped[] = {&EncryptFrame::m_sha3Output, &EncryptFrame::m_sha512Output,
                                                      &EncryptFrame::m_blake2bOutput, &EncryptFrame::m_skeinOutput};
    for (std::size_t i = 0; i < std::size(wrapped); ++i) {
        auto* field = new wxStaticText(page, wxID_ANY, wxString(), wxPoint(60, rows[i].y), wxSize(730, 40),
                                       wxST_NO_AUTORESIZE);
        showAsDigestField(*field);
        this->*wrapped[i] = field;
    }
    wxTextCtrl* EncryptFrame::* const oneLine[] = {&EncryptFrame::m_blake2sOutput, &EncryptFrame::m_sha256Output};
    for (std::size_t i = 0; i < std::size(oneLine); ++i) {
        const int y = rows[std::size(wrapped) + i].y;
        auto* field = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(60, y), wxSize(730, 20), wxTE_WORDWRAP);
        field->SetEditable(false);
        this->*oneLine[i] = field;
    }
}

void EncryptFrame::AddHashTextInput(wxPanel* page) {
    m_hashInput = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(60, 260), wxSize(730, 80), wxTE_MULTILINE);
    Keyed().toolTip(m_hashInput, "TOOLTIP_TEXT_LEN");
    m_hashInput->Bind(wxEVT_TEXT, &EncryptFrame::OnHashInputText, this);
    m_hashInput->Disable();

    m_hashGauge = new wxGauge(page, wxID_ANY, kGaugeRange, wxPoint(0, 455), wxSize(790, 25), wxGA_HORIZONTAL);
    fillGaugeHeight(*m_hashGauge);
}

// The first button of the group starts selected. The frame handles both
// buttons' events as they travel up from them. They keep no key.
void EncryptFrame::AddHashSourceButtons(wxPanel* page) {
    m_hashFileRadio = new wxRadioButton(page, wxID_ANY, Translate("RADIO_FILE"), wxPoint(680, 385), wxDefaultSize,
                                        wxRB_GROUP);
    Bind(wxEVT_RADIOBUTTON, &EncryptFrame::OnHashSourceFile, this, m_hashFileRadio->GetId());
    m_hashTextRadio = new wxRadioButton(page, wxID_ANY, Translate("RADIO_TEXT"), wxPoint(680, 420));
    Bind(wxEVT_RADIOBUTTON, &EncryptFrame::OnHashSourceText, this, m_hashTextRadio->GetId());
}

std::vector<wxControl*> EncryptFrame::GetHashOutputs() const {
    return {m_sha3Output, m_sha512Output, m_sha256Output, m_skeinOutput, m_blake2bOutput, m_blake2sOutput};
}

void EncryptFrame::SetHashOutput(wxControl& field, const wxString& text) {
    if (auto* oneLine = wxDynamicCast(&field, wxTextCtrl)) {
        oneLine->ChangeValue(text);
    } else {
        field.SetLabelText(text);
    }
}

void EncryptFrame::ClearHashOutputs() {
    for (wxControl* output : GetHashOutputs()) {
        SetHashOutput(*output, wxString());
    }
}

void EncryptFrame::EnableHashStart(bool enable) {
    m_hashButton->Enable(enable);
    m_hashFileRadio->Enable(enable);
    m_hashTextRadio->Enable(enable);
}

void EncryptFrame::OnHashSourceFile(wxCommandEvent& event) {
    if (wxDynamicCast(event.GetEventObject(), wxRadioButton) != nullptr) {
        SelectHashSource(false);
    }
}

void EncryptFrame::OnHashSourceText(wxCommandEvent& event) {
    if (wxDynamicCast(event.GetEventObject(), wxRadioButton) != nullptr) {
        SelectHashSource(true);
    }
}

void EncryptFrame::SelectHashSource(bool fromText) {
    // The toolkit also reports a click on the button that is selected
    // already; that changes no source and must not empty what was typed.
    if (fromText == m_hashFromText) {
        return;
    }
    m_hashInput->Clear();
    m_hashInput->Enable(fromText);
    m_hashButton->SetLabel(Translate(fromText ? "BUTTON_HASH_TEXT" : "C_MBOX_OPEN_FILE"));
    m_hashFromText = fromText;
    ClearHashOutputs();
    m_hashPathLabel->SetLabelText(Translate("C_MBOX_PATH"));
}

void EncryptFrame::OnHashInputText(wxCommandEvent&) {
    wxString text = m_hashInput->GetValue();
    if (text.length() <= kHashInputMaxLength) {
        m_hashInputText.swap(text); // kept for the next cut
    } else {
        // The native multi-line field knows no length limit, so what a
        // change brings beyond it is cut again. The field is still in the
        // middle of that change, which must not be altered under it: the cut
        // follows right after, before any operation that a hash run hands
        // over later.
        m_gui.post([this] { CutHashInput(); });
    }
    // The earlier text, or this one, goes wiped: it may be a secret.
    wipeString(text);
}

void EncryptFrame::CutHashInput() {
    wxString text = m_hashInput->GetValue();
    if (text.length() > kHashInputMaxLength) {
        const Cut cut = cutInsertion(m_hashInputText, text, kHashInputMaxLength);
        // The cut raises the text event again, now within the limit.
        m_hashInput->Remove(cut.from, cut.from + cut.length);
        m_hashInput->SetInsertionPoint(cut.from);
    }
    wipeString(text);
}
