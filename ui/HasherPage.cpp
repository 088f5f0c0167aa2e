// The hasher page: its controls, the choice of source, and the hash run.
//
// The run works on its worker thread; every window operation goes through
// the hand-over to the GUI thread, where the texts are translated too.

#include "ui/EncryptFrame.h"

#include "engine/Hashing.h"
#include "ui/PathText.h"
#include "ui/Platform.h"
#include "ui/Secrets.h"

#include <botan/hex.h>
#include <botan/mem_ops.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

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

// The text as every hashing tool of this platform takes it: its UTF-8 bytes.
SecureBytes utf8Bytes(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(utf8.data());
    SecureBytes bytes(begin, begin + utf8.length());
    Botan::secure_scrub_memory(const_cast<char*>(utf8.data()), utf8.length());
    return bytes;
}

// Upper-case hexadecimal without separators; a failed digest shows nothing.
wxString digestText(const SecureBytes& digest) {
    return wxString::FromAscii(Botan::hex_encode(digest, true).c_str());
}

} // namespace

void EncryptFrame::BuildHasherPage(const Images& images) {
    wxPanel* page = m_hasherPage;

    auto* sourceBox = new wxStaticBox(page, wxID_ANY, Translate("S_BOX_HASH_FROM"), wxPoint(670, 360), wxSize(120, 90));
    KeepKeys(sourceBox, {"S_BOX_HASH_FROM"});

    m_hashButton = new wxButton(page, wxID_ANY, Translate("BUTTON_OPEN_FILE"), wxPoint(0, 405), wxSize(170, 45));
    if (images.openFile.IsOk()) {
        m_hashButton->SetBitmap(images.openFile, wxLEFT);
    }
    m_hashButton->Bind(wxEVT_BUTTON, &EncryptFrame::OnHash, this);
    KeepKeys(m_hashButton, {"BUTTON_OPEN_FILE"});

    // The rows top to bottom: the four 512-bit digests in two-line fields,
    // then the two 256-bit ones in one-line fields. The BLAKE2s row carries
    // the label key TEXT_MD5.
    struct Row {
        const char* labelKey;
        int y;
        int height;
        long style;
        wxTextCtrl* EncryptFrame::*field;
    };
    const Row rows[] = {
        {"TEXT_SHA3", 15, 40, wxTE_MULTILINE, &EncryptFrame::m_sha3Output},
        {"TEXT_SHA512", 60, 40, wxTE_MULTILINE, &EncryptFrame::m_sha512Output},
        {"TEXT_BLAKE2B", 105, 40, wxTE_MULTILINE, &EncryptFrame::m_blake2bOutput},
        {"TEXT_SKEIN", 150, 40, wxTE_MULTILINE, &EncryptFrame::m_skeinOutput},
        {"TEXT_MD5", 195, 20, wxTE_WORDWRAP, &EncryptFrame::m_blake2sOutput},
        {"TEXT_SHA256", 220, 20, wxTE_WORDWRAP, &EncryptFrame::m_sha256Output},
    };
    // The algorithm labels show the translation they were made with. At the
    // window's text size these 15-pixel labels would cut their text, so they
    // are in small print.
    for (const Row& row : rows) {
        auto* label = new wxStaticText(page, wxID_ANY, Translate(row.labelKey), wxPoint(5, row.y), wxSize(50, 15));
        useSmallPrint(*label);
    }
    auto* textLabel = new wxStaticText(page, wxID_ANY, Translate("S_BOX_TEXT"), wxPoint(5, 260), wxSize(50, 15));
    useSmallPrint(*textLabel);
    KeepKeys(textLabel, {"S_BOX_TEXT"});
    // Without a fixed size the label grows to fit the chosen path.
    m_hashPathLabel = new wxStaticText(page, wxID_ANY, Translate("S_BOX_PATH"), wxPoint(5, 345), wxSize(50, 30));
    KeepKeys(m_hashPathLabel, {"S_BOX_PATH"});

    // Read-only but enabled, so a digest can be selected and copied.
    for (const Row& row : rows) {
        auto* field = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(60, row.y), wxSize(730, row.height), row.style);
        field->SetEditable(false);
        this->*row.field = field;
    }

    m_hashInput = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(60, 260), wxSize(730, 80), wxTE_MULTILINE);
    m_hashInput->SetToolTip(Translate("TOOLTIP_TEXT_LEN"));
    KeepKeys(m_hashInput, {"TOOLTIP_TEXT_LEN"});
    m_hashInput->Bind(wxEVT_TEXT, &EncryptFrame::OnHashInputText, this);
    m_hashInput->Disable();

    m_hashGauge = new wxGauge(page, wxID_ANY, kGaugeRange, wxPoint(0, 455), wxSize(790, 25), wxGA_HORIZONTAL);
    fillGaugeHeight(*m_hashGauge);

    // The first button of the group starts selected. The frame handles both
    // buttons' events as they travel up from them.
    auto* fileButton = new wxRadioButton(page, wxID_ANY, Translate("RADIO_FILE"), wxPoint(680, 385), wxDefaultSize,
                                         wxRB_GROUP);
    Bind(wxEVT_RADIOBUTTON, &EncryptFrame::OnHashSourceFile, this, fileButton->GetId());
    auto* textButton = new wxRadioButton(page, wxID_ANY, Translate("RADIO_TEXT"), wxPoint(680, 420));
    Bind(wxEVT_RADIOBUTTON, &EncryptFrame::OnHashSourceText, this, textButton->GetId());
}

