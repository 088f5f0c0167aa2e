// The decryption run: a file with the settings header is decrypted once
// from what its header says; a file without it is searched for, strength by
// strength and key derivation by key derivation, each key tried by the
// engine with every cipher.
//
// The run works on its worker thread; every window operation goes through
// the hand-over to the GUI thread.

#include "ui/EncryptFrame.h"

#include "ui/PathText.h"
#include "ui/ProtectedFiles.h"
#include "ui/Secrets.h"

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <exception>
#include <filesystem>
#include <iostream>

// What the encryption page holds that a decryption run reads.
struct EncryptFrame::DecryptionPageState {
    bool passwordEmpty = true;
    int strengthSpan = 0;
    bool keyFile = false;
};

EncryptFrame::DecryptionPageState EncryptFrame::ReadDecryptionPage() const {
    DecryptionPageState page;
    // The confirmation field plays no part in decrypting.
    page.passwordEmpty = m_passwordCtrl->IsEmpty();
    page.strengthSpan = m_kdfStrengthSlider->GetMax() - m_kdfStrengthSlider->GetMin();
    page.keyFile = m_keyFileBox->IsChecked();
    return page;
}

void EncryptFrame::DecryptFiles() {
    if (m_selectedFiles.empty()) {
        ShowCheckFailure("C_MBOX_DECRYPT_FILE_SELECTED", "C_MBOX_FILE");
        return;
    }
    const DecryptionPageState page = m_gui.call([&] { return ReadDecryptionPage(); });
    if (page.passwordEmpty) {
        ShowCheckFailure("C_MBOX_DECRYPT_PASS_ERROR", "C_MBOX_PASSWORD");
        return;
    }
    DecryptEachFile(page);
}

void EncryptFrame::DecryptEachFile(const DecryptionPageState& page) {
    // One key record for the run: each file's prefix refills its salt and
    // nonce, and its key is derived anew.
    KeyManager keys;
    FileEncryptor decryptor;
    const ProtectedFiles protectedFiles = ProtectRunFiles();
    for (std::size_t i = 0; i < m_selectedFiles.size(); ++i) {
        const wxString& input = m_selectedFiles[i];
        const wxString output = MakeOutputPath(input, i);
        if (protectedFiles.contains(toPath(output))) {
            ShowFileFailure("C_MBOX_OUTPUT_PROTECTED", output);
            SetRunProgress(i, m_selectedFiles.size());
            continue;
        }
        // No only skips this file.
        if (OutputExists(output) && !AskOverwrite("C_MBOX_DECRYPT_FILE_EXIST", wxString())) {
            continue;
        }
        if (m_cancel.load()) {
            break;
        }
        const std::optional<std::uint64_t> status = DecryptOneFile(decryptor, keys, page, input, output);
        if (!status) {
            ShowCheckFailure("C_MBOX_DECRYPT_ERROR", "C_MBOX_DECRYPT");
            return;
        }
        // A file that failed in any way is named: one that failed silently
        // would look decrypted. An output that could not be written is no
        // wrong password.
        if (*status == RESULT_WRITE_FAILED) {
            ShowFileFailure("C_MBOX_OUTPUT_ERROR", output);
        } else if (*status != RESULT_OK) {
            ShowFileFailure("C_MBOX_DECRYPT_ERROR", input);
        }
        SetRunProgress(i, m_selectedFiles.size());
    }
    EndFileLoop();
}

std::optional<std::uint64_t> EncryptFrame::DecryptOneFile(FileEncryptor& decryptor, KeyManager& keys,
                                                          const DecryptionPageState& page, const wxString& input,
                                                          const wxString& output) {
    bool hasHeader = false;
    try {
        hasHeader = decryptor.read_encryption_data(toPath(input), keys.params, &keys.header);
    } catch (const std::exception& e) {
        std::cerr << "Exception during decryption: " << e.what() << std::endl;
        return RESULT_OPEN_FAILED;
    }
    // The nonce and the salt are read last: without them the file has no
    // prefix, and no key is derived for it.
    if (!hasHeader && keys.params.iv.empty()) {
        return RESULT_OPEN_FAILED;
    }
    try {
        if (hasHeader) {
            return DecryptWithHeader(decryptor, keys, input, output);
        }
        return SearchWithoutHeader(decryptor, keys, page, input, output);
    } catch (const std::exception& e) {
        // Most often the input went away after it was chosen; no other key
        // would do better, so a search ends here too.
        std::cerr << "Exception during decryption: " << e.what() << std::endl;
        return RESULT_OPEN_FAILED;
    }
}

