// What the engine opens as its input: only a regular file, and never an open
// or a read that waits. A FIFO or a device put where a chosen file was must
// fail the file at once, and nothing is written for it.
#include "engine/FileEncryptor.h"
#include "platform/RemoveUnchanged.h"
#include "platform/VersionAtPath.h"
#include "tests/support/FileGate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <system_error>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Long enough for any machine to open a file; only a call that waits or
// reads for ever takes it.
constexpr double kDeadlineSeconds = 30.0;

// The nonce and salt of a file read before, which a failed read must not
// leave behind.
KeyManager keysAfterAnEarlierFile() {
    KeyManager keys = fixedKeys();
    keys.params.iv = SecureBytes(FileEncryptor::NONCE_SIZE, 0x5A);
    return keys;
}

int statusCode(std::uint64_t status) { return static_cast<int>(status); }

} // namespace

// Each operation is run in a child process that is killed when it outlives
// the deadline: an open that waits for a FIFO's writer, or a read of a device
// that never ends, fails the case instead of hanging the tests. A FIFO
// without a writer, a link to an endless device and a folder each fail as a
// file that cannot be opened: the encryption and the decryption, with the
// header and in the search, give RESULT_OPEN_FAILED; the compression judgement
// keeps the flags it was given; reading the prefix gives false and leaves no
// nonce or salt. No output appears.
TEST(InputFiles, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn) {
    TempDir dir;
    const fs::path outputs = dir / "out";
    fs::create_directory(outputs);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "zero";
    fs::create_symlink("/dev/zero", zero);
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);

    const struct {
        const char* name;
        fs::path path;
    } inputs[] = {
        {"a FIFO without a writer", fifo},
        {"a link to /dev/zero", zero},
        {"a folder", folder},
    };

    const OptionFlags judged = encryptFlags(false, false);
    const int openFailed = statusCode(RESULT_OPEN_FAILED);
    const struct {
        const char* name;
        std::function<int(const fs::path& input, const fs::path& output)> run;
        int expected;
    } operations[] = {
        {"encryption, the plaintext judged",
         [&](const fs::path& input, const fs::path& output) {
             KeyManager keys = fixedKeys();
             return statusCode(FileEncryptor().encrypt(keys, input, output, "AES-256/GCM", judged));
         },
         openFailed},
        {"encryption with the header and compression",
         [](const fs::path& input, const fs::path& output) {
             KeyManager keys = fixedKeys();
             return statusCode(FileEncryptor().encrypt(keys, input, output, "AES-256/GCM", encryptFlags(true, true)));
         },
         openFailed},
        {"decryption with the header",
         [](const fs::path& input, const fs::path& output) {
             KeyManager keys = keysAfterAnEarlierFile();
             OptionFlags flags;
             flags.set(OPT_DECRYPT);
             flags.set(OPT_HEADER);
             std::atomic<bool> found{false};
             return statusCode(FileEncryptor().decrypt(keys, input, output, "AES-256/GCM", flags, kCipherNames, found));
         },
         openFailed},
        {"decryption without the header, the search",
         [](const fs::path& input, const fs::path& output) {
             KeyManager keys = keysAfterAnEarlierFile();
             OptionFlags flags;
             flags.set(OPT_DECRYPT);
             std::atomic<bool> found{false};
             return statusCode(FileEncryptor().decrypt(keys, input, output, "", flags, kCipherNames, found));
         },
         openFailed},
        {"the compression judgement",
         [&](const fs::path& input, const fs::path&) {
             return static_cast<int>(FileEncryptor().flags_for_file(input, judged).to_ulong());
         },
         static_cast<int>(judged.to_ulong())},
        // 1 when it says the file has a header, 2 for a nonce left, 4 for a
        // salt left.
        {"reading the prefix",
         [](const fs::path& input, const fs::path&) {
             KeyManager keys = keysAfterAnEarlierFile();
             const bool hasHeader = FileEncryptor().read_encryption_data(input, keys.params, &keys.header);
             return (hasHeader ? 1 : 0) | (keys.params.iv.empty() ? 0 : 2) | (keys.params.salt.empty() ? 0 : 4);
         },
         0},
    };

    for (const auto& input : inputs) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + ", from " + input.name);
            const fs::path output = outputs / "result";
            const std::optional<ChildOutcome> outcome =
                runInChildWithin([&] { return operation.run(input.path, output); }, kDeadlineSeconds);
            ASSERT_TRUE(outcome) << "still running after " << kDeadlineSeconds << " s";
            ASSERT_TRUE(outcome->exited()) << outcome->describe();
            EXPECT_EQ(outcome->code(), operation.expected);
            EXPECT_EQ(listNames(outputs), std::vector<std::string>{});
        }
    }
}

