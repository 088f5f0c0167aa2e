// The decryption flow's decisions, seen through a recording view: its checks,
// the search for a file without the header, which file each failure names,
// overwriting, Stop, and the files a run must never write over.

#include "tests/runs/FlowTestSupport.h"
#include "tests/support/EncryptedFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>

using namespace runtest;
using testsupport::Bytes;
using testsupport::Recipe;
namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace {

const std::string kPassword = "open sesame";
// The status of a file that the maker made with its defaults.
const std::string kHeaderStatus = "status Argon2id low AES-256/GCM header yes compress no keyfile no";
// The first attempt of a search, after a file with the header named
// AES-256/GCM or the window kept it.
const std::string kSearchStatus = "status Argon2id low AES-256/GCM header no compress no keyfile no";

class DecryptionFlowTest : public FlowTest {
protected:
    void SetUp() override { fs::create_directory(work / "in"); }

    // Encrypts `plain` with the engine into in/`name`.
    fs::path makeFile(const std::string& name, const Bytes& plain, const Recipe& recipe = {}) {
        return maker.make(work / "in" / name, plain, recipe);
    }

    static Bytes plaintext(std::uint32_t seed) { return testsupport::textLikeBytes(6000, seed); }

    testsupport::EncryptedFileMaker maker{kPassword};
};

TEST_F(DecryptionFlowTest, ChecksNameTheMissingFilesFirstThenTheMissingPassword) {
    const fs::path input = makeFile("a", plaintext(1));
    const struct {
        const char* name;
        std::vector<fs::path> inputs;
        std::string password;
        const char* expected;
    } cases[] = {
        {"no file, no password", {}, "", "check C_MBOX_DECRYPT_FILE_SELECTED C_MBOX_FILE"},
        {"no file", {}, kPassword, "check C_MBOX_DECRYPT_FILE_SELECTED C_MBOX_FILE"},
        {"no password", {input}, "", "check C_MBOX_DECRYPT_PASS_ERROR C_MBOX_PASSWORD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecryptionSnapshot page = decryptionOf(c.inputs, c.password);
        page.files.previous = {"Scrypt", "Twofish/GCM"};
        RecordingView window;
        const RunNames names = runDecryption(page, window.view());
        EXPECT_EQ(window.events, Events{c.expected});
        EXPECT_EQ(names.kdf, "Scrypt");
        EXPECT_EQ(names.cipher, "Twofish/GCM");
        EXPECT_FALSE(fs::exists(outputFor(input, 0)));
    }
}

// Weakest first, Argon2id before Scrypt, and nothing after the key that
// verified: the higher strengths on the slider are never reached here.
TEST_F(DecryptionFlowTest, ASearchTriesArgon2idBeforeScryptAndStopsAtTheKeyThatVerified) {
    // Nothing in such a file names its cipher: the status keeps the one named before.
    const std::string argon2 = "status Argon2id low Serpent/GCM header no compress no keyfile no";
    const std::string scrypt = "status Scrypt low Serpent/GCM header no compress no keyfile no";
    const struct {
        std::string kdf;
        bool compress;
        Events statuses;
    } cases[] = {
        {"Argon2id", false, {argon2}},
        {"Argon2id", true, {argon2}},
        {"Scrypt", false, {argon2, scrypt}},
        {"Scrypt", true, {argon2, scrypt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kdf + (c.compress ? " compressed" : ""));
        const fs::path input =
            makeFile("a", plaintext(3), {.kdf = c.kdf, .cipher = 2, .header = false, .compress = c.compress});
        DecryptionSnapshot page = decryptionOf({input}, kPassword);
        page.files.previous = {"Argon2id", "Serpent/GCM"};
        RecordingView window;
        const RunNames names = runDecryption(page, window.view());
        Events expected = c.statuses;
        expected.insert(expected.end(), {"progress 100", "clear stop", "clear passwords"});
        EXPECT_EQ(window.events, expected);
        EXPECT_EQ(testsupport::readFile(outputFor(input, 0)), plaintext(3));
        EXPECT_EQ(names.kdf, c.kdf);
        EXPECT_EQ(names.cipher, "Serpent/GCM");
        fs::remove(outputFor(input, 0));
    }
}

TEST_F(DecryptionFlowTest, EveryFailedFileIsNamedAndTheRunGoesOnWithTheNext) {
    // Among good files: a file cut short inside its data (121), headers
    // whose cipher, key derivation or strength lies outside its list, a file
    // shorter than its prefix, one that went away after it was chosen, a
    // FIFO without a writer put in a file's place, which is never waited on,
    // one that a FIFO takes the place of while it is searched for, and wrong
    // passwords with and without the header. A file that cannot be opened is
    // named as such, never as a wrong password.
    const fs::path good1 = makeFile("a", plaintext(1));
    const fs::path cut = makeFile("b", plaintext(2));
    fs::resize_file(cut, 181 + 5);
    std::vector<fs::path> badHeaders;
    for (const auto& [at, value] : {std::pair{1, 9}, {2, 2}, {3, 3}}) {
        badHeaders.push_back(makeFile(std::string{'c', static_cast<char>('0' + at)}, plaintext(3)));
        Bytes bytes = testsupport::readFile(badHeaders.back());
        bytes[at] = static_cast<std::uint8_t>(value);
        testsupport::writeFile(badHeaders.back(), bytes);
    }
    const fs::path tooShort = work / "in" / "d";
    testsupport::writeFile(tooShort, testsupport::pseudoRandomBytes(50));
    const fs::path vanished = makeFile("e", plaintext(5));
    const fs::path fifo = work / "in" / "e2";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path wrongWithHeader = makeFile("f", plaintext(6), {.password = "something else"});
    const fs::path replacedWhileSearched = makeFile("f2", plaintext(9), {.header = false});
    const fs::path wrongWithout = makeFile("g", plaintext(7), {.header = false, .password = "something else"});
    const fs::path good2 = makeFile("h", plaintext(8));

    const char* const wrong = "C_MBOX_DECRYPT_ERROR";
    const char* const unopened = "C_MBOX_UNABLE_OPEN_FILE";
    const std::vector<std::pair<fs::path, const char*>> failing = {
        {cut, wrong},           {badHeaders[0], wrong},         {badHeaders[1], wrong},
        {badHeaders[2], wrong}, {tooShort, wrong},              {vanished, unopened},
        {fifo, unopened},       {wrongWithHeader, wrong},       {replacedWhileSearched, unopened},
        {wrongWithout, wrong},
    };
    std::vector<fs::path> inputs = {good1};
    for (const auto& [input, textKey] : failing) {
        inputs.push_back(input);
    }
    inputs.push_back(good2);
    fs::remove(vanished);
    DecryptionSnapshot page = decryptionOf(inputs, kPassword);
    // Low strength only: a file that no key opens costs two derivations.
    page.strengthSpan = 0;
    RecordingView window;
    // The first attempt of the first search; the file with the header
    // before it named the cipher.
    const std::string searching = "status Argon2id low AES-256/GCM header no compress no keyfile no";
    window.actAt = searching;
    window.action = [&] {
        fs::remove(replacedWhileSearched);
        ASSERT_EQ(::mkfifo(replacedWhileSearched.c_str(), 0600), 0);
    };
    testsupport::StderrCapture diagnostics;
    runDecryption(page, window.view());

    Events named;
    for (const auto& [input, textKey] : failing) {
        named.push_back(std::string("file ") + textKey + " " + input.string());
    }
    EXPECT_EQ(window.eventsOf("file"), named);
    // The file that could no longer be opened ended its search at once: one
    // attempt for it, then the two of the wrong password. Each attempt
    // beyond would have derived another key, every one of the search's six
    // where the slider reaches high.
    const Events statuses = window.eventsOf("status");
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const std::string& status) { return status.find(" header no ") != std::string::npos; }),
              3);
    EXPECT_EQ(testsupport::readFile(outputFor(good1, 0)), plaintext(1));
    EXPECT_EQ(testsupport::readFile(outputFor(good2, static_cast<int>(inputs.size()) - 1)), plaintext(8));
    for (size_t i = 0; i < failing.size(); ++i) {
        EXPECT_FALSE(fs::exists(outputFor(failing[i].first, static_cast<int>(i) + 1))) << failing[i].first;
    }
    // Every file steps the gauge, and the run ends as a whole run does.
    EXPECT_EQ(window.eventsOf("progress").size(), inputs.size());
    EXPECT_EQ(Events(window.events.end() - 3, window.events.end()),
              (Events{"progress 100", "clear stop", "clear passwords"}));
}

