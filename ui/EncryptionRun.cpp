// The encryption run, and the operations both runs share: output paths,
// status lines and the name lists without "Auto".
//
// The run works on its worker thread; every window operation goes through
// the hand-over to the GUI thread, where the texts are translated too.

#include "ui/EncryptFrame.h"

#include "engine/FileEncryptor.h"
#include "engine/Hashing.h"
#include "engine/KeyManager.h"
#include "ui/EntropyDialog.h"
#include "ui/NameChoice.h"
#include "ui/PathText.h"
#include "ui/Secrets.h"

#include <botan/auto_rng.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

// What the encryption page holds when the run starts. The page stays
// disabled during the run, so it is read once.
struct EncryptFrame::EncryptionPageState {
    bool passwordEmpty = true;
    bool passwordsDiffer = false;
    int strength = 0;
    bool keyFile = false;
    bool compress = false;
    bool jitter = false;
    bool mouse = false;
    bool header = false;
    bool removeInputs = false;
    wxString kdfText;
    int kdfSelection = wxNOT_FOUND;
    wxString cipherText;
    int cipherSelection = wxNOT_FOUND;
};

EncryptFrame::EncryptionPageState EncryptFrame::ReadEncryptionPage() const {
    EncryptionPageState page;
    wxString password = m_passwordCtrl->GetValue();
    wxString confirmation = m_confirmCtrl->GetValue();
    page.passwordEmpty = password.empty() || confirmation.empty();
    // Exactly, character by character: letter case counts.
    page.passwordsDiffer = password != confirmation;
    wipeString(password);
    wipeString(confirmation);
    page.strength = m_kdfStrengthSlider->GetValue();
    page.keyFile = m_keyFileBox->IsChecked();
    page.compress = m_compressBox->IsChecked();
    page.jitter = m_jitterRngBox->IsChecked();
    page.mouse = m_userRngBox->IsChecked();
    page.header = m_headerBox->IsChecked();
    page.removeInputs = m_deleteBox->IsChecked();
    page.kdfText = m_kdfChoice->GetStringSelection();
    page.kdfSelection = m_kdfChoice->GetSelection();
    page.cipherText = m_cipherChoice->GetStringSelection();
    page.cipherSelection = m_cipherChoice->GetSelection();
    return page;
}

void EncryptFrame::EncryptFiles() {
    Botan::AutoSeeded_RNG rng(1024);
    KeyManager keys;
    FileEncryptor encryptor;

    const EncryptionPageState page = m_gui.call([&] {
        m_progressGauge->SetValue(0);
        return ReadEncryptionPage();
    });
    if (page.passwordEmpty) {
        ShowCheckFailure("C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD");
        return;
    }
    if (page.passwordsDiffer) {
        ShowCheckFailure("C_MBOX_PASSWORD_MATCH", "C_MBOX_PASSWORD");
        return;
    }
    if (m_selectedFiles.empty()) {
        ShowCheckFailure("C_MBOX_ENCRYPT_NOFILE", "C_MBOX_FILE");
        return;
    }

    keys.kdf.strength = static_cast<std::uint64_t>(page.strength);
    keys.flags.set(OPT_KEYFILE, page.keyFile);
    keys.flags.set(OPT_ENCRYPT);
    keys.flags.set(OPT_COMPRESS, page.compress);
    keys.flags.set(OPT_JPRNG, page.jitter);
    keys.flags.set(OPT_HPRNG, page.mouse);
    if (page.mouse && !GatherMouseEntropy(keys.params)) {
        return;
    }
    if (page.keyFile && m_keyFilePath.empty()) {
        ShowCheckFailure("C_MBOX_KEYFILE_PATH", "C_BOX_KEYFILE");
        return;
    }
    keys.flags.set(OPT_HEADER, page.header);

    // The key-derivation choice draws first, then the cipher choice.
    const ChosenName kdf = chooseName(page.kdfText, page.kdfSelection, m_kdfNames, page.header, rng);
    m_kdfName = kdf.name;
    if (!DeriveEncryptionKey(keys)) {
        ShowCheckFailure("C_MBOX_ENCRYPT_ERROR", "C_MBOX_ENCRYPT");
        return;
    }
    const ChosenName cipher = chooseName(page.cipherText, page.cipherSelection, m_cipherNames, page.header, rng);
    m_cipherName = cipher.name;
    keys.header = encryptor.build_header(1, cipher.listIndex, kdf.listIndex, static_cast<std::uint8_t>(page.strength),
                                         page.compress ? 1 : 0, page.keyFile ? 1 : 0);

    for (std::size_t i = 0; i < m_selectedFiles.size(); ++i) {
        const wxString& input = m_selectedFiles[i];
        const wxString output = MakeOutputPath(input, i);
        if (OutputExists(output) && !AskOverwrite("C_MBOX_ENCRYPT_FILE_EXIST", output)) {
            return;
        }
        if (m_cancel.load()) {
            break;
        }
        ShowKeyStatus(keys.kdf.strength, keys.flags.test(OPT_HEADER), keys.flags.test(OPT_COMPRESS),
                      keys.flags.test(OPT_KEYFILE));
        const std::uint64_t status = EncryptOneFile(encryptor, keys, input, output);
        SetRunProgress(i, m_selectedFiles.size());
        if (status == RESULT_OK && page.removeInputs) {
            RemoveInput(input);
        }
    }
    EndFileLoop();
}