// An original that the run read is removed (Delete originals) only while its
// path names that very file as it was read: rewritten in place with its
// modification time put back, given another mode or another name, replaced
// by a rename, removed, or with a FIFO in its place, it is another version,
// and nothing is removed. None of these is a failure to look.
TEST(InputFiles, AnOriginalIsRemovedOnlyAsItWasRead) {
    TempDir dir;
    const fs::path original = dir / "doc.txt";
    const Bytes content = textLikeBytes(5000, 41);
    const Bytes newer = textLikeBytes(content.size(), 42);
    const struct {
        const char* name;
        std::function<void()> change;
        AtPath at;
        Removal removal;
        std::vector<std::string> left;
    } cases[] = {
        {"unchanged", [] {}, AtPath::TheVersionRead, Removal::Removed, {}},
        {"rewritten in place, its modification time put back", [&] { rewriteKeepingTheTime(original, newer); },
         AtPath::Other, Removal::NotTheFileRead, {"doc.txt"}},
        {"its mode changed", [&] { fs::permissions(original, fs::perms::owner_read | fs::perms::owner_write); },
         AtPath::Other, Removal::NotTheFileRead, {"doc.txt"}},
        {"given a second name, a hard link", [&] { fs::create_hard_link(original, dir / "link"); }, AtPath::Other,
         Removal::NotTheFileRead, {"doc.txt", "link"}},
        {"replaced by a rename",
         [&] {
             writeFile(dir / "doc.new", content);
             fs::rename(dir / "doc.new", original);
         },
         AtPath::Other, Removal::NotTheFileRead, {"doc.txt"}},
        {"removed", [&] { fs::remove(original); }, AtPath::Other, Removal::NotTheFileRead, {}},
        {"a FIFO in its place",
         [&] {
             fs::remove(original);
             ASSERT_EQ(::mkfifo(original.c_str(), 0600), 0);
         },
         AtPath::Other, Removal::NotTheFileRead, {"doc.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : listNames(dir.path())) {
            fs::remove(dir / name);
        }
        writeFile(original, content);
        // An hour back, so that a write shows in the modification time
        // however coarse the file system's clock.
        fs::last_write_time(original, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const std::optional<FileVersion> read = fileVersion(original);
        ASSERT_TRUE(read);
        waitUntilAChangeShows(original);
        c.change();
        std::error_code looked = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(versionAtPath(original, *read, looked), c.at);
        EXPECT_FALSE(looked) << looked.message();
        std::error_code removed = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(removeIfUnchanged(original, *read, removed), c.removal);
        EXPECT_FALSE(removed) << removed.message();
        EXPECT_EQ(listNames(dir.path()), c.left);
    }

    // A look that the system refuses tells nothing either way: the file
    // stays, and the refusal is told with its reason.
    fs::remove(original); // the last row's FIFO
    writeFile(original, content);
    const std::optional<FileVersion> read = fileVersion(original);
    ASSERT_TRUE(read);
    FileGate gate(original, FileGate::Hold::Opens);
    if (!gate.held()) {
        GTEST_SKIP() << "no permission events here to refuse an open";
    }
    const auto refused = [](int) { return false; };
    std::error_code looked;
    EXPECT_EQ(gate.answerWhile(refused, [&] { return versionAtPath(original, *read, looked); }), AtPath::Unknown);
    EXPECT_EQ(looked, std::errc::operation_not_permitted);
    std::error_code removed;
    EXPECT_EQ(gate.answerWhile(refused, [&] { return removeIfUnchanged(original, *read, removed); }),
              Removal::Failed);
    EXPECT_EQ(removed, std::errc::operation_not_permitted);
    EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"doc.txt"});
}