// A file whose reads fail, as on a medium with a bad sector, tells nothing
// of the key: it is named as unreadable after its one attempt, with one key
// derived for it, rather than blamed on the password after every attempt of
// a search; and the run goes on with the next file, of a salt of its own.
// The reads fail once the file's status shows, which comes after its prefix
// is read and its key derived: only the data region is unreadable; or they
// fail from the first, when no key is derived for it at all.
TEST_F(DecryptionFlowTest, AFileWhoseReadsFailIsNamedAsUnreadableAfterOneAttempt) {
    const struct {
        const char* name;
        bool header;
        bool prefixReads;
        std::string status;
    } cases[] = {
        {"with the header, its data unreadable", true, true, kHeaderStatus},
        {"searched, its data unreadable", false, true, kSearchStatus},
        {"unreadable from its first read", true, false, kHeaderStatus},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::to_string(caseNumber++) + "-";
        const fs::path failing = makeFile(prefix + "a", plaintext(1), {.header = c.header});
        testsupport::EncryptedFileMaker anotherRun(kPassword);
        const fs::path next = anotherRun.make(work / "in" / (prefix + "b"), plaintext(2), {.header = c.header});
        DecryptionSnapshot page = decryptionOf({failing, next}, kPassword);
        // Low strength only: a search that went on would derive a second key.
        page.strengthSpan = 0;
        page.files.previous = {"", "AES-256/GCM"};
        RecordingView window;
        std::atomic<bool> decrypting{false};
        window.actAt = c.status;
        window.action = [&] { decrypting = true; };
        Events derived;
        const RunKeyDerivation counted = [&](KeyManager& keys, const std::string& password,
                                             const std::string& kdfName, const fs::path& keyFile) {
            derived.push_back(kdfName + " " + std::to_string(keys.kdf.strength));
            return deriveRunKey(keys, password, kdfName, keyFile);
        };
        testsupport::StderrCapture diagnostics;
        const std::optional<int> held = runWithReadsHeld(
            failing, [&] { runDecryption(page, window.view(), counted); },
            [&](int) { return c.prefixReads && !decrypting.load(); });
        if (!held) {
            GTEST_SKIP() << "no permission events here to hold a read";
        }
        Events expected;
        if (c.prefixReads) {
            expected.push_back(c.status);
        }
        expected.insert(expected.end(), {"file C_MBOX_READ_ERROR " + failing.string(), "progress 50", c.status,
                                         "progress 100", "clear stop", "clear passwords"});
        EXPECT_EQ(window.events, expected);
        EXPECT_EQ(derived, Events(c.prefixReads ? 2 : 1, "Argon2id 0"));
        EXPECT_FALSE(fs::exists(outputFor(failing, 0)));
        EXPECT_EQ(testsupport::readFile(outputFor(next, 1)), plaintext(2));
        fs::remove(outputFor(next, 1));
    }
}