std::optional<std::uint64_t> EncryptFrame::DecryptWithHeader(FileEncryptor& decryptor, KeyManager& keys,
                                                             const wxString& input, const wxString& output) {
    const KeyManager::OptionalBriganHeader& header = keys.header;
    // The header is outside input: its numbers pick from the lists only
    // once they are known to lie within them.
    if (!FileEncryptor::header_settings_in_range(header)) {
        return RESULT_DECRYPT_FAILED;
    }
    keys.flags.reset();
    keys.flags.set(OPT_HEADER);
    keys.flags.set(OPT_COMPRESS, header.compressed != 0);
    keys.flags.set(OPT_KEYFILE, header.keyfile_salt != 0);
    keys.flags.set(OPT_DECRYPT);
    keys.kdf.strength = header.kdf_strength;
    m_kdfName = GetNamesWithoutAuto(m_kdfNames).at(header.kdf_index);
    m_cipherName = GetNamesWithoutAuto(m_cipherNames).at(header.cipher_index);

    if (!DeriveDecryptionKey(keys)) {
        return std::nullopt;
    }
    ShowKeyStatus(keys.kdf.strength, true, keys.flags.test(OPT_COMPRESS), keys.flags.test(OPT_KEYFILE));
    std::atomic<bool> found{false};
    return CallDecrypt(decryptor, keys, input, output, found);
}

std::optional<std::uint64_t> EncryptFrame::SearchWithoutHeader(FileEncryptor& decryptor, KeyManager& keys,
                                                               const DecryptionPageState& page,
                                                               const wxString& input, const wxString& output) {
    // Set by the engine once a key and a cipher verify the file; every
    // further attempt is skipped then.
    std::atomic<bool> found{false};
    keys.flags.reset();
    keys.flags.set(OPT_KEYFILE, page.keyFile);
    keys.flags.set(OPT_DECRYPT);

    // Weakest first, so a file made at low strength costs the fewest
    // derivations; the engine tries every cipher for each key.
    std::uint64_t status = RESULT_AUTH_FAILED;
    for (int strength = 0; strength <= page.strengthSpan; ++strength) {
        for (const std::string& kdfName : GetNamesWithoutAuto(m_kdfNames)) {
            if (found.load()) {
                return status;
            }
            keys.kdf.strength = static_cast<std::uint64_t>(strength);
            m_kdfName = kdfName;
            if (!DeriveDecryptionKey(keys)) {
                return std::nullopt;
            }
            // Nothing of the file's settings is known while searching.
            ShowKeyStatus(keys.kdf.strength, false, false, false);
            status = CallDecrypt(decryptor, keys, input, output, found);
            // The key verified but its output could not be written: no
            // further key can do better.
            if (status == RESULT_WRITE_FAILED) {
                return status;
            }
        }
    }
    return status;
}

bool EncryptFrame::DeriveDecryptionKey(KeyManager& keys) {
    const PasswordBytes password(m_password);
    return keys.derive_key(password.bytes(), keys.kdf, keys.params, keys.flags, m_kdfName, toPath(m_keyFilePath)) ==
           RESULT_OK;
}

std::uint64_t EncryptFrame::CallDecrypt(FileEncryptor& decryptor, KeyManager& keys, const wxString& input,
                                        const wxString& output, std::atomic<bool>& found) {
    return decryptor.decrypt(keys, toPath(input), toPath(output), m_cipherName, keys.flags,
                             GetNamesWithoutAuto(m_cipherNames), found);
}
