// The steps both runs share: their messages, the overwrite question, the
// status lines, the gauge, output paths and the name lists without "Auto".
//
// All but MakeOutputPath, OutputExists and GetNamesWithoutAuto reach the
// window, through the hand-over when called from a run's worker.

#include "ui/EncryptFrame.h"

#include "ui/NameChoice.h"
#include "ui/PathText.h"
#include "ui/ProtectedFiles.h"

#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <system_error>

void EncryptFrame::ShowCheckFailure(const char* textKey, const char* captionKey) {
    m_gui.call([&] { wxMessageBox(Translate(textKey), Translate(captionKey), wxOK | wxICON_ERROR, this); });
}

void EncryptFrame::ShowFileFailure(const char* textKey, const wxString& input) {
    m_gui.call([&] {
        wxMessageBox(wxString::Format("%s: %s", Translate(textKey), input), Translate("C_MBOX_FILE"),
                     wxOK | wxICON_INFORMATION, nullptr);
    });
}

bool EncryptFrame::OutputExists(const wxString& output) {
    // A folder of that name does not count; nor does a path that cannot be
    // looked at, whose file then fails to open and is reported on its own.
    std::error_code error;
    return std::filesystem::is_regular_file(toPath(output), error);
}

void EncryptFrame::ShowKeyStatus(std::uint64_t strength, bool header, bool compress, bool keyFile) {
    m_gui.call([&] {
        ShowRunStatus(m_statusLine2, m_statusLine3, m_statusLine1, m_kdfName, strength, m_cipherName, header,
                      compress, keyFile);
    });
}

bool EncryptFrame::AskOverwrite(const char* questionKey, const wxString& output) {
    // The encryption run names the file; the decryption run's question
    // stands alone.
    return m_gui.call([&] {
        wxString question = Translate(questionKey);
        if (!output.empty()) {
            question += " " + output;
        }
        return wxMessageBox(question, Translate("C_MBOX_FILE"), wxYES_NO | wxICON_QUESTION, this) != wxNO;
    });
}

void EncryptFrame::SetRunProgress(std::size_t index, std::size_t count) {
    const int percent = static_cast<int>((index + 1) * 100 / count);
    m_gui.call([&] { m_progressGauge->SetValue(percent); });
}

void EncryptFrame::EndFileLoop() {
    m_gui.call([&] {
        m_passwordCtrl->Clear();
        m_confirmCtrl->Clear();
    });
    m_cancel.exchange(false);
}

ProtectedFiles EncryptFrame::ProtectRunFiles() const {
    ProtectedFiles files;
    for (const wxString& input : m_selectedFiles) {
        files.add(toPath(input));
    }
    // A chosen key file is kept only while the key-file box is ticked.
    if (!m_keyFilePath.empty()) {
        files.add(toPath(m_keyFilePath));
    }
    return files;
}

wxString EncryptFrame::MakeOutputPath(const wxString& input, std::size_t index) const {
    // Only "." and ".." go, and the path becomes absolute: a name is never
    // read as anything but a name ("~" or "$HOME" in it stay as they are).
    wxFileName name(input);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    wxString folder = !m_outputDir.empty() && wxFileName::DirExists(m_outputDir) ? m_outputDir : name.GetPath();
    if (!folder.EndsWith("/")) {
        folder += "/";
    }
    return folder + wxString::Format("%zu_%s", index + 1, name.GetFullName());
}

void EncryptFrame::ShowRunStatus(wxStaticText* line2, wxStaticText* line3, wxStaticText* line1,
                                 const std::string& kdfName, std::uint64_t strength, const std::string& cipherName,
                                 bool header, bool compress, bool keyFile) {
    const char* const strengthKeys[] = {"STATUS_KDF_LOW", "STATUS_KDF_MEDIUM", "STATUS_KDF_HIGHT"};
    const wxString strengthWord = Translate(strength < 3 ? strengthKeys[strength] : "STATUS_KDF_UNKNOWN");
    const auto line = [this](const char* key, const wxString& value) {
        return wxString::Format("%s %s", Translate(key), value);
    };
    const auto yesNo = [this](bool value) { return Translate(value ? "STATUS_YES" : "STATUS_NO"); };

    line2->SetLabelText(line("STATUS_KDF_ALGO", wxString::FromUTF8(kdfName)));
    line3->SetLabelText(line("STATUS_KDF_STRENGTH", strengthWord));
    line1->SetLabelText(line("STATUS_CIPHER", wxString::FromUTF8(cipherName)));
    m_statusLine4->SetLabelText(line("STATUS_HEADER", yesNo(header)));
    m_statusLine5->SetLabelText(line("STATUS_COMPRESS", yesNo(compress)));
    m_statusLine6->SetLabelText(line("STATUS_KEYFILE", yesNo(keyFile)));
}

std::vector<std::string> EncryptFrame::GetNamesWithoutAuto(const NameMap& names) {
    return namesWithoutAuto(names);
}
