/*
 * Builds encryption and decryption page snapshots that share one pair of name maps and fixed
 * defaults, and names where a run puts its output. It also runs a piece of work while a FileGate
 * holds each read of a file, so that a test can act between the reads.
 */
#include "tests/runs/FlowTestSupport.h"

#include "tests/support/FileGate.h"

#include <chrono>
#include <future>

namespace fs = std::filesystem;

namespace runtest {

// Built once at namespace scope, so every page made here holds copies of the same maps.
const NameMap kKdfNames = nameMapWithAuto(KDF_NAMES);
const NameMap kCipherNames = nameMapWithAuto(CIPHER_NAMES);

EncryptionSnapshot encryptionOf(const std::vector<fs::path>& inputs, const std::string& password) {
    EncryptionSnapshot page;
    page.files.inputs = inputs;
    page.files.password = testsupport::toSecure(password);
    // Follows the typed string, so an empty password also marks the page as having none.
    page.passwordEmpty = password.empty();
    page.kdfChoice = {"Argon2id", 1};
    page.cipherChoice = {"AES-256/GCM", 1};
    page.files.kdfNames = kKdfNames;
    page.files.cipherNames = kCipherNames;
    return page;
}

DecryptionSnapshot decryptionOf(const std::vector<fs::path>& inputs, const std::string& password) {
    DecryptionSnapshot page;
    page.files.inputs = inputs;
    page.files.password = testsupport::toSecure(password);
    page.passwordEmpty = password.empty();
    page.strengthSpan = 2;
    page.files.kdfNames = kKdfNames;
    page.files.cipherNames = kCipherNames;
    return page;
}

fs::path outputFor(const fs::path& input, int index) {
    // For example, index 0 and "/t/a.txt" give "/t/1_a.txt".
    return input.parent_path() / (std::to_string(index + 1) + "_" + input.filename().string());
}

std::optional<int> runWithReadsHeld(const fs::path& file, const std::function<void()>& run,
                                    const std::function<bool(int read)>& answer) {
    testsupport::FileGate gate(file, testsupport::FileGate::Hold::Reads);
    // When the gate cannot hold reads, `run` is never called.
    if (!gate.held()) {
        return std::nullopt;
    }
    int held = 0;
    gate.answerWhile(answer, run, &held);
    return held;
}

std::optional<int> runChangingWhileRead(const fs::path& file, int at, const std::function<void()>& run,
                                        const std::function<void()>& change) {
    // Every read goes on; if the read numbered `at` never comes, `change` never runs.
    return runWithReadsHeld(file, run, [&](int read) {
        if (read == at) {
            change();
        }
        return true;
    });
}

} // namespace runtest
