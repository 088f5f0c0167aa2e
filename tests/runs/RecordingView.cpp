/*
 * Turns each callback of a file-run view and a hash-run view into one text event, appended in
 * order. Callbacks that return a value are answered from fields the test set beforehand. Both
 * record functions raise the stop request when an event equals stopAt, and fire the one-shot
 * action when it equals actAt, so a test can act at an exact point of a run. eventsOf and fields
 * read the recorded lines back afterwards.
 */
#include "tests/runs/RecordingView.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace runtest {

namespace {

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// The words of an event, with one space between each two.
std::string joined(std::initializer_list<std::string_view> words) {
    std::string event;
    for (const std::string_view word : words) {
        // Tests the built string, not the position, so an empty first word adds no leading space:
        // joined({"", "x"}) gives "x".
        if (!event.empty()) {
            event += ' ';
        }
        event += word;
    }
    return event;
}

std::string strengthWord(std::uint64_t strength) {
    const char* const words[] = {"low", "medium", "high"};
    // Strengths 0, 1 and 2 read as low, medium and high; a larger value such as 5 is written as
    // "5".
    return strength < 3 ? words[strength] : std::to_string(strength);
}

} // namespace

RecordingView::RecordingView() {
    view_.checkFailed = [this](const char* textKey, const char* captionKey) {
        record(joined({"check", textKey, captionKey}));
    };
    view_.fileFailed = [this](const char* textKey, const fs::path& path) {
        record(joined({"file", textKey, path.native()}));
    };
    view_.askOverwrite = [this](const char* questionKey, const fs::path& shownPath) {
        // With no path shown, the event is "ask KEY" with no trailing space.
        record(shownPath.empty() ? joined({"ask", questionKey}) : joined({"ask", questionKey, shownPath.native()}));
        // A question beyond the scripted answers fails the test and is answered No.
        if (overwriteAnswers.empty()) {
            ADD_FAILURE() << "an overwrite question that the test did not expect: " << events.back();
            return false;
        }
        const bool answer = overwriteAnswers.front();
        overwriteAnswers.pop_front();
        return answer;
    };
    view_.showStatus = [this](const RunStatus& status) {
        record(joined({"status", status.kdfName, strengthWord(status.strength), status.cipherName, "header",
                       yesNo(status.header), "compress", yesNo(status.compress), "keyfile", yesNo(status.keyFile)}));
    };
    view_.setProgress = [this](int percent) { record("progress " + std::to_string(percent)); };
    view_.collectMouseEntropy = [this] {
        record("entropy");
        return entropy;
    };
    view_.clearPasswords = [this] { record("clear passwords"); };
    view_.stopRequested = [this] { return stop; };
    view_.clearStop = [this] {
        record("clear stop");
        stop = false;
    };
}

void RecordingView::record(std::string event) {
    events.push_back(std::move(event));
    // The comparison runs after the push, so the flow's next stopRequested call sees the stop only
    // after the matching event, for example a failed file's message.
    if (!stopAt.empty() && events.back() == stopAt) {
        stop = true;
    }
    if (action && events.back() == actAt) {
        // The action is taken out before it is called, so it runs once even if it records the same
        // event again.
        std::exchange(action, nullptr)();
    }
}

std::vector<std::string> RecordingView::eventsOf(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& event : events) {
        // Matches "kind " as a prefix or the bare word, so "file" takes "file KEY /p" but not
        // "filed".
        if (event.rfind(kind + " ", 0) == 0 || event == kind) {
            found.push_back(event);
        }
    }
    return found;
}

RecordingHashView::RecordingHashView() {
    view_.chooseFile = [this] {
        record("choose");
        return file;
    };
    view_.fileUnreadable = [this](const char* textKey, const fs::path& chosen) {
        record(joined({"unreadable", textKey, chosen.native()}));
    };
    view_.stopRequested = [this] { return stop_; };
    view_.setProgress = [this](int done, int count) {
        // A positive count means the gauge's range was set ("progress 0 of 6"); otherwise only its
        // value is shown ("progress 3").
        record("progress " + std::to_string(done) + (count > 0 ? " of " + std::to_string(count) : ""));
    };
    view_.showDigest = [this](std::size_t field, const std::string& digest) {
        record("digest " + std::to_string(field) + " " + digest);
    };
    view_.showDigestFailed = [this](std::size_t field) { record("digest " + std::to_string(field) + " failed"); };
}

void RecordingHashView::record(std::string event) {
    events.push_back(std::move(event));
    if (!stopAt.empty() && events.back() == stopAt) {
        stop_ = true;
    }
    if (action && events.back() == actAt) {
        std::exchange(action, nullptr)();
    }
}

std::vector<std::string> RecordingHashView::fields(std::size_t count) const {
    std::vector<std::string> shown(count);
    for (const std::string& event : events) {
        // An unreadable message, or a dialog answered with a file, empties every field, so only
        // digests recorded after it count.
        if (event.rfind("unreadable ", 0) == 0 || (event == "choose" && file)) {
            shown.assign(count, "");
            continue;
        }
        if (event.rfind("digest ", 0) != 0) {
            continue;
        }
        // Offset 7 is just past "digest "; for "digest 2 A1B2" the space is at 8, the field is 2
        // and it shows "A1B2".
        const std::size_t space = event.find(' ', 7);
        const std::size_t field = std::stoul(event.substr(7, space - 7));
        if (field < count) {
            shown[field] = space == std::string::npos ? "" : event.substr(space + 1);
        }
    }
    return shown;
}

} // namespace runtest
