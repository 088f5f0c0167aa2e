// The hash flow through a recording view: its source, the fields in the
// page's order, the gauge, what a failing algorithm costs, a file that
// cannot be read or changes between its readings, and a window that closes
// during the run.

#include "tests/runs/RecordingView.h"
#include "tests/support/TestSupport.h"
#include "ui/runs/HashRun.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

using namespace runtest;
using testsupport::Bytes;
namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace {

// The hasher page's algorithms, in the order of its fields.
const std::vector<std::string> kAlgorithms = {"SHA-3(512)",     "SHA-512",      "SHA-256",
                                              "Skein-512(512)", "BLAKE2b(512)", "BLAKE2s(256)"};

// The digest as the library computes it, in upper-case hexadecimal.
std::string digestOf(const std::string& algorithm, const Bytes& data) {
    return Botan::hex_encode(Botan::HashFunction::create_or_throw(algorithm)->process(data), true);
}

HashSnapshot textPage(const std::string& text, const std::vector<std::string>& algorithms = kAlgorithms) {
    HashSnapshot page;
    page.fromText = true;
    page.text = testsupport::toSecure(text);
    page.algorithms = algorithms;
    return page;
}

HashSnapshot filePage(const std::vector<std::string>& algorithms = kAlgorithms) {
    HashSnapshot page;
    page.algorithms = algorithms;
    return page;
}

// The events of a run that hashes `data` under `algorithms` after `opening`.
Events digestEvents(Events opening, const std::vector<std::string>& algorithms, const Bytes& data) {
    opening.push_back("progress 0 of " + std::to_string(algorithms.size()));
    for (std::size_t i = 0; i < algorithms.size(); ++i) {
        opening.push_back("digest " + std::to_string(i) + " " + digestOf(algorithms[i], data));
        opening.push_back("progress " + std::to_string(i + 1));
    }
    return opening;
}

// The events of a whole run up to the first digest after `stopAt`.
Events untilNextDigest(const Events& whole, const std::string& stopAt) {
    auto end = std::find(whole.begin(), whole.end(), stopAt);
    EXPECT_NE(end, whole.end()) << stopAt;
    end = std::find_if(end, whole.end(), [](const std::string& event) { return event.rfind("digest ", 0) == 0; });
    return Events(whole.begin(), end);
}

TEST(HashFlow, ATextOrAFileGivesItsSixDigestsInFieldOrder) {
    const testsupport::TempDir work;
    // Larger than one read of the file, so that every piece counts.
    const Bytes fileBytes = testsupport::pseudoRandomBytes(200000);
    testsupport::writeFile(work / "data", fileBytes);
    const std::string text = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93";

    RecordingHashView fromText;
    runHash(textPage(text), fromText.view());
    EXPECT_EQ(fromText.events, digestEvents({"progress 0"}, kAlgorithms, Bytes(text.begin(), text.end())));

    RecordingHashView fromFile;
    fromFile.file = work / "data";
    runHash(filePage(), fromFile.view());
    EXPECT_EQ(fromFile.events, digestEvents({"progress 0", "choose"}, kAlgorithms, fileBytes));
}

// Only the gauge is reset: every field keeps what the last run showed.
TEST(HashFlow, AnEmptyTextOrACancelledDialogHashesNothing) {
    RecordingHashView emptyText;
    runHash(textPage(""), emptyText.view());
    EXPECT_EQ(emptyText.events, Events{"progress 0"});

    RecordingHashView cancelled;
    runHash(filePage(), cancelled.view());
    EXPECT_EQ(cancelled.events, (Events{"progress 0", "choose"}));
}

// The text's digest helper reports a failure on the error stream and
// returns no bytes: the field of that algorithm shows nothing, and every
// other field its digest. Of a file, the failure of a name is told apart
// from one of the file: its field says that its algorithm failed, and the
// run goes on.
TEST(HashFlow, AnAlgorithmThatFailsCostsOnlyItsOwnField) {
    const std::vector<std::string> algorithms = {"SHA-256", "No-Such-Hash", "BLAKE2s(256)"};
    const Bytes abc = {'a', 'b', 'c'};
    RecordingHashView window;
    testsupport::StderrCapture diagnostics;
    runHash(textPage("abc", algorithms), window.view());
    EXPECT_EQ(window.fields(3),
              (std::vector<std::string>{digestOf("SHA-256", abc), "", digestOf("BLAKE2s(256)", abc)}));
    EXPECT_EQ(window.events.back(), "progress 3");
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_EQ(diagnostics.lines()[0].rfind("Error in getHashData: ", 0), 0u) << diagnostics.lines()[0];

    const testsupport::TempDir work;
    testsupport::writeFile(work / "abc", abc);
    RecordingHashView fromFile;
    fromFile.file = work / "abc";
    runHash(filePage(algorithms), fromFile.view());
    EXPECT_EQ(fromFile.fields(3),
              (std::vector<std::string>{digestOf("SHA-256", abc), "failed", digestOf("BLAKE2s(256)", abc)}));
    EXPECT_EQ(fromFile.events.back(), "progress 3");
}

// A chosen file that is no regular file, that this process may not open, or
// that opens and cannot be read, is reported by its path with the text for
// what failed. A FIFO is not waited on, the gauge is left empty, and the
// error stream says nothing: the message is the report.
TEST(HashFlow, AFileThatCannotBeOpenedOrReadIsReportedWithNoDigest) {
    const testsupport::TempDir work;
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
    testsupport::writeFile(work / "locked", std::string("secret"));
    fs::permissions(work / "locked", fs::perms::none);
    struct Case {
        const char* what;
        fs::path file;
        std::string textKey;
        bool unreadableToRoot;
    };
    const std::vector<Case> cases = {
        {"a FIFO without a writer", work / "fifo", "C_MBOX_UNABLE_OPEN_FILE", true},
        {"a device", "/dev/zero", "C_MBOX_UNABLE_OPEN_FILE", true},
        {"a folder", work.path(), "C_MBOX_UNABLE_OPEN_FILE", true},
        {"a file that is gone", work / "gone", "C_MBOX_UNABLE_OPEN_FILE", true},
        {"a file without read permission", work / "locked", "C_MBOX_UNABLE_OPEN_FILE", false},
        {"a memory image, which opens and cannot be read", "/proc/self/mem", "C_MBOX_UNABLE_READ_FILE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.unreadableToRoot && ::geteuid() == 0) {
            continue; // root reads it all the same
        }
        RecordingHashView window;
        window.file = c.file;
        const testsupport::StderrCapture diagnostics;
        runHash(filePage(), window.view());
        EXPECT_EQ(window.events, (Events{"progress 0", "choose", "progress 0 of 6", "progress 0",
                                         "unreadable " + c.textKey + " " + c.file.string()}));
        EXPECT_EQ(diagnostics.text(), "");
    }
}

// The file is read once for each algorithm, and each reading must find the
// file that the first found, as it stood then. When another program replaces,
// removes or writes it between two readings, the digests shown so far go,
// one message names the file, the gauge is left empty and nothing more is
// read.
TEST(HashFlow, AFileThatChangesBetweenReadingsEndsTheRunWithNoDigest) {
    const testsupport::TempDir work;
    const fs::path file = work / "data";
    const Bytes fileBytes = testsupport::pseudoRandomBytes(100000);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string textKey;
    };
    const std::vector<Case> cases = {
        {"replaced by another file of its size",
         [&] {
             testsupport::writeFile(work / "other", testsupport::pseudoRandomBytes(fileBytes.size(), 2));
             fs::rename(work / "other", file);
         },
         "C_MBOX_UNABLE_READ_FILE"},
        {"deleted", [&] { fs::remove(file); }, "C_MBOX_UNABLE_OPEN_FILE"},
        {"replaced by a FIFO",
         [&] {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "C_MBOX_UNABLE_OPEN_FILE"},
        {"grown in place", [&] { std::ofstream(file, std::ios::binary | std::ios::app) << 'x'; },
         "C_MBOX_UNABLE_READ_FILE"},
        {"its modification time changed",
         [&] { fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1)); },
         "C_MBOX_UNABLE_READ_FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        testsupport::writeFile(file, fileBytes);
        RecordingHashView window;
        window.file = file;
        window.actAt = "progress 2";
        window.action = c.change;
        const testsupport::StderrCapture diagnostics;
        runHash(filePage(), window.view());

        Events expected = untilNextDigest(digestEvents({"progress 0", "choose"}, kAlgorithms, fileBytes), "progress 2");
        expected.push_back("progress 0");
        expected.push_back("unreadable " + c.textKey + " " + file.string());
        EXPECT_EQ(window.events, expected);
        EXPECT_EQ(window.fields(6), std::vector<std::string>(6));
        EXPECT_EQ(diagnostics.text(), "");
    }
}

// A window that closes during a hash asks the run to stop: the digest under
// way is finished and shown, no other is begun.
TEST(HashFlow, AStopEndsTheRunBeforeItsNextDigest) {
    const testsupport::TempDir work;
    const Bytes fileBytes = testsupport::pseudoRandomBytes(1000);
    testsupport::writeFile(work / "data", fileBytes);
    const Bytes abc = {'a', 'b', 'c'};
    struct Case {
        bool fromFile;
        std::string stopAt;
    };
    const std::vector<Case> cases = {
        {true, "choose"},
        {true, "progress 1"},
        {false, "progress 0 of 6"},
        {false, "progress 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fromFile ? "file, " : "text, ") + "stop at " + c.stopAt);
        RecordingHashView window;
        window.stopAt = c.stopAt;
        Events whole;
        if (c.fromFile) {
            window.file = work / "data";
            runHash(filePage(), window.view());
            whole = digestEvents({"progress 0", "choose"}, kAlgorithms, fileBytes);
        } else {
            runHash(textPage("abc"), window.view());
            whole = digestEvents({"progress 0"}, kAlgorithms, abc);
        }
        EXPECT_EQ(window.events, untilNextDigest(whole, c.stopAt));
    }
}

} // namespace