std::vector<wxTextCtrl*> EncryptFrame::GetHashOutputs() const {
    return {m_sha3Output, m_sha512Output, m_sha256Output, m_skeinOutput, m_blake2bOutput, m_blake2sOutput};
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
    for (wxTextCtrl* output : GetHashOutputs()) {
        output->ChangeValue(wxString());
    }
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

void EncryptFrame::ComputeHashes() {
    const std::vector<wxTextCtrl*> outputs = GetHashOutputs();
    // The source is read once: switching it during the run changes nothing.
    const bool fromText = m_gui.call([this] {
        m_hashGauge->SetValue(0);
        return m_hashFromText;
    });
    if (fromText) {
        HashInputText(outputs);
    } else {
        HashChosenFile(outputs);
    }
}

void EncryptFrame::HashInputText(const std::vector<wxTextCtrl*>& outputs) {
    wxString text = m_gui.call([this] { return m_hashInput->GetValue(); });
    if (text.empty()) {
        return;
    }
    // The text may be a secret: the run keeps it only in memory that is
    // wiped.
    const SecureBytes bytes = utf8Bytes(text);
    wipeString(text);
    ShowDigests(outputs, [&bytes](const std::string& name) { return getHashData(bytes, name); });
}

void EncryptFrame::HashChosenFile(const std::vector<wxTextCtrl*>& outputs) {
    const std::optional<wxString> chosen = m_gui.call([this]() -> std::optional<wxString> {
        wxFileDialog dialog(this, Translate("C_MBOX_OPEN_KEYFILE"), wxString(), wxString(),
                            Translate("C_MBOX_ALL_FILES"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() == wxID_CANCEL) {
            return std::nullopt;
        }
        m_hashFilePath = dialog.GetPath();
        m_hashPathLabel->SetLabelText(Translate("C_MBOX_PATH") + m_hashFilePath);
        return m_hashFilePath;
    });
    if (!chosen) {
        return;
    }
    // Read anew for each algorithm.
    const std::filesystem::path file = toPath(*chosen);
    ShowDigests(outputs, [&file](const std::string& name) { return getHashFile(file, name); });
}

void EncryptFrame::ShowDigests(const std::vector<wxTextCtrl*>& outputs,
                               const std::function<SecureBytes(const std::string&)>& digestOf) {
    const int count = static_cast<int>(m_hashNames.size());
    m_gui.call([&] {
        m_hashGauge->SetRange(count);
        m_hashGauge->SetValue(0);
    });
    // Each field keeps the previous run's text until its own digest comes.
    for (int i = 0; i < count; ++i) {
        wxTextCtrl* output = outputs[static_cast<size_t>(i)];
        try {
            const wxString shown = digestText(digestOf(m_hashNames[static_cast<size_t>(i)]));
            m_gui.call([&] { output->ChangeValue(shown); });
        } catch (const std::exception&) {
            // One algorithm that fails costs only its own field.
            m_gui.call([&] { output->ChangeValue(Translate("TEXT_HASH_GEN_ERROR")); });
        }
        m_gui.call([&] { m_hashGauge->SetValue(i + 1); });
    }
}
