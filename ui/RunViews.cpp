// What the runs show and ask on the window: the views their flows are given,
// every member of which hands its work to the GUI thread and translates its
// texts there; and the shared members the runs are known by.

#include "ui/EncryptFrame.h"

#include "ui/EntropyDialog.h"
#include "ui/PathText.h"
#include "ui/runs/FileRunView.h"
#include "ui/runs/HashRun.h"
#include "ui/runs/RunSteps.h"

#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace fs = std::filesystem;

FileRunView EncryptFrame::MakeFileRunView() {
    FileRunView view;
    view.checkFailed = [this](const char* textKey, const char* captionKey) {
        m_gui.call([&] { ShowRunMessage(Translate(textKey), Translate(captionKey), wxOK | wxICON_ERROR, this); });
    };
    view.fileFailed = [this](const char* textKey, const fs::path& path) {
        m_gui.call([&] {
            ShowRunMessage(wxString::Format("%s: %s", Translate(textKey), fromPath(path)), Translate("C_MBOX_FILE"),
                           wxOK | wxICON_INFORMATION, nullptr);
        });
    };
    view.askOverwrite = [this](const char* questionKey, const fs::path& shownPath) {
        return m_gui.call([&] {
            if (!MayStillAsk()) {
                return false;
            }
            wxString question = Translate(questionKey);
            if (!shownPath.empty()) {
                question += " " + fromPath(shownPath);
            }
            // Only an explicit Yes writes over the file, which is the user's
            // own. Escape and the close box answer neither Yes nor No, and No
            // is the default: a Return or a space pressed without reading
            // keeps the file.
            return wxMessageBox(question, Translate("C_MBOX_FILE"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                                this) == wxYES;
        });
    };
    view.showStatus = [this](const RunStatus& status) {
        m_gui.call([&] {
            ShowRunStatus(m_statusLine2, m_statusLine3, m_statusLine1, status.kdfName, status.strength,
                          status.cipherName, status.header, status.compress, status.keyFile);
        });
    };
    view.setProgress = [this](int percent) { m_gui.call([&] { m_progressGauge->SetValue(percent); }); };
    view.collectMouseEntropy = [this] {
        return m_gui.call([this]() -> std::optional<SecureBytes> {
            if (!MayStillAsk()) {
                return std::nullopt;
            }
            auto* dialog = new EntropyDialog(this, wxID_ANY, Translate("DIALOG_ENTROPY"));
            dialog->SetMinSize(wxSize(815, 550));
            dialog->ShowModal();
            SecureBytes collected = dialog->m_bytes;
            dialog->Destroy();
            // Only a collection that passed the test ends the dialog with its
            // bytes; anything else is the user giving up, or the window
            // closing under it or while it was up.
            if (collected.size() != EntropyDialog::kCollectionSize || !MayStillAsk()) {
                return std::nullopt;
            }
            return collected;
        });
    };
    view.clearPasswords = [this] {
        m_gui.call([&] {
            m_passwordCtrl->Clear();
            m_confirmCtrl->Clear();
        });
    };
    view.stopRequested = [this] { return m_cancel.load(); };
    view.clearStop = [this] { m_cancel.exchange(false); };
    return view;
}

HashRunView EncryptFrame::MakeHashRunView() {
    HashRunView view;
    view.chooseFile = [this] {
        return m_gui.call([this] { return MayStillAsk() ? ChooseFileToHash() : std::nullopt; });
    };
    view.fileUnreadable = [this](const char* textKey, const fs::path& file) {
        m_gui.call([&] {
            ClearHashOutputs();
            ShowRunMessage(wxString::Format("%s: %s", Translate(textKey), fromPath(file)), Translate("C_MBOX_FILE"),
                           wxOK | wxICON_ERROR, this);
        });
    };
    view.stopRequested = [this] { return m_gui.call([this] { return m_closeRequested; }); };
    view.setProgress = [this](int done, int count) {
        m_gui.call([&] {
            if (count > 0) {
                m_hashGauge->SetRange(count);
            }
            m_hashGauge->SetValue(done);
        });
    };
    view.showDigest = [this](std::size_t field, const std::string& digest) {
        m_gui.call([&] { SetHashOutput(*GetHashOutputs().at(field), wxString::FromAscii(digest.c_str())); });
    };
    view.showDigestFailed = [this](std::size_t field) {
        m_gui.call([&] { SetHashOutput(*GetHashOutputs().at(field), Translate("TEXT_HASH_GEN_ERROR")); });
    };
    return view;
}

void EncryptFrame::ShowRunMessage(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    if (MayStillAsk()) {
        wxMessageBox(text, caption, style, parent);
    }
}

std::optional<fs::path> EncryptFrame::ChooseFileToHash() {
    wxFileDialog dialog(this, Translate("C_MBOX_OPEN_KEYFILE"), ChoosersFolder(), wxString(),
                        Translate("C_MBOX_ALL_FILES"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    m_hashFilePath = dialog.GetPath();
    // Under the new path, until its own digests come, the fields show
    // nothing: a digest copied meanwhile would be another file's.
    m_hashPathLabel->SetLabelText(Translate("C_MBOX_PATH") + m_hashFilePath);
    ClearHashOutputs();
    return toPath(m_hashFilePath);
}

wxString EncryptFrame::MakeOutputPath(const wxString& input, std::size_t index) const {
    return fromPath(outputPathFor(toPath(m_outputDir), toPath(input), index));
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
