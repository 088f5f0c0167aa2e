#pragma once

// Views that stand where the window would: each thing a flow hands over is
// recorded as one line of text, in order, and what the flow asks is answered
// as the test scripted it.

#include "engine/SecureBytes.h"
#include "ui/runs/FileRunView.h"
#include "ui/runs/HashRun.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtest {

// The events of a file run:
//   check C_MBOX_PASSWORD_EMPTY C_MBOX_PASSWORD   (text key, caption key)
//   file C_MBOX_OUTPUT_ERROR /path
//   ask C_MBOX_ENCRYPT_FILE_EXIST /path           (no path when none is shown)
//   status Argon2id low AES-256/GCM header yes compress no keyfile no
//   progress 50
//   entropy                                       (the entropy dialog)
//   clear passwords
//   clear stop
// Looking at the stop request is no event: a run does it before every file.
class RecordingView {
public:
    RecordingView();
    RecordingView(const RecordingView&) = delete;
    RecordingView& operator=(const RecordingView&) = delete;

    const FileRunView& view() const { return view_; }

    // The answers to the overwrite questions, in turn; a question beyond
    // them fails the test and is answered No.
    std::deque<bool> overwriteAnswers;
    // What the entropy dialog ends with: its bytes, or nothing when the user
    // gave up.
    std::optional<SecureBytes> entropy = SecureBytes(2048, 0x5A);
    // The stop request; raised as soon as the event `stopAt` is recorded,
    // as a user's Stop while the window shows it.
    bool stop = false;
    std::string stopAt;
    // Run once, as soon as the event `actAt` is recorded: what another
    // program does meanwhile.
    std::string actAt;
    std::function<void()> action;

    std::vector<std::string> events;
    // The events of one kind ("file", "status", ...), in order.
    std::vector<std::string> eventsOf(const std::string& kind) const;

private:
    void record(std::string event);

    FileRunView view_;
};

// The events of a hash run:
//   choose                the file dialog; a chosen file's path shows and
//                         the fields are emptied
//   unreadable C_MBOX_UNABLE_OPEN_FILE /path   the chosen file could not be
//                         hashed; the fields are emptied
//   progress 0 of 6       the gauge's range set, with its value
//   progress 3
//   digest 2 A1B2...      field 2's digest
//   digest 2 failed       field 2 says its algorithm failed
// Looking at the stop request is no event.
class RecordingHashView {
public:
    RecordingHashView();
    RecordingHashView(const RecordingHashView&) = delete;
    RecordingHashView& operator=(const RecordingHashView&) = delete;

    const HashRunView& view() const { return view_; }

    // The file the dialog is answered with; nothing cancels it.
    std::optional<std::filesystem::path> file;
    // The stop request, raised as soon as the event `stopAt` is recorded,
    // as a close of the window while it shows that.
    std::string stopAt;
    // Run once, as soon as the event `actAt` is recorded: what another
    // program does to the file meanwhile.
    std::string actAt;
    std::function<void()> action;

    std::vector<std::string> events;
    // What the fields show at the end, by field: the digest events since
    // they were last emptied.
    std::vector<std::string> fields(std::size_t count) const;

private:
    void record(std::string event);

    HashRunView view_;
    bool stop_ = false;
};

} // namespace runtest