bool EncryptFrame::GatherMouseEntropy(KeyManager::KeyParameters& params) {
    const SecureBytes bytes = m_gui.call([&] {
        auto* dialog = new EntropyDialog(this, wxID_ANY, Translate("DIALOG_ENTROPY"));
        dialog->SetMinSize(wxSize(815, 550));
        dialog->ShowModal();
        SecureBytes collected = dialog->m_bytes;
        dialog->Destroy();
        return collected;
    });
    // Only a collection that passed the test ends the dialog; anything else
    // (the window closing under it) is no entropy to mix in.
    if (bytes.size() != EntropyDialog::kCollectionSize) {
        return false;
    }
    params.entropy = getHashData(bytes, "Skein-512");
    return !params.entropy.empty();
}

bool EncryptFrame::DeriveEncryptionKey(KeyManager& keys) {
    const PasswordBytes password(m_password);
    // A password that is not text (it cannot be encoded) must not be
    // derived from as if it were empty.
    if (password.bytes().empty()) {
        return false;
    }
    return keys.derive_key(password.bytes(), keys.kdf, keys.params, keys.flags, m_kdfName, toPath(m_keyFilePath)) ==
           RESULT_OK;
}

std::uint64_t EncryptFrame::EncryptOneFile(FileEncryptor& encryptor, KeyManager& keys, const wxString& input,
                                           const wxString& output) {
    std::uint64_t status = RESULT_OPEN_FAILED;
    try {
        status = encryptor.encrypt(keys, toPath(input), toPath(output), m_cipherName, keys.flags);
    } catch (const std::exception& e) {
        // Most often the input went away after it was chosen: to the user
        // that is a file that cannot be opened.
        std::cerr << "Encryption error: " << e.what() << std::endl;
    }
    if (status == RESULT_ENCRYPT_FAILED) {
        ShowFileFailure("C_MBOX_ENCRYPT_ERROR", input);
    } else if (status == RESULT_OPEN_FAILED) {
        ShowFileFailure("C_MBOX_UNABLE_OPEN_FILE", input);
    }
    return status;
}

void EncryptFrame::RemoveInput(const wxString& input) {
    std::error_code error;
    if (!std::filesystem::remove(toPath(input), error) || error) {
        ShowFileFailure("C_MBOX_DELETE_ERROR", input);
    }
}

// --- Shared by both runs -------------------------------------------------------------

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