// A user who typed the right password must not be told it was wrong when
// only the output could not be written; and no further key is derived once
// one verified, though the slider reaches high.
TEST_F(DecryptionFlowTest, AnOutputThatCannotBeWrittenIsNoWrongPassword) {
    const std::string longName(254, 'n'); // its output's name would be 256 bytes long
    const struct {
        bool header;
        std::string status;
    } cases[] = {
        {true, kHeaderStatus},
        {false, "status Argon2id low AES-256/GCM header no compress no keyfile no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header ? "with the header" : "without the header");
        const fs::path input = work / "in" / longName;
        fs::rename(makeFile("short", plaintext(1), {.header = c.header}), input);
        DecryptionSnapshot page = decryptionOf({input}, kPassword);
        page.files.previous = {"", "AES-256/GCM"};
        RecordingView window;
        testsupport::StderrCapture quiet;
        runDecryption(page, window.view());
        EXPECT_EQ(window.events, (Events{c.status, "file C_MBOX_OUTPUT_ERROR " + outputFor(input, 0).string(),
                                         "progress 100", "clear stop", "clear passwords"}));
        EXPECT_EQ(testsupport::listNames(work / "in"), std::vector<std::string>{longName});
        fs::remove(input);
    }
}

// Without a key no file can be tried: the run ends with the key's message,
// before any status, and leaves the password field.
TEST_F(DecryptionFlowTest, AFailedKeyDerivationEndsTheRun) {
    const struct {
        const char* name;
        std::function<fs::path()> makeInput;
        std::function<void(DecryptionSnapshot&)> change;
    } cases[] = {
        {"a header asking for a key file when none is chosen",
         [&] {
             const fs::path input = makeFile("a", plaintext(1));
             Bytes bytes = testsupport::readFile(input);
             bytes[5] = 1; // made with a key file
             testsupport::writeFile(input, bytes);
             return input;
         },
         [](DecryptionSnapshot&) {}},
        {"a search with a key file that went away",
         [&] { return makeFile("a", plaintext(1), {.header = false}); },
         [&](DecryptionSnapshot& page) {
             page.keyFileTicked = true;
             page.files.keyFile = work / "gone";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = c.makeInput();
        const fs::path next = makeFile("b", plaintext(2));
        DecryptionSnapshot page = decryptionOf({input, next}, kPassword);
        c.change(page);
        RecordingView window;
        testsupport::StderrCapture diagnostics;
        runDecryption(page, window.view());
        EXPECT_EQ(window.events, Events{"check C_MBOX_DECRYPT_ERROR C_MBOX_DECRYPT"});
        EXPECT_FALSE(fs::exists(outputFor(input, 0)));
        EXPECT_FALSE(fs::exists(outputFor(next, 1)));
    }
}

// A key file that changes while the run takes its digest, as one still
// being downloaded or saved anew does, gives the salt of no version of it.
// Once part of it is read, another program appends to it, renames another
// file over it, or rewrites it in place with its modification time put
// back. No key is derived: the run ends with one message naming the key
// file, before any file is decrypted, and blames no password.
TEST_F(DecryptionFlowTest, AKeyFileThatChangesWhileItIsReadEndsTheRunNamingIt) {
    const fs::path keyFile = work / "key";
    // Longer than the hasher's 64 KiB reads, so that the change comes once
    // part of it is read.
    const Bytes keyBytes = testsupport::pseudoRandomBytes(3 * 64 * 1024 + 1000, 45);
    const Bytes other = testsupport::pseudoRandomBytes(keyBytes.size(), 46);
    const struct {
        const char* name;
        bool header;
        std::function<void()> change;
    } cases[] = {
        {"with the header, appended to", true,
         [&] { std::ofstream(keyFile, std::ios::binary | std::ios::app) << "more\n"; }},
        {"searched, another file renamed over it", false,
         [&] {
             testsupport::writeFile(work / "key.new", other);
             fs::rename(work / "key.new", keyFile);
         }},
        // Only its change time tells this one.
        {"with the header, rewritten in place, its modification time put back", true,
         [&] { testsupport::rewriteKeepingTheTime(keyFile, other); }},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::to_string(caseNumber++) + "-";
        testsupport::writeFile(keyFile, keyBytes);
        const fs::path input = makeFile(prefix + "a", plaintext(1), {.header = c.header, .keyFile = keyFile});
        const fs::path next = makeFile(prefix + "b", plaintext(2));
        DecryptionSnapshot page = decryptionOf({input, next}, kPassword);
        page.strengthSpan = 0;
        page.files.previous = {"", "AES-256/GCM"};
        page.keyFileTicked = true;
        page.files.keyFile = keyFile;
        RecordingView window;
        testsupport::StderrCapture diagnostics;
        // The first read lets part of it in; the change comes at the second.
        const std::optional<int> held = runChangingWhileRead(keyFile, 1, [&] { runDecryption(page, window.view()); }, c.change);
        if (!held) {
            GTEST_SKIP() << "no permission events here to hold a read";
        }
        ASSERT_GT(*held, 1) << "the run did not read the key file as often";
        EXPECT_EQ(window.events, Events{"file C_MBOX_KEYFILE_CHANGED " + keyFile.string()});
        EXPECT_FALSE(fs::exists(outputFor(input, 0)));
        EXPECT_FALSE(fs::exists(outputFor(next, 1)));
    }
}

TEST_F(DecryptionFlowTest, NoToTheOverwriteQuestionSkipsThatFileOnly) {
    const fs::path first = makeFile("a", plaintext(1));
    const fs::path second = makeFile("b", plaintext(2));
    testsupport::writeFile(outputFor(first, 0), "keep me");
    RecordingView window;
    window.overwriteAnswers = {false};
    runDecryption(decryptionOf({first, second}, kPassword), window.view());
    // No path follows the question; the skipped file steps no gauge.
    EXPECT_EQ(window.events, (Events{"ask C_MBOX_DECRYPT_FILE_EXIST", kHeaderStatus, "progress 100", "clear stop",
                                     "clear passwords"}));
    EXPECT_EQ(testsupport::readFile(outputFor(first, 0)), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(testsupport::readFile(outputFor(second, 1)), plaintext(2));
}

// A file that another program puts at an output's place while its file is
// decrypted or searched for is kept: the file fails with a message naming
// the output, no further key is tried for it, and the run goes on.
TEST_F(DecryptionFlowTest, AFileThatAppearsAtAnOutputsPlaceIsKept) {
    const struct {
        const char* name;
        bool header;
        std::string status;
    } cases[] = {
        {"with the header", true, kHeaderStatus},
        {"searched for", false, "status Argon2id low AES-256/GCM header no compress no keyfile no"},
    };
    const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path first = makeFile("a", plaintext(1), {.header = c.header});
        const fs::path second = makeFile("b", plaintext(2), {.header = c.header});
        DecryptionSnapshot page = decryptionOf({first, second}, kPassword);
        page.files.previous = {"", "AES-256/GCM"};
        RecordingView window;
        window.actAt = c.status;
        window.action = [&] { testsupport::writeFile(outputFor(first, 0), theirs); };
        runDecryption(page, window.view());
        EXPECT_EQ(window.events,
                  (Events{c.status, "file C_MBOX_OUTPUT_APPEARED " + outputFor(first, 0).string(), "progress 50",
                          c.status, "progress 100", "clear stop", "clear passwords"}));
        EXPECT_EQ(testsupport::readFile(outputFor(first, 0)), theirs);
        EXPECT_EQ(testsupport::readFile(outputFor(second, 1)), plaintext(2));
        EXPECT_EQ(testsupport::listNames(work / "in"), (std::vector<std::string>{"1_a", "2_b", "a", "b"}));
        for (const fs::path& file : {first, second, outputFor(first, 0), outputFor(second, 1)}) {
            fs::remove(file);
        }
    }
}

TEST_F(DecryptionFlowTest, StopLetsTheFileInProgressFinishAndEndsTheRunBeforeTheNext) {
    const fs::path first = makeFile("a", plaintext(1));
    const fs::path second = makeFile("b", plaintext(2), {.password = "another"});
    const fs::path third = makeFile("c", plaintext(3));
    const std::string secondFails = "file C_MBOX_DECRYPT_ERROR " + second.string();
    const Bytes older{'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    testsupport::writeFile(outputFor(third, 2), older);
    RecordingView window;
    // Stop while the second file's message is shown: the third file's
    // question is never asked.
    window.stopAt = secondFails;
    runDecryption(decryptionOf({first, second, third}, kPassword), window.view());
    EXPECT_EQ(window.events, (Events{kHeaderStatus, "progress 33", kHeaderStatus, secondFails, "progress 66",
                                     "clear stop", "clear passwords"}));
    EXPECT_TRUE(fs::exists(outputFor(first, 0)));
    EXPECT_EQ(testsupport::readFile(outputFor(third, 2)), older);

    // The request was cleared: the next run goes on to the third file.
    window.stopAt.clear();
    window.events.clear();
    window.overwriteAnswers = {false, true};
    runDecryption(decryptionOf({first, second, third}, kPassword), window.view());
    EXPECT_EQ(window.eventsOf("file"), Events{secondFails});
    EXPECT_EQ(testsupport::readFile(outputFor(third, 2)), plaintext(3));
}

// Decrypting "2_a" and "a" together (listed in that order) would write the
// second output over the first input; nor may an output replace the key
// file. Such a file fails on its own, without a question.
TEST_F(DecryptionFlowTest, AnOutputNeverReplacesAnotherInputOrTheKeyFile) {
    const fs::path other = makeFile("2_a", plaintext(1));
    const fs::path a = makeFile("a", plaintext(2));
    const Bytes otherBytes = testsupport::readFile(other);
    {
        RecordingView window;
        runDecryption(decryptionOf({other, a}, kPassword), window.view());
        EXPECT_EQ(window.events, (Events{kHeaderStatus, "progress 50", "file C_MBOX_OUTPUT_PROTECTED " + other.string(),
                                         "progress 100", "clear stop", "clear passwords"}));
        EXPECT_EQ(testsupport::readFile(other), otherBytes);
        EXPECT_EQ(testsupport::readFile(outputFor(other, 0)), plaintext(1));
    }

    const fs::path keyFile = outputFor(a, 0);
    testsupport::writeFile(keyFile, "key");
    DecryptionSnapshot page = decryptionOf({a}, kPassword);
    page.keyFileTicked = true;
    page.files.keyFile = keyFile;
    RecordingView window;
    runDecryption(page, window.view());
    EXPECT_EQ(window.events, (Events{"file C_MBOX_OUTPUT_PROTECTED " + keyFile.string(), "progress 100", "clear stop",
                                     "clear passwords"}));
    EXPECT_EQ(testsupport::readFile(keyFile), Bytes({'k', 'e', 'y'}));
}

// Strengths 1 and 2: up to 2 GiB and tens of seconds for each key.
TEST_F(DecryptionFlowTest, SlowSearchTriesEveryStrengthAndKeyDerivationInTurn) {
    const fs::path found = makeFile("a", plaintext(1), {.kdf = "Scrypt", .strength = 2, .cipher = 1, .header = false});
    const fs::path wrong = makeFile("b", plaintext(2), {.header = false, .password = "not this"});
    DecryptionSnapshot page = decryptionOf({found, wrong}, kPassword);
    page.files.previous = {"", "AES-256/GCM"};
    RecordingView window;
    runDecryption(page, window.view());
    Events statuses;
    for (const char* strength : {"low", "medium", "high"}) {
        for (const char* kdf : {"Argon2id", "Scrypt"}) {
            statuses.push_back(std::string("status ") + kdf + " " + strength +
                               " AES-256/GCM header no compress no keyfile no");
        }
    }
    // The file made at high strength with Scrypt is found at the last of
    // the six keys; the one no key opens is tried with all six.
    Events expected = statuses;
    expected.push_back("progress 50");
    expected.insert(expected.end(), statuses.begin(), statuses.end());
    expected.insert(expected.end(),
                    {"file C_MBOX_DECRYPT_ERROR " + wrong.string(), "progress 100", "clear stop", "clear passwords"});
    EXPECT_EQ(window.events, expected);
    EXPECT_EQ(testsupport::readFile(outputFor(found, 0)), plaintext(1));
    EXPECT_FALSE(fs::exists(outputFor(wrong, 1)));
}

// A file made with a key file opens only with that key file: with the
// header, whose key-file byte asks for it, and without, searched with Key
// file ticked. Another key file, or none, is a wrong key; the run names the
// file and goes on with the next, whose own salt the key file's digest
// must not replace. A header that asks for a key file when none is chosen
// leaves no key to try: the run ends there.
TEST_F(DecryptionFlowTest, AFileMadeWithAKeyFileOpensOnlyWithThatKeyFile) {
    const fs::path rightKey = work / "right.key";
    const fs::path wrongKey = work / "wrong.key";
    testsupport::writeFile(rightKey, testsupport::pseudoRandomBytes(3000, 21));
    testsupport::writeFile(wrongKey, testsupport::pseudoRandomBytes(3000, 22));
    const fs::path next = makeFile("next", plaintext(2));
    const std::string withHeader = "status Argon2id low AES-256/GCM header yes compress no keyfile yes";
    // A search knows none of the file's settings, the key file's use included.
    const std::string searchArgon2 = "status Argon2id low AES-256/GCM header no compress no keyfile no";
    const std::string searchScrypt = "status Scrypt low AES-256/GCM header no compress no keyfile no";
    enum class Key { right, wrong, none };
    const struct {
        const char* name;
        bool header;
        Key key;
        Events before; // the events of the key-file file
        bool opens;
        bool runGoesOn;
    } cases[] = {
        {"header, the right key file", true, Key::right, {withHeader}, true, true},
        {"header, another key file", true, Key::wrong, {withHeader}, false, true},
        {"header, no key file", true, Key::none, {"check C_MBOX_DECRYPT_ERROR C_MBOX_DECRYPT"}, false, false},
        {"search, the right key file", false, Key::right, {searchArgon2}, true, true},
        {"search, another key file", false, Key::wrong, {searchArgon2, searchScrypt}, false, true},
        {"search, Key file unticked", false, Key::none, {searchArgon2, searchScrypt}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = makeFile("a", plaintext(1), {.header = c.header, .keyFile = rightKey});
        DecryptionSnapshot page = decryptionOf({input, next}, kPassword);
        // Low strength only: a file that no key opens costs two derivations.
        page.strengthSpan = 0;
        page.files.previous = {"", "AES-256/GCM"};
        if (c.key != Key::none) {
            page.keyFileTicked = true;
            page.files.keyFile = c.key == Key::right ? rightKey : wrongKey;
        }
        RecordingView window;
        testsupport::StderrCapture diagnostics;
        runDecryption(page, window.view());

        Events expected = c.before;
        if (c.runGoesOn) {
            if (!c.opens) {
                expected.push_back("file C_MBOX_DECRYPT_ERROR " + input.string());
            }
            expected.insert(expected.end(),
                            {"progress 50", kHeaderStatus, "progress 100", "clear stop", "clear passwords"});
        }
        EXPECT_EQ(window.events, expected);
        // What a file holds; nothing when no file is there.
        const auto written = [](const fs::path& path) {
            return fs::exists(path) ? std::optional(testsupport::readFile(path)) : std::nullopt;
        };
        EXPECT_EQ(written(outputFor(input, 0)), c.opens ? std::optional(plaintext(1)) : std::nullopt);
        EXPECT_EQ(written(outputFor(next, 1)), c.runGoesOn ? std::optional(plaintext(2)) : std::nullopt);
        fs::remove(outputFor(input, 0));
        fs::remove(outputFor(next, 1));
    }
}

} // namespace
