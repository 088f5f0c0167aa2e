// The encryption run: one key for the whole run, then each file encrypted
// under it.
//
// The run works on its worker thread; every window operation goes through
// the hand-over to the GUI thread, where the texts are translated too.

#include "ui/EncryptFrame.h"

#include "engine/FileEncryptor.h"
#include "engine/Hashing.h"
#include "engine/KeyManager.h"
#include "engine/Randomness.h"
#include "ui/EntropyDialog.h"
#include "ui/NameChoice.h"
#include "ui/PathText.h"
#include "ui/ProtectedFiles.h"
#include "ui/Secrets.h"

#include <botan/auto_rng.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/slider.h>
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
    const EncryptionPageState page = m_gui.call([&] {
        m_progressGauge->SetValue(0);
        return ReadEncryptionPage();
    });
    if (!CheckEncryptionPage(page)) {
        return;
    }
    // One key, one salt and one header for every file of the run.
    KeyManager keys;
    FileEncryptor encryptor;
    if (!PrepareEncryptionKey(page, encryptor, keys)) {
        return;
    }
    EncryptEachFile(page, encryptor, keys);
}

bool EncryptFrame::CheckEncryptionPage(const EncryptionPageState& page) {
    if (page.passwordEmpty) {
        ShowCheckFailure("C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD");
        return false;
    }
    if (page.passwordsDiffer) {
        ShowCheckFailure("C_MBOX_PASSWORD_MATCH", "C_MBOX_PASSWORD");
        return false;
    }
    if (m_selectedFiles.empty()) {
        ShowCheckFailure("C_MBOX_ENCRYPT_NOFILE", "C_MBOX_FILE");
        return false;
    }
    return true;
}

bool EncryptFrame::PrepareEncryptionKey(const EncryptionPageState& page, FileEncryptor& encryptor,
                                        KeyManager& keys) {
    keys.kdf.strength = static_cast<std::uint64_t>(page.strength);
    keys.flags.set(OPT_KEYFILE, page.keyFile);
    keys.flags.set(OPT_ENCRYPT);
    keys.flags.set(OPT_COMPRESS, page.compress);
    keys.flags.set(OPT_JPRNG, page.jitter);
    keys.flags.set(OPT_HPRNG, page.mouse);
    if (page.mouse && !GatherMouseEntropy(keys.params)) {
        return false;
    }
    if (page.keyFile && m_keyFilePath.empty()) {
        ShowCheckFailure("C_MBOX_KEYFILE_PATH", "C_BOX_KEYFILE");
        return false;
    }
    // Deleting the key file with the originals would leave every file of
    // the run without the key that opens it.
    if (page.keyFile && page.removeInputs && KeyFileIsAnInput()) {
        ShowCheckFailure("C_MBOX_KEYFILE_DELETE", "C_BOX_KEYFILE");
        return false;
    }
    keys.flags.set(OPT_HEADER, page.header);
    return DeriveRunKey(page, encryptor, keys);
}

bool EncryptFrame::DeriveRunKey(const EncryptionPageState& page, FileEncryptor& encryptor, KeyManager& keys) {
    // The key-derivation choice draws first, then the cipher choice.
    Botan::AutoSeeded_RNG rng(RNG_RESEED_INTERVAL);
    const ChosenName kdf = chooseName(page.kdfText, page.kdfSelection, m_kdfNames, page.header, rng);
    m_kdfName = kdf.name;
    if (!DeriveEncryptionKey(keys)) {
        ShowCheckFailure("C_MBOX_ENCRYPT_ERROR", "C_MBOX_ENCRYPT");
        return false;
    }
    const ChosenName cipher = chooseName(page.cipherText, page.cipherSelection, m_cipherNames, page.header, rng);
    m_cipherName = cipher.name;
    keys.header = encryptor.build_header(1, cipher.listIndex, kdf.listIndex, static_cast<std::uint8_t>(page.strength),
                                         page.compress ? 1 : 0, page.keyFile ? 1 : 0);
    return true;
}

void EncryptFrame::EncryptEachFile(const EncryptionPageState& page, FileEncryptor& encryptor, KeyManager& keys) {
    ProtectedFiles protectedFiles = ProtectRunFiles();
    for (std::size_t i = 0; i < m_selectedFiles.size(); ++i) {
        const wxString& input = m_selectedFiles[i];
        const wxString output = MakeOutputPath(input, i);
        if (protectedFiles.contains(toPath(output))) {
            ShowFileFailure("C_MBOX_OUTPUT_PROTECTED", output);
            SetRunProgress(i, m_selectedFiles.size());
            continue;
        }
        // No ends the run here, before any further file.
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
            RemoveInput(input, protectedFiles);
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
    } else if (status == RESULT_WRITE_FAILED) {
        ShowFileFailure("C_MBOX_OUTPUT_ERROR", output);
    }
    return status;
}

void EncryptFrame::RemoveInput(const wxString& input, ProtectedFiles& protectedFiles) {
    const std::filesystem::path path = toPath(input);
    const std::optional<FileIdentity> identity = fileIdentity(path);
    std::error_code error;
    if (!std::filesystem::remove(path, error) || error) {
        ShowFileFailure("C_MBOX_DELETE_ERROR", input);
        return;
    }
    // Once gone, the input is no file of the run's that an output could
    // destroy.
    if (identity) {
        protectedFiles.release(*identity);
    }
}

bool EncryptFrame::KeyFileIsAnInput() const {
    ProtectedFiles keyFile;
    keyFile.add(toPath(m_keyFilePath));
    for (const wxString& input : m_selectedFiles) {
        if (keyFile.contains(toPath(input))) {
            return true;
        }
    }
    return false;
}
