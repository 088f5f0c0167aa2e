// The hash run: the six digests of the typed text or of a chosen file.
//
// The run works on its worker thread; every window operation goes through
// the hand-over to the GUI thread, where the texts are translated too.

#include "ui/EncryptFrame.h"

#include "engine/Hashing.h"
#include "ui/PathText.h"
#include "ui/Secrets.h"

#include <botan/hex.h>
#include <botan/mem_ops.h>

#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>
#include <filesystem>
#include <optional>

namespace {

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
