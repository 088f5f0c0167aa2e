// The hash flow through a recording view: its source, the fields in the
// page's order, the gauge, what a failing algorithm costs, a file that
// cannot be read, and a window that closes during the run.

#include "tests/runs/RecordingView.h"
#include "tests/support/TestSupport.h"
#include "ui/runs/HashRun.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

// The digest helpers report a failure on the error stream and return no
// bytes: the field of that algorithm shows nothing, and every other field
// its digest.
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
}

// A chosen file that is no regular file, or that this process may not
// open, is reported by its path; the digest helpers never see it (they
// would write a line each), a FIFO is not waited on, and the gauge is left
// empty.
TEST(HashFlow, AFileThatCannotBeReadIsReportedAndNeverRead) {
    const testsupport::TempDir work;
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
    testsupport::writeFile(work / "locked", std::string("secret"));
    fs::permissions(work / "locked", fs::perms::none);
    struct Case {
        const char* what;
        fs::path file;
        bool unreadableToRoot;
    };
    const std::vector<Case> cases = {
        {"a FIFO without a writer", work / "fifo", true},
        {"a device", "/dev/zero", true},
        {"a file that is gone", work / "gone", true},
        {"a file without read permission", work / "locked", false},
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
        EXPECT_EQ(window.events, (Events{"progress 0", "choose", "unreadable " + c.file.string()}));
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
