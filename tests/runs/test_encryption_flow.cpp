// The encryption flow's decisions, seen through a recording view: its checks
// and their order, the key, which file each failure names, overwriting,
// Stop, deleting the inputs, and the files a run must never write over.

#include "tests/runs/FlowTestSupport.h"
#include "tests/support/EncryptedFiles.h"
#include "tests/support/FileGate.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

using namespace runtest;
using testsupport::Bytes;
namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace {

const std::string kPassword = "correct horse";
// The status of each file under encryptionOf's settings.
const std::string kStatus = "status Argon2id low AES-256/GCM header no compress no keyfile no";
// The same with a key file.
const std::string kKeyFileStatus = "status Argon2id low AES-256/GCM header no compress no keyfile yes";

class EncryptionFlowTest : public FlowTest {
protected:
    // Opens `output` as an independent reader would, under encryptionOf's
    // password, key derivation and cipher, inflating it when `compressed`.
    static Bytes openOutput(const fs::path& output, bool compressed = false) {
        const testsupport::EncryptedFile file(output);
        return file.open(testsupport::strength0Key("Argon2id", kPassword, file.salt), "AES-256/GCM", compressed);
    }
};

// Makes a file immutable, which not even root can remove, while it lives.
class ImmutableFile {
public:
    explicit ImmutableFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &attributes_) == 0) {
            int immutable = attributes_ | FS_IMMUTABLE_FL;
            locked_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
        }
    }
    ~ImmutableFile() {
        if (locked_) {
            ::ioctl(fd_, FS_IOC_SETFLAGS, &attributes_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool locked() const { return locked_; }

private:
    int fd_;
    int attributes_ = 0;
    bool locked_ = false;
};

TEST_F(EncryptionFlowTest, ChecksComeInTheirOrderAndEndTheRunBeforeAnythingIsWritten) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const auto passwordEmpty = [](EncryptionSnapshot& page) {
        page.passwordEmpty = true;
        page.files.password.clear();
    };
    const auto keyFileAmongInputs = [&](EncryptionSnapshot& page) {
        page.keyFileTicked = true;
        page.files.keyFile = inputs[1];
        page.removeInputs = true;
    };
    const struct {
        const char* name;
        std::function<void(EncryptionSnapshot&)> change;
        Events expected; // after the gauge's reset
    } cases[] = {
        {"both empty, no file",
         [&](EncryptionSnapshot& page) {
             passwordEmpty(page);
             page.files.inputs.clear();
         },
         {"check C_MBOX_PASSWORD_EMPTY C_MBOX_PASSWORD"}},
        {"empty, before every later check",
         [&](EncryptionSnapshot& page) {
             passwordEmpty(page);
             page.passwordsDiffer = true;
             page.mouse = true;
             keyFileAmongInputs(page);
         },
         {"check C_MBOX_PASSWORD_EMPTY C_MBOX_PASSWORD"}},
        {"they differ, no file",
         [](EncryptionSnapshot& page) {
             page.passwordsDiffer = true;
             page.files.inputs.clear();
         },
         {"check C_MBOX_PASSWORD_MATCH C_MBOX_PASSWORD"}},
        {"no file, before the entropy dialog",
         [](EncryptionSnapshot& page) {
             page.files.inputs.clear();
             page.mouse = true;
         },
         {"check C_MBOX_ENCRYPT_NOFILE C_MBOX_FILE"}},
        {"key file ticked, none chosen", [](EncryptionSnapshot& page) { page.keyFileTicked = true; },
         {"check C_MBOX_KEYFILE_PATH C_BOX_KEYFILE"}},
        {"the entropy dialog before the key file's checks",
         [](EncryptionSnapshot& page) {
             page.mouse = true;
             page.keyFileTicked = true;
         },
         {"entropy", "check C_MBOX_KEYFILE_PATH C_BOX_KEYFILE"}},
        {"key file among the inputs, Delete originals", keyFileAmongInputs,
         {"check C_MBOX_KEYFILE_DELETE C_BOX_KEYFILE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptionSnapshot page = encryptionOf(inputs, kPassword);
        page.files.previous = {"Scrypt", "Twofish/GCM"};
        c.change(page);
        RecordingView window;
        const RunNames names = runEncryption(page, window.view());
        Events expected = {"progress 0"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(window.events, expected);
        // The run chose nothing, so the window keeps its last names.
        EXPECT_EQ(names.kdf, "Scrypt");
        EXPECT_EQ(names.cipher, "Twofish/GCM");
        EXPECT_EQ(testsupport::listNames(work / "in"), (std::vector<std::string>{"in0.txt", "in1.txt"}));
    }
}

// Deleting the originals must never delete the key file that every output
// needs, whatever name it was chosen under.
TEST_F(EncryptionFlowTest, AKeyFileAmongTheInputsIsRefusedWhenOriginalsAreDeleted) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const fs::path hardLink = work / "in" / "hard";
    const fs::path symbolicLink = work / "symbolic";
    fs::create_hard_link(inputs[1], hardLink);
    fs::create_symlink(inputs[1], symbolicLink);
    const Bytes keyBytes = testsupport::readFile(inputs[1]);
    const struct {
        const char* name;
        fs::path keyFile;
    } cases[] = {{"the same path", inputs[1]}, {"a hard link", hardLink}, {"a symbolic link", symbolicLink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptionSnapshot page = encryptionOf(inputs, kPassword);
        page.keyFileTicked = true;
        page.files.keyFile = c.keyFile;
        page.removeInputs = true;
        RecordingView window;
        runEncryption(page, window.view());
        EXPECT_EQ(window.events, (Events{"progress 0", "check C_MBOX_KEYFILE_DELETE C_BOX_KEYFILE"}));
        EXPECT_EQ(testsupport::listNames(work / "in"), (std::vector<std::string>{"hard", "in0.txt", "in1.txt"}));
        EXPECT_EQ(testsupport::readFile(inputs[1]), keyBytes);
    }

    // Kept, the originals are no danger to it: the run goes on.
    EncryptionSnapshot page = encryptionOf(inputs, kPassword);
    page.keyFileTicked = true;
    page.files.keyFile = hardLink;
    RecordingView window;
    runEncryption(page, window.view());
    EXPECT_EQ(window.eventsOf("file"), Events{});
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_TRUE(fs::exists(outputFor(inputs[1], 1)));
    EXPECT_EQ(testsupport::readFile(inputs[1]), keyBytes);
}

// No key, no file: the run ends with the key's message and leaves the
// password fields as they were.
TEST_F(EncryptionFlowTest, AFailedKeyDerivationEndsTheRunBeforeAnyFile) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    const struct {
        const char* name;
        std::function<void(EncryptionSnapshot&)> change;
    } cases[] = {
        {"the key file went away after it was chosen",
         [&](EncryptionSnapshot& page) {
             page.keyFileTicked = true;
             page.files.keyFile = work / "gone";
         }},
        // Typed, but not encodable: it must not count as an empty password.
        {"the password is no text", [](EncryptionSnapshot& page) { page.files.password.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptionSnapshot page = encryptionOf(inputs, kPassword);
        c.change(page);
        RecordingView window;
        testsupport::StderrCapture diagnostics;
        runEncryption(page, window.view());
        EXPECT_EQ(window.events, (Events{"progress 0", "check C_MBOX_ENCRYPT_ERROR C_MBOX_ENCRYPT"}));
        EXPECT_EQ(testsupport::listNames(work / "in"), std::vector<std::string>{"in0.txt"});
    }
}

// A key file that changes while its digest is taken, as one still being
// downloaded or saved anew does, gives the salt of no version of it: every
// output would be lost. Once part of it is read, another program appends to
// it, renames another file over it, or rewrites it in place with its
// modification time put back; or the key file was chosen through a symbolic
// link, which another program points at another file, leaving the one being
// read as it was: the path no longer names what was read. No key is made;
// the run ends before any file is written, with one message naming the key
// file as chosen and no blame on the password, and with Delete originals
// every input stays.
TEST_F(EncryptionFlowTest, AKeyFileThatChangesWhileItIsReadEndsTheRunBeforeAnyFile) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const std::vector<Bytes> plain{testsupport::readFile(inputs[0]), testsupport::readFile(inputs[1])};
    const fs::path keyFile = work / "key";
    const fs::path link = work / "key.link";
    // Longer than the hasher's 64 KiB reads, so that the change comes once
    // part of it is read.
    const Bytes keyBytes = testsupport::pseudoRandomBytes(3 * 64 * 1024 + 1000, 41);
    const Bytes other = testsupport::pseudoRandomBytes(keyBytes.size(), 42);
    const struct {
        const char* name;
        bool throughLink; // chosen as `link`, which points at `keyFile`
        std::function<void()> change;
    } cases[] = {
        {"appended to", false, [&] { std::ofstream(keyFile, std::ios::binary | std::ios::app) << "more\n"; }},
        {"another file renamed over it", false,
         [&] {
             testsupport::writeFile(work / "key.new", other);
             fs::rename(work / "key.new", keyFile);
         }},
        // Only its change time tells this one.
        {"rewritten in place, its modification time put back", false,
         [&] { testsupport::rewriteKeepingTheTime(keyFile, other); }},
        // Only what the path names tells this one: the file read is as it was.
        {"its link pointed at another file", true,
         [&] {
             testsupport::writeFile(work / "key.other", other);
             fs::create_symlink(work / "key.other", work / "link.new");
             fs::rename(work / "link.new", link);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(keyFile, keyBytes);
        fs::remove(link);
        fs::create_symlink(keyFile, link);
        const fs::path chosen = c.throughLink ? link : keyFile;
        EncryptionSnapshot page = encryptionOf(inputs, kPassword);
        page.keyFileTicked = true;
        page.files.keyFile = chosen;
        page.removeInputs = true;
        RecordingView window;
        testsupport::StderrCapture diagnostics;
        // The first read lets part of it in; the change comes at the second.
        const std::optional<int> held = runChangingWhileRead(keyFile, 1, [&] { runEncryption(page, window.view()); }, c.change);
        if (!held) {
            GTEST_SKIP() << "no permission events here to hold a read";
        }
        ASSERT_GT(*held, 1) << "the run did not read the key file as often";
        EXPECT_EQ(window.events, (Events{"progress 0", "file C_MBOX_KEYFILE_CHANGED " + chosen.string()}));
        EXPECT_EQ(testsupport::listNames(work / "in"), (std::vector<std::string>{"in0.txt", "in1.txt"}));
        EXPECT_EQ(testsupport::readFile(inputs[0]), plain[0]);
        EXPECT_EQ(testsupport::readFile(inputs[1]), plain[1]);
    }
}

TEST_F(EncryptionFlowTest, GivingUpTheEntropyDialogEndsTheRunBeforeItsKey) {
    const std::vector<fs::path> inputs = makeInputs("in", 1);
    EncryptionSnapshot page = encryptionOf(inputs, kPassword);
    page.mouse = true;
    page.files.previous = {"Scrypt", "Serpent/GCM"};
    RecordingView window;
    window.entropy = std::nullopt;
    const RunNames names = runEncryption(page, window.view());
    // No status: no file was started; the passwords stay.
    EXPECT_EQ(window.events, (Events{"progress 0", "entropy"}));
    EXPECT_EQ(names.kdf, "Scrypt");
    EXPECT_EQ(testsupport::listNames(work / "in"), std::vector<std::string>{"in0.txt"});
}

// Each failed file is named by what is at fault: the input, or the output.
// None is deleted with the originals, and the run goes to its end.
TEST_F(EncryptionFlowTest, AFailedFileIsNamedByTheFileAtFault) {
    const struct {
        const char* name;
        std::function<fs::path(const fs::path& folder)> makeInput;
        const char* textKey;
        bool namesTheOutput;
    } cases[] = {
        // More than GCM takes under one nonce, refused before it is read;
        // sparse, so it costs no space.
        {"too large to encrypt (117)",
         [](const fs::path& folder) {
             const fs::path input = folder / "huge";
             testsupport::writeFile(input, "");
             fs::resize_file(input, std::uintmax_t{1} << 36);
             return input;
         },
         "C_MBOX_ENCRYPT_ERROR", false},
        {"gone since it was chosen (118)",
         [](const fs::path& folder) {
             const fs::path input = folder / "gone";
             testsupport::writeFile(input, "gone");
             fs::remove(input);
             return input;
         },
         "C_MBOX_UNABLE_OPEN_FILE", false},
        // No regular file since it was chosen: never opened, nor waited on.
        {"a FIFO without a writer (118)",
         [](const fs::path& folder) {
             const fs::path input = folder / "fifo";
             EXPECT_EQ(::mkfifo(input.c_str(), 0600), 0);
             return input;
         },
         "C_MBOX_UNABLE_OPEN_FILE", false},
        // A name the folder cannot take, found before the input is read.
        {"an output name longer than 255 bytes (120)",
         [](const fs::path& folder) {
             const fs::path input = folder / std::string(254, 'n');
             testsupport::writeFile(input, "plain");
             return input;
         },
         "C_MBOX_OUTPUT_ERROR", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir folder(work.path());
        const fs::path input = c.makeInput(folder.path());
        const std::vector<std::string> before = testsupport::listNames(folder.path());
        EncryptionSnapshot page = encryptionOf({input}, kPassword);
        page.removeInputs = true;
        RecordingView window;
        testsupport::StderrCapture diagnostics;
        runEncryption(page, window.view());
        const fs::path named = c.namesTheOutput ? outputFor(input, 0) : input;
        EXPECT_EQ(window.events, (Events{"progress 0", kStatus, std::string("file ") + c.textKey + " " + named.string(),
                                         "progress 100", "clear passwords", "clear stop"}));
        EXPECT_EQ(testsupport::listNames(folder.path()), before);
    }
}

TEST_F(EncryptionFlowTest, OnlyInputsOfSuccessfulFilesAreDeletedAndAVanishedInputIsReported) {
    const std::vector<fs::path> inputs = makeInputs("in", 3);
    EncryptionSnapshot page = encryptionOf(inputs, kPassword);
    page.removeInputs = true;
    fs::remove(inputs[1]); // gone between its choice and its turn
    RecordingView window;
    testsupport::StderrCapture diagnostics;
    runEncryption(page, window.view());
    EXPECT_EQ(window.eventsOf("file"), Events{"file C_MBOX_UNABLE_OPEN_FILE " + inputs[1].string()});
    EXPECT_EQ(window.eventsOf("progress"), (Events{"progress 0", "progress 33", "progress 66", "progress 100"}));
    EXPECT_FALSE(fs::exists(inputs[0]));
    EXPECT_FALSE(fs::exists(inputs[2]));
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_FALSE(fs::exists(outputFor(inputs[1], 1)));
    EXPECT_TRUE(fs::exists(outputFor(inputs[2], 2)));
}

TEST_F(EncryptionFlowTest, AnInputThatCannotBeDeletedIsNamedAndTheRunGoesOn) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    EncryptionSnapshot page = encryptionOf(inputs, kPassword);
    page.removeInputs = true;
    RecordingView window;
    {
        const ImmutableFile locked(inputs[0]);
        if (!locked.locked()) {
            GTEST_SKIP() << "the file system cannot make a file immutable here";
        }
        runEncryption(page, window.view());
    }
    EXPECT_EQ(window.eventsOf("file"), Events{"file C_MBOX_DELETE_ERROR " + inputs[0].string()});
    EXPECT_EQ(window.eventsOf("progress").back(), "progress 100");
    EXPECT_TRUE(fs::exists(inputs[0]));
    EXPECT_FALSE(fs::exists(inputs[1]));
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_TRUE(fs::exists(outputFor(inputs[1], 1)));
}

// Delete originals removes only the file that was encrypted, as it was read.
// Once the first input's output is in place, and before the run removes the
// input, another program saves a new version over it, adds to it, rewrites
// it, even with its modification time put back, or takes it away. What the
// path names then stays as it is, the output stays, since it holds the
// version that was read, one message names the input, and the next inputs
// are still removed.
TEST_F(EncryptionFlowTest, DeleteOriginalsKeepsAnInputThatIsNoLongerTheFileEncrypted) {
    const Bytes newer{'n', 'e', 'w', 'e', 'r', '\n'};
    const Bytes added{'+', '\n'};
    const auto withAdded = [&](Bytes bytes) {
        bytes.insert(bytes.end(), added.begin(), added.end());
        return bytes;
    };
    const auto reversed = [](const Bytes& bytes) { return Bytes(bytes.rbegin(), bytes.rend()); };
    const struct {
        const char* name;
        std::function<void(const fs::path& input)> change;
        // What the input's path holds after the run, from what was
        // encrypted; nothing for no file.
        std::function<std::optional<Bytes>(const Bytes& encrypted)> left;
    } cases[] = {
        {"a new version renamed over it",
         [&](const fs::path& input) {
             const fs::path beside = input.parent_path() / ".new";
             testsupport::writeFile(beside, newer);
             fs::rename(beside, input);
         },
         [&](const Bytes&) { return std::optional<Bytes>(newer); }},
        {"a line added to it",
         [&](const fs::path& input) { testsupport::writeFile(input, withAdded(testsupport::readFile(input))); },
         [&](const Bytes& encrypted) { return std::optional<Bytes>(withAdded(encrypted)); }},
        // Its length tells nothing of this one, only its times do.
        {"rewritten, as long as before",
         [&](const fs::path& input) { testsupport::writeFile(input, reversed(testsupport::readFile(input))); },
         [&](const Bytes& encrypted) { return std::optional<Bytes>(reversed(encrypted)); }},
        // Only its change time tells this one, which no program sets back.
        {"rewritten as long as before, its modification time put back",
         [&](const fs::path& input) {
             testsupport::rewriteKeepingTheTime(input, reversed(testsupport::readFile(input)));
         },
         [&](const Bytes& encrypted) { return std::optional<Bytes>(reversed(encrypted)); }},
        {"removed", [](const fs::path& input) { fs::remove(input); },
         [](const Bytes&) { return std::optional<Bytes>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir folder(work.path());
        const std::vector<fs::path> inputs = testsupport::writeTextFiles(folder.path(), 3);
        const Bytes first = testsupport::readFile(inputs[0]);
        // An hour back, so that a rewrite shows in the modification time
        // however coarse the file system's clock.
        fs::last_write_time(inputs[0], fs::file_time_type::clock::now() - std::chrono::hours(1));
        EncryptionSnapshot page = encryptionOf(inputs, kPassword);
        page.removeInputs = true;
        RecordingView window;
        window.actAt = "progress 33";
        window.action = [&] { c.change(inputs[0]); };
        runEncryption(page, window.view());
        EXPECT_EQ(window.events, (Events{"progress 0", kStatus, "progress 33",
                                         "file C_MBOX_INPUT_NOT_DELETED " + inputs[0].string(), kStatus,
                                         "progress 66", kStatus, "progress 100", "clear passwords", "clear stop"}));
        const std::optional<Bytes> left = c.left(first);
        EXPECT_EQ(fs::exists(inputs[0]), left.has_value());
        if (left) {
            EXPECT_EQ(testsupport::readFile(inputs[0]), *left);
        }
        EXPECT_EQ(openOutput(outputFor(inputs[0], 0)), first);
        EXPECT_FALSE(fs::exists(inputs[1]));
        EXPECT_FALSE(fs::exists(inputs[2]));
        EXPECT_TRUE(fs::exists(outputFor(inputs[2], 2)));
    }
}

// Every output of a run opens only with the key file as the run read it.
// Once the key file's path names another version, an original deleted would
// be lost for good, so Delete originals keeps it and every later one. Once
// the first of three files is encrypted, and before its input is removed,
// another program renames another file over the key file, appends to it, or
// rewrites it in place with its modification time put back; or it appends
// to it once the first input has gone, which the look before each removal,
// not only the first, must see. One message names the key file; the run
// still encrypts the later files, every input from then on stays as it was,
// and every output opens with a copy of the key file as it was read. A key
// file left as it was lets every input go.
TEST_F(EncryptionFlowTest, DeleteOriginalsKeepsEveryLaterOriginalOnceTheKeyFileIsNoLongerTheOneRead) {
    const Bytes keyBytes = testsupport::pseudoRandomBytes(3000, 43);
    const Bytes other = testsupport::pseudoRandomBytes(keyBytes.size(), 44);
    const auto append = [](const fs::path& keyFile) {
        std::ofstream(keyFile, std::ios::binary | std::ios::app) << "more\n";
    };
    const struct {
        const char* name;
        std::function<void(const fs::path& keyFile)> change; // none: left as it was
        std::size_t after; // the files encrypted before the change
    } cases[] = {
        {"left as it was", nullptr, 0},
        {"another file renamed over it",
         [&](const fs::path& keyFile) {
             const fs::path beside = keyFile.parent_path() / "key.new";
             testsupport::writeFile(beside, other);
             fs::rename(beside, keyFile);
         },
         1},
        {"appended to", append, 1},
        // Only its change time tells this one.
        {"rewritten in place, its modification time put back",
         [&](const fs::path& keyFile) { testsupport::rewriteKeepingTheTime(keyFile, other); }, 1},
        {"appended to once the first original went", append, 2},
    };
    const char* const progress[] = {"progress 33", "progress 66", "progress 100"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir folder(work.path());
        const std::vector<fs::path> inputs = testsupport::writeTextFiles(folder / "in", 3);
        std::vector<Bytes> plain;
        for (const fs::path& input : inputs) {
            plain.push_back(testsupport::readFile(input));
        }
        const fs::path keyFile = folder / "key";
        testsupport::writeFile(keyFile, keyBytes);
        EncryptionSnapshot page = encryptionOf(inputs, kPassword);
        page.keyFileTicked = true;
        page.files.keyFile = keyFile;
        page.removeInputs = true;
        RecordingView window;
        if (c.change) {
            window.actAt = progress[c.after - 1];
            window.action = [&] { c.change(keyFile); };
        }
        runEncryption(page, window.view());
        Events expected = {"progress 0"};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            expected.insert(expected.end(), {kKeyFileStatus, progress[i]});
            if (c.change && i + 1 == c.after) {
                expected.push_back("file C_MBOX_KEYFILE_ORIGINALS_KEPT " + keyFile.string());
            }
        }
        expected.insert(expected.end(), {"clear passwords", "clear stop"});
        EXPECT_EQ(window.events, expected);
        std::vector<fs::path> outputs;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(inputs[i].filename().string());
            EXPECT_EQ(fs::exists(inputs[i]), c.change && i + 1 >= c.after);
            if (fs::exists(inputs[i])) {
                EXPECT_EQ(testsupport::readFile(inputs[i]), plain[i]);
            }
            outputs.push_back(outputFor(inputs[i], static_cast<int>(i)));
        }

        const fs::path asRead = folder / "key as read";
        testsupport::writeFile(asRead, keyBytes);
        DecryptionSnapshot decryption = decryptionOf(outputs, kPassword);
        decryption.strengthSpan = 0;
        decryption.keyFileTicked = true;
        decryption.files.keyFile = asRead;
        decryption.files.previous = {"", "AES-256/GCM"};
        RecordingView opening;
        runDecryption(decryption, opening.view());
        EXPECT_EQ(opening.eventsOf("file"), Events{});
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(testsupport::readFile(outputFor(outputs[i], static_cast<int>(i))), plain[i]) << outputs[i];
        }
    }
}

// An input that changes while it is read has no faithful output: the file
// fails with a message naming it, its output is discarded, it is kept with
// Delete originals, and the run goes on and deletes the next input.
TEST_F(EncryptionFlowTest, AnInputThatChangesWhileItIsReadFailsAndIsKept) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const Bytes second = testsupport::readFile(inputs[1]);
    EncryptionSnapshot page = encryptionOf(inputs, kPassword);
    page.removeInputs = true;
    // Compressed, the plaintext is not judged first: the first read held is
    // the encryption's own.
    page.compress = true;
    const std::string status = "status Argon2id low AES-256/GCM header no compress yes keyfile no";
    RecordingView window;
    {
        testsupport::StderrCapture diagnostics;
        // Made before the gate, so that it goes after it: a failure here
        // lets the held read go before the run is waited for.
        std::future<void> run;
        testsupport::FileGate gate(inputs[0], testsupport::FileGate::Hold::Reads);
        if (!gate.held()) {
            GTEST_SKIP() << "no permission events here to hold a read";
        }
        run = std::async(std::launch::async, [&] { runEncryption(page, window.view()); });
        const bool reading = gate.waitForHold(30);
        if (reading) {
            std::ofstream(inputs[0], std::ios::binary | std::ios::app) << "written while it was read\n";
        }
        gate.release();
        run.get();
        ASSERT_TRUE(reading) << "the run never read its first input";
    }
    EXPECT_EQ(window.events,
              (Events{"progress 0", status, "file C_MBOX_INPUT_CHANGED " + inputs[0].string(), "progress 50", status,
                      "progress 100", "clear passwords", "clear stop"}));
    EXPECT_TRUE(fs::exists(inputs[0]));
    EXPECT_FALSE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_FALSE(fs::exists(inputs[1]));
    EXPECT_EQ(openOutput(outputFor(inputs[1], 1), true), second);
}

TEST_F(EncryptionFlowTest, AnExistingOutputIsOverwrittenOnYesAndEndsTheRunOnNo) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const fs::path first = outputFor(inputs[0], 0);
    const fs::path second = outputFor(inputs[1], 1);
    testsupport::writeFile(first, "older");
    const std::string askFirst = "ask C_MBOX_ENCRYPT_FILE_EXIST " + first.string();

    RecordingView window;
    window.overwriteAnswers = {true};
    runEncryption(encryptionOf(inputs, kPassword), window.view());
    EXPECT_EQ(window.events, (Events{"progress 0", askFirst, kStatus, "progress 50", kStatus, "progress 100",
                                     "clear passwords", "clear stop"}));
    EXPECT_EQ(openOutput(first), testsupport::readFile(inputs[0]));

    // Now the second output exists too: No there ends the run, after the
    // first file was written again, and leaves the password fields.
    const Bytes secondBefore = testsupport::readFile(second);
    RecordingView again;
    again.overwriteAnswers = {true, false};
    runEncryption(encryptionOf(inputs, kPassword), again.view());
    EXPECT_EQ(again.events, (Events{"progress 0", askFirst, kStatus, "progress 50",
                                    "ask C_MBOX_ENCRYPT_FILE_EXIST " + second.string()}));
    EXPECT_EQ(testsupport::readFile(second), secondBefore);
    EXPECT_EQ(openOutput(first), testsupport::readFile(inputs[0]));
}

// A file that another program puts at an output's place while the run works
// on that file is kept, and so is the input, Delete originals or not: the
// file fails with a message naming the output, and the run goes on. Only a
// Yes for the file that was there lets an output replace it.
TEST_F(EncryptionFlowTest, AFileThatAppearsAtAnOutputsPlaceIsKeptAndSoIsItsInput) {
    const std::vector<fs::path> inputs = makeInputs("in", 2);
    const std::vector<Bytes> plain{testsupport::readFile(inputs[0]), testsupport::readFile(inputs[1])};
    const fs::path first = outputFor(inputs[0], 0);
    const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
    EncryptionSnapshot page = encryptionOf(inputs, kPassword);
    page.removeInputs = true;
    page.compress = true;
    RecordingView window;
    // The first file's status shows as its work begins.
    window.actAt = "status Argon2id low AES-256/GCM header no compress yes keyfile no";
    window.action = [&] { testsupport::writeFile(first, theirs); };
    runEncryption(page, window.view());
    EXPECT_EQ(window.events, (Events{"progress 0", window.actAt, "file C_MBOX_OUTPUT_APPEARED " + first.string(),
                                     "progress 50", window.actAt, "progress 100", "clear passwords", "clear stop"}));
    EXPECT_EQ(testsupport::readFile(first), theirs);
    EXPECT_EQ(testsupport::readFile(inputs[0]), plain[0]);
    EXPECT_FALSE(fs::exists(inputs[1]));
    EXPECT_EQ(openOutput(outputFor(inputs[1], 1), true), plain[1]);
    EXPECT_EQ(testsupport::listNames(work / "in"), (std::vector<std::string>{"1_" + inputs[0].filename().string(),
                                                                             "2_" + inputs[1].filename().string(),
                                                                             inputs[0].filename().string()}));
}

// Without the header and without Compress, a plaintext that is itself one
// zlib stream is compressed all the same: stored as it is, the search would
// give it back inflated, and with Delete originals the original would be
// gone. The status shows compression as that file gets it.
TEST_F(EncryptionFlowTest, AZlibStreamIsCompressedAllTheSameAndItsStatusSaysSo) {
    const fs::path folder = work / "in";
    fs::create_directory(folder);
    const fs::path object = folder / "object.zz";
    const fs::path notes = folder / "notes.txt";
    const Bytes objectBytes = testsupport::zlibStreamOf(testsupport::textLikeBytes(50000, 3));
    const Bytes notesBytes = testsupport::textLikeBytes(5000, 4);
    testsupport::writeFile(object, objectBytes);
    testsupport::writeFile(notes, notesBytes);
    EncryptionSnapshot page = encryptionOf({object, notes}, kPassword);
    page.removeInputs = true;
    RecordingView window;
    runEncryption(page, window.view());
    EXPECT_EQ(window.events,
              (Events{"progress 0", "status Argon2id low AES-256/GCM header no compress yes keyfile no", "progress 50",
                      kStatus, "progress 100", "clear passwords", "clear stop"}));
    EXPECT_EQ(testsupport::listNames(folder), (std::vector<std::string>{"1_object.zz", "2_notes.txt"}));
    EXPECT_EQ(openOutput(outputFor(object, 0), true), objectBytes);
    EXPECT_EQ(openOutput(outputFor(notes, 1)), notesBytes);
}

TEST_F(EncryptionFlowTest, StopLetsTheFileInProgressFinishAndEndsTheRunBeforeTheNext) {
    const std::vector<fs::path> inputs = makeInputs("in", 3);
    fs::remove(inputs[1]);
    const std::string secondFails = "file C_MBOX_UNABLE_OPEN_FILE " + inputs[1].string();
    const Bytes older{'o', 'l', 'd', 'e', 'r'};
    testsupport::writeFile(outputFor(inputs[2], 2), older);
    RecordingView window;
    // Stop while the second file's message is shown: the third file's
    // question is never asked.
    window.stopAt = secondFails;
    testsupport::StderrCapture diagnostics;
    runEncryption(encryptionOf(inputs, kPassword), window.view());
    EXPECT_EQ(window.events, (Events{"progress 0", kStatus, "progress 33", kStatus, secondFails, "progress 66",
                                     "clear passwords", "clear stop"}));
    EXPECT_TRUE(fs::exists(outputFor(inputs[0], 0)));
    EXPECT_EQ(testsupport::readFile(outputFor(inputs[2], 2)), older);

    // The request was cleared: the next run goes on to the third file.
    window.stopAt.clear();
    window.events.clear();
    window.overwriteAnswers = {true, true};
    runEncryption(encryptionOf(inputs, kPassword), window.view());
    EXPECT_EQ(window.eventsOf("file"), Events{secondFails});
    EXPECT_EQ(openOutput(outputFor(inputs[2], 2)), testsupport::readFile(inputs[2]));
}

// An output that would replace the key file or another input of the run
// fails its own file, without a question, and the run goes on.
TEST_F(EncryptionFlowTest, AnOutputNeverReplacesTheKeyFileOrAnotherInput) {
    const fs::path folder = work / "in";
    fs::create_directory(folder);
    // Listed first, "2_x" comes before "x", whose output would be "2_x".
    const fs::path other = folder / "2_x";
    const fs::path x = folder / "x";
    testsupport::writeFile(other, "the user's own 2_x");
    testsupport::writeFile(x, "x");
    const Bytes otherBytes = testsupport::readFile(other);
    {
        RecordingView window;
        runEncryption(encryptionOf({other, x}, kPassword), window.view());
        EXPECT_EQ(window.events, (Events{"progress 0", kStatus, "progress 50",
                                         "file C_MBOX_OUTPUT_PROTECTED " + other.string(), "progress 100",
                                         "clear passwords", "clear stop"}));
        EXPECT_EQ(testsupport::readFile(other), otherBytes);
        EXPECT_EQ(openOutput(folder / "1_2_x"), otherBytes);
    }

    // Deleted with the originals, an input is no longer the run's to keep:
    // the next output may take its name.
    {
        fs::remove(folder / "1_2_x");
        EncryptionSnapshot page = encryptionOf({other, x}, kPassword);
        page.removeInputs = true;
        RecordingView window;
        runEncryption(page, window.view());
        EXPECT_EQ(window.eventsOf("file"), Events{});
        EXPECT_EQ(openOutput(folder / "1_2_x"), otherBytes);
        EXPECT_EQ(openOutput(other), Bytes({'x'}));
    }

    // The key file, not chosen as an input, where the output of "a" goes.
    const fs::path a = folder / "a";
    const fs::path keyFile = folder / "1_a";
    testsupport::writeFile(a, "a");
    testsupport::writeFile(keyFile, "key");
    EncryptionSnapshot page = encryptionOf({a}, kPassword);
    page.keyFileTicked = true;
    page.files.keyFile = keyFile;
    RecordingView window;
    runEncryption(page, window.view());
    EXPECT_EQ(window.events, (Events{"progress 0", "file C_MBOX_OUTPUT_PROTECTED " + keyFile.string(), "progress 100",
                                     "clear passwords", "clear stop"}));
    EXPECT_EQ(testsupport::readFile(keyFile), Bytes({'k', 'e', 'y'}));
}

} // namespace
