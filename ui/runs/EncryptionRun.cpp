// The encryption run: one key for the whole run, then each file encrypted
// under it. Everything it shows or asks goes through the view.

#include "ui/runs/EncryptionRun.h"

#include "engine/FileEncryptor.h"
#include "engine/Hashing.h"
#include "engine/KeyManager.h"
#include "engine/Randomness.h"
#include "platform/FileIdentity.h"
#include "platform/RemoveUnchanged.h"
#include "platform/VersionAtPath.h"
#include "ui/runs/ProtectedFiles.h"
#include "ui/runs/RunSteps.h"

#include <botan/auto_rng.h>

#include <exception>
#include <iostream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class EncryptionRun {
public:
    EncryptionRun(const EncryptionSnapshot& page, const FileRunView& view)
        : page_(page), view_(view), names_(page.files.previous) {}

    RunNames run() {
        view_.setProgress(0);
        if (!passesChecks() || !prepareKey()) {
            return names_;
        }
        encryptEachFile();
        return names_;
    }

private:
    bool passesChecks() const {
        if (page_.passwordEmpty) {
            view_.checkFailed("C_MBOX_PASSWORD_EMPTY", "C_MBOX_PASSWORD");
            return false;
        }
        if (page_.passwordsDiffer) {
            view_.checkFailed("C_MBOX_PASSWORD_MATCH", "C_MBOX_PASSWORD");
            return false;
        }
        if (page_.files.inputs.empty()) {
            view_.checkFailed("C_MBOX_ENCRYPT_NOFILE", "C_MBOX_FILE");
            return false;
        }
        return true;
    }

    // The options, the entropy dialog and the key-file checks, then the key.
    bool prepareKey() {
        keys_.kdf.strength = static_cast<std::uint64_t>(page_.strength);
        keys_.flags.set(OPT_KEYFILE, page_.keyFileTicked);
        keys_.flags.set(OPT_ENCRYPT);
        keys_.flags.set(OPT_COMPRESS, page_.compress);
        keys_.flags.set(OPT_JPRNG, page_.jitter);
        keys_.flags.set(OPT_HPRNG, page_.mouse);
        if (page_.mouse && !gatherMouseEntropy()) {
            return false;
        }
        if (page_.keyFileTicked && page_.files.keyFile.empty()) {
            view_.checkFailed("C_MBOX_KEYFILE_PATH", "C_BOX_KEYFILE");
            return false;
        }
        // Deleting the key file with the originals would leave every file of
        // the run without the key that opens it.
        if (page_.keyFileTicked && page_.removeInputs && keyFileIsAnInput()) {
            view_.checkFailed("C_MBOX_KEYFILE_DELETE", "C_BOX_KEYFILE");
            return false;
        }
        keys_.flags.set(OPT_HEADER, page_.header);
        return deriveRunKey();
    }

    // Only a collection that passed the dialog's test is mixed in; a user
    // who gave up ends the run before any key is derived.
    bool gatherMouseEntropy() {
        const std::optional<SecureBytes> bytes = view_.collectMouseEntropy();
        if (!bytes) {
            return false;
        }
        keys_.params.entropy = getHashData(*bytes, "Skein-512");
        return !keys_.params.entropy.empty();
    }

    bool keyFileIsAnInput() const {
        ProtectedFiles keyFile;
        keyFile.add(page_.files.keyFile);
        for (const fs::path& input : page_.files.inputs) {
            if (keyFile.contains(input)) {
                return true;
            }
        }
        return false;
    }

    // The "Auto" draws (the key derivation's first), the key and the header.
    bool deriveRunKey() {
        Botan::AutoSeeded_RNG rng(RNG_RESEED_INTERVAL);
        const ChosenName kdf = chooseName(page_.kdfChoice, page_.files.kdfNames, page_.header, rng);
        names_.kdf = kdf.name;
        const std::uint64_t derived = deriveKey();
        if (derived == RESULT_KEYFILE_CHANGED) {
            // Not the password's fault: the key file is still being written,
            // say, and nothing has been written yet.
            view_.fileFailed("C_MBOX_KEYFILE_CHANGED", page_.files.keyFile);
            return false;
        }
        if (derived != RESULT_OK) {
            view_.checkFailed("C_MBOX_ENCRYPT_ERROR", "C_MBOX_ENCRYPT");
            return false;
        }
        const ChosenName cipher = chooseName(page_.cipherChoice, page_.files.cipherNames, page_.header, rng);
        names_.cipher = cipher.name;
        keys_.header = encryptor_.build_header(1, cipher.listIndex, kdf.listIndex,
                                               static_cast<std::uint8_t>(page_.strength), page_.compress ? 1 : 0,
                                               page_.keyFileTicked ? 1 : 0);
        return true;
    }

    // derive_key's status; with a key file, keyFileRead_ is the version of it
    // that the salt came from.
    std::uint64_t deriveKey() {
        // A password that is not text (it could not be encoded) must not be
        // derived from as if it were empty.
        if (page_.files.password.empty()) {
            return RESULT_KDF_FAILED;
        }
        const PasswordText password(page_.files.password);
        return keys_.derive_key(password.text(), keys_.kdf, keys_.params, keys_.flags, names_.kdf,
                                page_.files.keyFile, &keyFileRead_);
    }

    void encryptEachFile() {
        ProtectedFiles protectedFiles = protectRunFiles(page_.files.inputs, page_.files.keyFile);
        const std::size_t count = page_.files.inputs.size();
        for (std::size_t i = 0; i < count; ++i) {
            // A stop ends the run before anything more is asked or said of
            // the next file: an answer to its question would change nothing.
            if (view_.stopRequested()) {
                break;
            }
            const fs::path& input = page_.files.inputs[i];
            const fs::path output = outputPathFor(page_.files.outputFolder, input, i);
            if (failsAsProtected(protectedFiles, output, i, count, view_)) {
                continue;
            }
            // No ends the run here, before any further file.
            const std::optional<ExistingOutput> existing =
                askBeforeReplacing(output, "C_MBOX_ENCRYPT_FILE_EXIST", output, view_);
            if (!existing) {
                return;
            }
            // Also one pressed while the question was up.
            if (view_.stopRequested()) {
                break;
            }
            // Compression as this file gets it: a plaintext that would pass
            // for a compressed one is compressed all the same.
            const OptionFlags fileFlags = encryptor_.flags_for_file(input, keys_.flags);
            view_.showStatus({names_.kdf, keys_.kdf.strength, names_.cipher, fileFlags.test(OPT_HEADER),
                              fileFlags.test(OPT_COMPRESS), fileFlags.test(OPT_KEYFILE)});
            FileVersion encrypted;
            const std::uint64_t status = encryptOneFile(input, output, fileFlags, *existing, encrypted);
            view_.setProgress(progressAfter(i, count));
            if (status == RESULT_OK && page_.removeInputs) {
                removeInput(input, encrypted, protectedFiles);
            }
        }
        view_.clearPasswords();
        view_.clearStop();
    }

    // On RESULT_OK, `encrypted` is the version of the input that the output
    // holds.
    std::uint64_t encryptOneFile(const fs::path& input, const fs::path& output, const OptionFlags& fileFlags,
                                 ExistingOutput existing, FileVersion& encrypted) {
        std::uint64_t status = RESULT_ENCRYPT_FAILED;
        try {
            status = encryptor_.encrypt(keys_, input, output, names_.cipher, fileFlags, existing, &encrypted);
        } catch (const MissingInputError& e) {
            // The input went away after it was chosen: to the user that is a
            // file that cannot be opened.
            std::cerr << "Encryption error: " << e.what() << std::endl;
            status = RESULT_OPEN_FAILED;
        } catch (const fs::filesystem_error& e) {
            // Its path could not be looked at.
            std::cerr << "Encryption error: " << e.what() << std::endl;
            status = RESULT_OPEN_FAILED;
        } catch (const std::exception& e) {
            // Out of memory, foremost: the encryption failed.
            std::cerr << "Encryption error: " << e.what() << std::endl;
        }
        if (status == RESULT_ENCRYPT_FAILED) {
            view_.fileFailed("C_MBOX_ENCRYPT_ERROR", input);
        } else if (status == RESULT_OPEN_FAILED) {
            view_.fileFailed("C_MBOX_UNABLE_OPEN_FILE", input);
        } else if (status == RESULT_INPUT_CHANGED) {
            view_.fileFailed("C_MBOX_INPUT_CHANGED", input);
        } else {
            failsAsUnwritten(status, output, view_);
        }
        return status;
    }

    // Removes the input only while its path names the file that was
    // encrypted, as it was read: a newer version saved over it, or written
    // into it, since it was read is in no output, and stays. And only while
    // the key file is the one the salt came from.
    void removeInput(const fs::path& input, const FileVersion& encrypted, ProtectedFiles& protectedFiles) {
        if (!keyFileHeld()) {
            return;
        }
        std::error_code error;
        switch (removeIfUnchanged(input, encrypted, error)) {
        case Removal::Removed:
            // Once gone, the input is no file of the run's that an output
            // could destroy.
            protectedFiles.release(encrypted.identity);
            return;
        case Removal::NotTheFileRead:
            view_.fileFailed("C_MBOX_INPUT_NOT_DELETED", input);
            return;
        case Removal::Failed:
            view_.fileFailed("C_MBOX_DELETE_ERROR", input);
            return;
        }
    }

    // Whether the key file, when there is one, is still the version whose
    // digest is the run's salt. Each output opens only with that version:
    // once the key file's path names another (it was saved anew, replaced
    // or appended to), or can no longer be looked at, an original deleted
    // could be lost with it. So from then on no original is deleted; one
    // message says so, and the outputs, faithful under the key file as it
    // was read, stay.
    bool keyFileHeld() {
        if (keepOriginals_) {
            return false;
        }
        if (!keys_.flags.test(OPT_KEYFILE)) {
            return true;
        }
        std::error_code error;
        const AtPath now = versionAtPath(page_.files.keyFile, keyFileRead_, error);
        if (now == AtPath::TheVersionRead) {
            return true;
        }
        if (now == AtPath::Unknown) {
            std::cerr << "Filesystem error: " << error.message() << std::endl;
        }
        keepOriginals_ = true;
        view_.fileFailed("C_MBOX_KEYFILE_ORIGINALS_KEPT", page_.files.keyFile);
        return false;
    }

    const EncryptionSnapshot& page_;
    const FileRunView& view_;
    // One key, one salt and one header for every file of the run.
    KeyManager keys_;
    FileEncryptor encryptor_;
    RunNames names_;
    // The key file as it was read for the salt.
    FileVersion keyFileRead_;
    // Set once the key file was no longer that version before a removal.
    bool keepOriginals_ = false;
};

} // namespace

RunNames runEncryption(const EncryptionSnapshot& page, const FileRunView& view) {
    return EncryptionRun(page, view).run();
}
