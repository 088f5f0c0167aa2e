#pragma once

// Pages as the flows take them, with the window's defaults, and a folder for
// each test's files.

#include "tests/runs/RecordingView.h"
#include "tests/support/TestSupport.h"
#include "ui/runs/DecryptionRun.h"
#include "ui/runs/EncryptionRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtest {

// The window's name maps; entry 0 is "Auto".
extern const NameMap kKdfNames;
extern const NameMap kCipherNames;

// An encryption page with `inputs` chosen and `password` typed in both
// fields, Argon2id and AES-256/GCM chosen, low strength, every box unticked,
// no output folder and no key file.
EncryptionSnapshot encryptionOf(const std::vector<std::filesystem::path>& inputs, const std::string& password);

// A decryption page with `inputs` chosen and `password` typed, on the
// window's slider (low to high), no output folder and no key file.
DecryptionSnapshot decryptionOf(const std::vector<std::filesystem::path>& inputs, const std::string& password);

// Where a run writes the output of the `index`-th input without an output
// folder.
std::filesystem::path outputFor(const std::filesystem::path& input, int index);

// Runs `run` on a thread of its own while every read of `file` by this
// process is held, and answers each held read on this thread, as another
// program would act while the run reads: `answer`, given the read's number
// (0 for the first), does what that program does meanwhile and says whether
// the read goes on (true) or fails, as on a medium with a bad sector
// (false). The number of reads held; nothing where no read can be held
// (FileGate::held()), and then `run` is never called.
std::optional<int> runWithReadsHeld(const std::filesystem::path& file, const std::function<void()>& run,
                                    const std::function<bool(int read)>& answer);

// runWithReadsHeld, letting every read go, where another program makes
// `change` while the read of number `at` is held (0 for the first).
std::optional<int> runChangingWhileRead(const std::filesystem::path& file, int at, const std::function<void()>& run,
                                        const std::function<void()>& change);

class FlowTest : public ::testing::Test {
protected:
    // Files with distinct text-like contents, in a folder of their own.
    std::vector<std::filesystem::path> makeInputs(const std::string& folderName, int count) const {
        return testsupport::writeTextFiles(work / folderName, count);
    }

    testsupport::TempDir work;
};

} // namespace runtest
