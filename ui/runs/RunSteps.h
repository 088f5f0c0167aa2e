#pragma once

#include "platform/ExistingOutput.h"
#include "ui/runs/FileRunView.h"
#include "ui/runs/ProtectedFiles.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the output of the `index`-th input goes: `folder` when it names an
// existing folder, else the input's own folder; its name is the input's,
// after its place in the list ("3_notes.txt"). The path is made absolute and
// loses "." and "..", and nothing else: a name is never read as anything
// but a name ("~" or "$HOME" in it stay as they are).
std::filesystem::path outputPathFor(const std::filesystem::path& folder, const std::filesystem::path& input,
                                    std::size_t index);

// Whether a regular file stands at `output`. A folder of that name does not
// count; nor does a path that cannot be looked at, whose file then fails on
// its own.
bool outputExists(const std::filesystem::path& output);

// Asks before an output replaces an existing file, with the question of
// `questionKey` and `shownPath` (see FileRunView::askOverwrite). Nothing
// when the answer was No; Replace after a Yes; and Keep when no file stood
// there to ask about, so that a file that appears there while the run works
// is never replaced unasked.
std::optional<ExistingOutput> askBeforeReplacing(const std::filesystem::path& output, const char* questionKey,
                                                 const std::filesystem::path& shownPath, const FileRunView& view);

// Whether `status` says that the output did not take its place, though the
// work on the data was done or never began for its sake; if so, the file
// fails with a message that names the output.
bool failsAsUnwritten(std::uint64_t status, const std::filesystem::path& output, const FileRunView& view);

// The gauge after the `index`-th of `count` files, in percent, rounded down.
int progressAfter(std::size_t index, std::size_t count);

// A run's inputs and its key file: no output may replace them.
ProtectedFiles protectRunFiles(const std::vector<std::filesystem::path>& inputs,
                               const std::filesystem::path& keyFile);

// Whether `output` would replace one of `protectedFiles`; if so, the
// `index`-th of `count` files fails with a message that names the output,
// and the gauge moves on past it.
bool failsAsProtected(const ProtectedFiles& protectedFiles, const std::filesystem::path& output, std::size_t index,
                      std::size_t count, const FileRunView& view);

// A password as key derivation takes it, from its UTF-8 bytes, in a string
// that is overwritten when it goes. It neither copies nor moves, so no
// other copy of the bytes is left behind.
class PasswordText {
public:
    explicit PasswordText(const SecureBytes& utf8);
    ~PasswordText();
    PasswordText(const PasswordText&) = delete;
    PasswordText& operator=(const PasswordText&) = delete;

    const std::string& text() const { return text_; }

private:
    std::string text_;
};
