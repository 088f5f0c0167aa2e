// The decryption run. Everything it shows or asks goes through the view.

#include "ui/runs/DecryptionRun.h"

#include "engine/FileEncryptor.h"
#include "engine/FileFormat.h"
#include "engine/KeyManager.h"
#include "ui/runs/KeyMemo.h"
#include "ui/runs/ProtectedFiles.h"
#include "ui/runs/RunSteps.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

class DecryptionRun {
public:
    DecryptionRun(const DecryptionSnapshot& page, const FileRunView& view, const RunKeyDerivation& derive)
        : page_(page), view_(view), derive_(derive), names_(page.files.previous),
          cipherNames_(namesWithoutAuto(page.files.cipherNames)) {}

    RunNames run() {
        if (page_.files.inputs.empty()) {
            view_.checkFailed("C_MBOX_DECRYPT_FILE_SELECTED", "C_MBOX_FILE");
            return names_;
        }
        if (page_.passwordEmpty) {
            view_.checkFailed("C_MBOX_DECRYPT_PASS_ERROR", "C_MBOX_PASSWORD");
            return names_;
        }
        decryptEachFile();
        return names_;
    }

private:
    void decryptEachFile() {
        const ProtectedFiles protectedFiles = protectRunFiles(page_.files.inputs, page_.files.keyFile);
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
            // No only skips this file.
            const std::optional<ExistingOutput> existing =
                askBeforeReplacing(output, "C_MBOX_DECRYPT_FILE_EXIST", fs::path(), view_);
            if (!existing) {
                continue;
            }
            // Also one pressed while the question was up.
            if (view_.stopRequested()) {
                break;
            }
            const std::optional<std::uint64_t> status = decryptOneFile(input, output, *existing);
            if (!status) {
                noKeyDerived();
                return;
            }
            nameIfFailed(*status, input, output);
            view_.setProgress(progressAfter(i, count));
        }
        view_.clearStop();
        view_.clearPasswords();
    }

    // A file that failed in any way is named: one that failed silently would
    // look decrypted. Only a key or a file that did not verify is blamed on
    // the password: an output that did not take its place, an input that
    // could not be opened or read, or work that could not be done, is named
    // as what it is.
    void nameIfFailed(std::uint64_t status, const fs::path& input, const fs::path& output) const {
        switch (status) {
        case RESULT_OK:
            return;
        case RESULT_OPEN_FAILED:
            view_.fileFailed("C_MBOX_UNABLE_OPEN_FILE", input);
            return;
        case RESULT_READ_FAILED:
            view_.fileFailed("C_MBOX_READ_ERROR", input);
            return;
        case RESULT_OUT_OF_RESOURCES:
            view_.fileFailed("C_MBOX_DECRYPT_NOT_DONE", input);
            return;
        default:
            if (!failsAsUnwritten(status, output, view_)) {
                view_.fileFailed("C_MBOX_DECRYPT_ERROR", input);
            }
            return;
        }
    }

    // No key could be derived for a file, which ends the run: a key file
    // that changed while it was read is named as such, and is no wrong
    // password.
    void noKeyDerived() const {
        if (derivationFailure_ == RESULT_KEYFILE_CHANGED) {
            view_.fileFailed("C_MBOX_KEYFILE_CHANGED", page_.files.keyFile);
        } else {
            view_.checkFailed("C_MBOX_DECRYPT_ERROR", "C_MBOX_DECRYPT");
        }
    }

    // The file's status, or nothing when no key could be derived for it,
    // which ends the run.
    std::optional<std::uint64_t> decryptOneFile(const fs::path& input, const fs::path& output,
                                                ExistingOutput existing) {
        try {
            // Without its nonce and salt a file has no prefix, and no key is
            // derived for it: one that cannot be opened or read is named as
            // such, one that ends within its prefix is damaged.
            switch (readFilePrefix(input, keys_.params, &keys_.header)) {
            case PrefixRead::WithHeader:
                return decryptWithHeader(input, output, existing);
            case PrefixRead::WithoutHeader:
                return searchWithoutHeader(input, output, existing);
            case PrefixRead::Incomplete:
                return RESULT_DECRYPT_FAILED;
            case PrefixRead::Unreadable:
                return RESULT_READ_FAILED;
            case PrefixRead::Unopened:
                break;
            }
            return RESULT_OPEN_FAILED;
        } catch (const MissingInputError& e) {
            // The input went after it was chosen; no other key would do
            // better, so a search ends here too.
            reportError(e);
            return RESULT_OPEN_FAILED;
        } catch (const fs::filesystem_error& e) {
            // Its path could not be looked at.
            reportError(e);
            return RESULT_OPEN_FAILED;
        } catch (const std::invalid_argument& e) {
            // The output's path names the input itself, which stays.
            reportError(e);
            return RESULT_OUTPUT_EXISTS;
        } catch (const std::exception& e) {
            // Out of memory, foremost: no fault of the file or the key.
            reportError(e);
            return RESULT_OUT_OF_RESOURCES;
        }
    }

    static void reportError(const std::exception& e) {
        std::cerr << "Exception during decryption: " << e.what() << std::endl;
    }

    std::optional<std::uint64_t> decryptWithHeader(const fs::path& input, const fs::path& output,
                                                   ExistingOutput existing) {
        // The header is outside input: its numbers pick from the lists only
        // once they are known to lie within them.
        const std::optional<HeaderSettings> settings = settingsFromHeader(keys_.header);
        if (!settings) {
            return RESULT_DECRYPT_FAILED;
        }
        keys_.flags = settings->flags;
        keys_.kdf.strength = settings->strength;
        names_.kdf = settings->kdfName;
        names_.cipher = settings->cipherName;
        if (!useKey()) {
            return std::nullopt;
        }
        view_.showStatus({names_.kdf, keys_.kdf.strength, names_.cipher, true, keys_.flags.test(OPT_COMPRESS),
                          keys_.flags.test(OPT_KEYFILE)});
        std::atomic<bool> found{false};
        const std::uint64_t status = decrypt(input, output, found, existing);
        noteIfOpened(status);
        return status;
    }

    std::optional<std::uint64_t> searchWithoutHeader(const fs::path& input, const fs::path& output,
                                                     ExistingOutput existing) {
        // Set by the engine once a key and a cipher verify the file; every
        // further attempt is skipped then.
        std::atomic<bool> found{false};
        keys_.flags.reset();
        keys_.flags.set(OPT_KEYFILE, page_.keyFileTicked);
        keys_.flags.set(OPT_DECRYPT);

        std::uint64_t status = RESULT_AUTH_FAILED;
        for (const KeySettings& trial : searchOrder()) {
            keys_.kdf.strength = trial.strength;
            names_.kdf = trial.kdfName;
            if (!useKey()) {
                return std::nullopt;
            }
            // Nothing of the file's settings is known while searching.
            view_.showStatus({names_.kdf, keys_.kdf.strength, names_.cipher, false, false, false});
            status = decrypt(input, output, found, existing);
            if (found.load()) {
                noteIfOpened(status);
                return status;
            }
            if (endsTheSearch(status)) {
                return status;
            }
        }
        return status;
    }

    // Whether no further key can do better with a file than one that ended
    // with `status`: the key verified but its output could not be written,
    // or another file stands at its place; the file can no longer be opened
    // (it went, or something else took its place) or read; or the work
    // could not be done for want of memory or threads.
    static bool endsTheSearch(std::uint64_t status) {
        switch (status) {
        case RESULT_WRITE_FAILED:
        case RESULT_OUTPUT_EXISTS:
        case RESULT_OPEN_FAILED:
        case RESULT_READ_FAILED:
        case RESULT_OUT_OF_RESOURCES:
            return true;
        default:
            return false;
        }
    }

    // Weakest first, so a file made at low strength costs the fewest
    // derivations; the engine tries every cipher for each key. The settings
    // that opened an earlier file of this salt go first: the files of one
    // encryption run share its salt and its settings. A failed search proves
    // nothing about the next file, which may be intact where this one was
    // damaged, so each file still runs its own trials.
    std::vector<KeySettings> searchOrder() const {
        std::vector<KeySettings> order;
        for (int strength = 0; strength <= page_.strengthSpan; ++strength) {
            for (const std::string& kdfName : namesWithoutAuto(page_.files.kdfNames)) {
                order.push_back({kdfName, static_cast<std::uint64_t>(strength)});
            }
        }
        const SecureBytes* salt = fileSalt();
        const std::optional<KeySettings> opener = salt ? memo_.openerOf(*salt) : std::nullopt;
        const auto first = opener ? std::find(order.begin(), order.end(), *opener) : order.end();
        if (first != order.end()) {
            std::rotate(order.begin(), first, first + 1);
        }
        return order;
    }

    // The salt the current file's key comes from, or null while it is not
    // known: the key file's digest with a key file, else the salt the file
    // holds.
    const SecureBytes* fileSalt() const {
        const SecureBytes& salt = keys_.flags.test(OPT_KEYFILE) ? keyFileSalt_ : keys_.params.salt;
        return salt.empty() ? nullptr : &salt;
    }

    // Puts the key of the current file's salt, `names_.kdf` and the
    // strength into the key state: the one this run derived before, or one
    // derived now. False when none could be derived, which ends the run.
    bool useKey() {
        const KeySettings settings{names_.kdf, keys_.kdf.strength};
        if (const SecureBytes* salt = fileSalt()) {
            if (const SecureBytes* key = memo_.find(*salt, settings)) {
                // As the derivation would have left them.
                keys_.params.salt = *salt;
                keys_.params.key = *key;
                return true;
            }
        }
        const std::uint64_t derived = deriveKey();
        if (derived != RESULT_OK) {
            derivationFailure_ = derived;
            return false;
        }
        // The derivation read the key file's digest into the salt: from now
        // on the run knows that salt before it derives.
        if (keys_.flags.test(OPT_KEYFILE)) {
            keyFileSalt_ = keys_.params.salt;
        }
        memo_.remember(keys_.params.salt, settings, keys_.params.key);
        return true;
    }

    // Derives the key of `names_.kdf` and the strength. Once the run has read
    // the key file, a key file's key comes from that digest and the file is
    // not read again: the run holds to the version it read, so that a key
    // file changed halfway through the run cannot make a later key of
    // another version than the earlier ones, and a large key file is not
    // read once for every derivation.
    std::uint64_t deriveKey() {
        const PasswordText password(page_.files.password);
        const bool keyFileRead = keys_.flags.test(OPT_KEYFILE) && !keyFileSalt_.empty();
        if (!keyFileRead) {
            return derive_(keys_, password.text(), names_.kdf, page_.files.keyFile);
        }
        keys_.flags.reset(OPT_KEYFILE);
        keys_.params.salt = keyFileSalt_;
        const std::uint64_t derived = derive_(keys_, password.text(), names_.kdf, page_.files.keyFile);
        keys_.flags.set(OPT_KEYFILE);
        return derived;
    }

    // A key that opened the file goes first in the next search of its salt.
    void noteIfOpened(std::uint64_t status) {
        if (status == RESULT_OK) {
            memo_.noteOpened(keys_.params.salt, {names_.kdf, keys_.kdf.strength});
        }
    }

    std::uint64_t decrypt(const fs::path& input, const fs::path& output, std::atomic<bool>& found,
                          ExistingOutput existing) {
        return decryptor_.decrypt(keys_, input, output, names_.cipher, keys_.flags, cipherNames_, found, existing);
    }

    const DecryptionSnapshot& page_;
    const FileRunView& view_;
    const RunKeyDerivation& derive_;
    // One key record for the run: each file's prefix refills its salt and
    // nonce, and its key comes from the memo or is derived.
    KeyManager keys_;
    // The run's keys, wiped with it however it ends.
    KeyMemo memo_;
    // The key file's digest, once a derivation has read it; empty before.
    SecureBytes keyFileSalt_;
    // What the derivation that failed returned.
    std::uint64_t derivationFailure_ = RESULT_KDF_FAILED;
    FileEncryptor decryptor_;
    RunNames names_;
    const std::vector<std::string> cipherNames_;
};

} // namespace

std::uint64_t deriveRunKey(KeyManager& keys, const std::string& password, const std::string& kdfName,
                           const fs::path& keyFile) {
    return keys.derive_key(password, keys.kdf, keys.params, keys.flags, kdfName, keyFile);
}

RunNames runDecryption(const DecryptionSnapshot& page, const FileRunView& view, const RunKeyDerivation& derive) {
    return DecryptionRun(page, view, derive).run();
}
