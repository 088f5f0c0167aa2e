/*
 * Steps shared by the file runs: naming an output, refusing one that would replace an input or the
 * key file, asking before replacing an existing file, reporting write statuses, stepping the
 * gauge, and holding the password for key derivation.
 */
#include "ui/runs/RunSteps.h"

#include "engine/KeyManager.h"

#include <botan/mem_ops.h>

#include <system_error>

namespace fs = std::filesystem;

fs::path outputPathFor(const fs::path& folder, const fs::path& input, std::size_t index) {
    std::error_code error;
    fs::path absolute = fs::absolute(input, error);
    if (error) {
        // When the absolute form cannot be made, the path goes on as given.
        absolute = input;
    }
    const fs::path normal = absolute.lexically_normal();
    // A folder that cannot be examined counts as missing, so the output falls back to the input's
    // folder.
    const bool folderExists = !folder.empty() && fs::is_directory(folder, error);
    const fs::path target = folderExists ? folder : normal.parent_path();
    // With no folder, input "/d/x/../a.txt" and index 2, normal is "/d/a.txt" and the result is
    // "/d/3_a.txt".
    return target / (std::to_string(index + 1) + "_" + normal.filename().string());
}

bool outputExists(const fs::path& output) {
    std::error_code error;
    return fs::is_regular_file(output, error);
}

std::optional<ExistingOutput> askBeforeReplacing(const fs::path& output, const char* questionKey,
                                                 const fs::path& shownPath, const FileRunView& view) {
    if (!outputExists(output)) {
        return ExistingOutput::Keep;
    }
    if (!view.askOverwrite(questionKey, shownPath)) {
        return std::nullopt;
    }
    return ExistingOutput::Replace;
}

bool failsAsUnwritten(std::uint64_t status, const fs::path& output, const FileRunView& view) {
    if (status == RESULT_WRITE_FAILED) {
        view.fileFailed("C_MBOX_OUTPUT_ERROR", output);
        return true;
    }
    if (status == RESULT_OUTPUT_EXISTS) {
        view.fileFailed("C_MBOX_OUTPUT_APPEARED", output);
        return true;
    }
    // Any other status is left to the caller.
    return false;
}

int progressAfter(std::size_t index, std::size_t count) {
    // count must be at least 1; index 0 of 3 gives 100/3 = 33, and the last file gives 100.
    return static_cast<int>((index + 1) * 100 / count);
}

ProtectedFiles protectRunFiles(const std::vector<fs::path>& inputs, const fs::path& keyFile) {
    ProtectedFiles files;
    for (const fs::path& input : inputs) {
        files.add(input);
    }
    // The key file's path is added even when empty; add keeps it only if it yields an identity.
    files.add(keyFile);
    return files;
}

bool failsAsProtected(const ProtectedFiles& protectedFiles, const fs::path& output, std::size_t index,
                      std::size_t count, const FileRunView& view) {
    if (!protectedFiles.contains(output)) {
        return false;
    }
    view.fileFailed("C_MBOX_OUTPUT_PROTECTED", output);
    view.setProgress(progressAfter(index, count));
    return true;
}

PasswordText::PasswordText(const SecureBytes& utf8) {
    // Reserved up front, so the bytes are never moved to a new block that
    // would leave the old one unwiped.
    text_.reserve(utf8.size() + 1);
    // The extra byte leaves room for the terminator, so assign fits the reserved block.
    text_.assign(utf8.begin(), utf8.end());
}

PasswordText::~PasswordText() {
    // Wipes the bytes in place before the string frees its block.
    Botan::secure_scrub_memory(text_.data(), text_.size());
}
