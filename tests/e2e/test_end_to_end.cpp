// The program as a person meets it: the built binary, started from another
// folder on a screen of its own, driven with real pointer and keyboard
// input, and judged by what it writes, shows and puts on the clipboard.
//
// The program is found by its title; its controls by the positions the page
// code gives them, measured from the page's corner, which the test finds on
// the screen. Nothing waits a fixed time where a condition can be watched:
// a window appearing, a file appearing, a control greying or a gauge
// filling.

#include "tests/e2e/Desktop.h"
#include "tests/support/EncryptedFiles.h"
#include "tests/support/TestSupport.h"

#include "engine/FileEncryptor.h"
#include "engine/KeyManager.h"

#include <botan/hash.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::writeFile;

namespace e2e {
namespace {

const char* const kTitle = "Quorvane v. 1.0.0";
const char* const kPassword = "correct horse battery";
const std::size_t kPasswordLength = 20; // the generator's initial length

// ---- Where the controls are, in page coordinates -------------------------------

// Encryption page.
const Rect kFileList{0, 15, 515, 130};
const Rect kFilesButton{0, 160, 115, 35};
const Rect kOutputButton{135, 160, 115, 35};
const Rect kUnhideBox{530, 35, 16, 18};
const Rect kPasswordField{530, 60, 250, 25};
const Rect kConfirmField{530, 120, 250, 25};
const Rect kConfirmLabel{530, 95, 250, 25};
const Rect kKeyFileButton{530, 160, 70, 25};
const Rect kHeaderBox{530, 395, 16, 18};
const Rect kCompressBox{530, 415, 16, 18};
const Rect kDeleteBox{530, 435, 16, 18};
const Rect kKeyFileBox{670, 395, 16, 18};
const Rect kStatusLine1{15, 215, 495, 20};
const Rect kEncryptButton{0, 405, 170, 45};
const Rect kStopButton{232, 405, 45, 45};
const Rect kDecryptButton{345, 405, 170, 45};
const Rect kProgressGauge{0, 455, 515, 25};
// Hasher page.
const Rect kHashButton{0, 405, 170, 45};
const Rect kSha256Field{60, 220, 730, 20};
const Rect kHashInput{60, 260, 730, 80};
const Rect kTextSource{680, 420, 16, 18};
// The text source's label, right of its button.
const Rect kTextSourceLabel{702, 420, 40, 18};
// Password generator page.
const Rect kGenerateButton{0, 405, 170, 45};
Rect passwordField(int row) {
    return {5, 25 + row * 100, 495, 20};
}
Rect copyButton(int row) {
    return {435, 60 + row * 100, 65, 25};
}

enum Page { kEncryptionPage = 0, kHasherPage = 1, kPasswordPage = 2 };

// ---- The language file, for the texts the program shows ------------------------

std::string decodeEntities(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), character);
        }
    }
    return text;
}

// The English text of a key, as the program shows it.
std::string text(const std::string& key) {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> entries;
        std::ifstream in(fs::path(QUORVANE_APP_DIR) / "files" / "languages" / "en.xml");
        const std::regex entry(R"re(<entry id="([A-Z0-9_]+)">([^<]*)</entry>)re");
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, entry)) {
                entries[match[1]] = decodeEntities(match[2]);
            }
        }
        return entries;
    }();
    const auto found = table.find(key);
    return found == table.end() ? key : found->second;
}

// ---- Files ---------------------------------------------------------------------------

std::vector<std::string> names(const fs::path& folder) {
    return testsupport::listNames(folder);
}

// The run's output of `input` in `folder`: `input`'s name after its place in
// the list ("2_notes.md"), whatever that place was.
std::optional<fs::path> outputOf(const fs::path& folder, const std::string& input) {
    const std::string tail = "_" + input;
    for (const std::string& name : names(folder)) {
        if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        const std::string place = name.substr(0, name.size() - tail.size());
        if (std::all_of(place.begin(), place.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return folder / name;
        }
    }
    return std::nullopt;
}

std::string lowerHex(std::string digest) {
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::tolower(c); });
    return digest;
}

// A step of a scenario that did not happen ends the scenario: what follows
// would only wait in vain.
void require(bool happened, const std::string& what) {
    if (!happened) {
        throw std::runtime_error(what);
    }
}

// Encrypts `plain` into `encrypted` as the program does with the settings
// header, at low strength with Argon2id and AES-256/GCM, under `password`.
void encryptAsTheProgramDoes(const fs::path& plain, const fs::path& encrypted, const std::string& password) {
    KeyManager keys;
    keys.flags.set(OPT_ENCRYPT);
    keys.flags.set(OPT_HEADER);
    require(keys.derive_key(password, keys.kdf, keys.params, keys.flags, "Argon2id", {}) == RESULT_OK,
            "no key derived");
    FileEncryptor encryptor;
    keys.header = encryptor.build_header(1, 0, 0, 0, 0, 0);
    require(encryptor.encrypt(keys, plain, encrypted, "AES-256/GCM", keys.flags) == RESULT_OK,
            "cannot encrypt " + plain.string());
}

// Whether process `pid` holds a file without a name in `folder`, as an
// output is until it is complete: its descriptor's link reads
// "<folder>/#<number> (deleted)".
bool holdsUnnamedFileIn(pid_t pid, const fs::path& folder) {
    std::error_code error;
    const std::string prefix = fs::canonical(folder, error).string() + "/#";
    const std::string deleted = " (deleted)";
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.size() > prefix.size() + deleted.size() && target.rfind(prefix, 0) == 0 &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
            return true;
        }
    }
    return false;
}

// How far process `pid` has read `file` through the descriptor it holds
// open on it: the descriptor's offset, which each read moves on. Once
// another file is renamed over `file`, the descriptor's link names it still,
// marked " (deleted)". Nothing when the process holds no such descriptor.
std::optional<std::uint64_t> readingOffset(pid_t pid, const fs::path& file) {
    std::error_code error;
    const std::string named = (fs::canonical(file.parent_path(), error) / file.filename()).string();
    const std::string process = "/proc/" + std::to_string(pid);
    for (const auto& entry : fs::directory_iterator(process + "/fd", error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        if (linkError || (target != named && target != named + " (deleted)")) {
            continue;
        }
        std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("pos:", 0) == 0) {
                return std::stoull(line.substr(4));
            }
        }
    }
    return std::nullopt;
}

// Makes a file at `path` with `bytes` in it, as another program makes a
// file of its own: never over one that is there already. False if one is,
// or the file could not be written.
bool writeNewFile(const fs::path& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
}

// Writes `mebibytes` of text to `file`, a multiple of 4: compressed at
// level 9 on every core, a quarter of a gigabyte takes seconds to encrypt,
// time enough for another program to act while a run works on it.
void writeLargeText(const fs::path& file, std::uint32_t seed, int mebibytes = 256) {
    const Bytes block = testsupport::textLikeBytes(4u << 20, seed);
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < mebibytes / 4; ++i) {
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    require(static_cast<bool>(out.flush()), "cannot write " + file.string());
}

// The size of a text that another program acts on while a run reads it,
// for writeLargeText: its run still reads it for about a second once the
// test has seen the run start, hundreds of times as long as the test needs
// to act, and longer on a busy machine.
const int kMebibytesToActOn = 32;

// The digest that the system's own sha256sum gives for a file.
std::string sha256sum(const fs::path& file) {
    // A file of most of a gigabyte takes seconds, and many more while the
    // program hashes it too on a busy machine.
    const ToolResult result = runTool({"sha256sum", file.string()}, 120);
    require(result.code == 0, "sha256sum failed");
    return result.out.substr(0, result.out.find(' '));
}

// ---- The fixture -----------------------------------------------------------------------

// A copy of the built program beside a copy of its assets, started from the
// root folder (or the one a test chooses) on a desktop of its own.
class EndToEndTest : public ::testing::Test {
protected:
    // What a test lays out on its desktop before the program starts, and
    // where it starts it from (startFolder).
    virtual void beforeStart() {}

    void SetUp() override {
        const fs::path app = work.path() / "app";
        fs::create_directories(app);
        fs::copy(fs::path(QUORVANE_APP_DIR) / "files", app / "files", fs::copy_options::recursive);
        fs::copy_file(QUORVANE_PROGRAM, app / "quorvane");
        desktop = std::make_unique<Desktop>(work.path() / "desktop");
        ASSERT_TRUE(desktop->ok()) << "no virtual screen";
        beforeStart();

        program.emplace(std::vector<std::string>{(app / "quorvane").string()}, startFolder, programLog);
        const auto window = desktop->waitForWindow(kTitle, 60);
        ASSERT_TRUE(window) << "the main window did not appear";
        main = *window;
        // The window may be mapped before it is drawn.
        ASSERT_TRUE(waitUntil([&] { return findPage(); }, 30)) << "the encryption page is not where the program puts it";
    }

    void TearDown() override {
        if (HasFailure() && desktop && desktop->ok()) {
            keepEvidence();
        }
        if (program && program->running()) {
            // A test that failed may leave a dialog open, and the window
            // then does not close: only a clean test must end cleanly.
            if (!HasFailure()) {
                EXPECT_EQ(closeProgram(), 0) << "the program did not end cleanly";
            }
            program->kill();
        }
    }

    // Closes the main window as its close button does; the exit code.
    std::optional<int> closeProgram() {
        desktop->requestClose(main);
        return program->waitForExit(30);
    }

    // The screenshot and the program's log of a failed test, for whoever
    // looks into it.
    void keepEvidence() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path folder = QUORVANE_E2E_EVIDENCE;
        fs::create_directories(folder);
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        desktop->saveScreen(folder / (name + ".ppm"));
        std::error_code ignored;
        fs::copy_file(programLog, folder / (name + ".log"), fs::copy_options::overwrite_existing, ignored);
        std::cerr << "screenshot and program log in " << folder << "\n";
    }

    // ---- Finding the page on the screen ------------------------------------------------

    // The page's corner: the file list's frame lies at (0, 15) on the
    // encryption page, below the notebook's tabs, whose height is the
    // theme's and the font's.
    bool findPage() {
        const Rect window = desktop->bounds(main);
        if (window.width == 0) {
            return false;
        }
        // Down a column right of the tabs: the tab row, the page's white,
        // then the top of the list's frame.
        const Rect column{window.x + 450, window.y, 1, 150};
        const std::vector<std::uint32_t> down = desktop->pixels(column);
        int whiteRun = 0;
        int frameTop = -1;
        for (int y = 0; y < static_cast<int>(down.size()); ++y) {
            if (isWhite(down[y])) {
                ++whiteRun;
            } else if (whiteRun >= 5) {
                frameTop = y;
                break;
            } else {
                whiteRun = 0;
            }
        }
        if (frameTop < 0) {
            return false;
        }
        // Across a row inside the list: its left frame is the last pixel
        // before its white inside.
        const Rect row{window.x, window.y + frameTop + 40, 30, 1};
        const std::vector<std::uint32_t> across = desktop->pixels(row);
        const auto inside = std::find_if(across.begin(), across.end(), isWhite);
        if (inside == across.begin() || inside == across.end()) {
            return false;
        }
        pageOrigin = {window.x + static_cast<int>(inside - across.begin()) - 1, window.y + frameTop - 15};
        return true;
    }

    Point onPage(Point at) const { return pageOrigin + at; }
    Rect onPage(const Rect& area) const { return area.at(pageOrigin); }

    // ---- Acting on the window -------------------------------------------------------------

    void click(const Rect& control) { desktop->click(onPage(control.centre())); }

    // Types into a field of the main window.
    void typeInto(const Rect& field, const std::string& typed) {
        desktop->focus(main);
        click(field);
        desktop->type(typed);
    }

    void typePasswords(const std::string& password, const std::string& confirmation) {
        typeInto(kPasswordField, password);
        typeInto(kConfirmField, confirmation);
    }

    // The notebook's tab labels, left to right: runs of text in the tab row
    // with wide gaps between them.
    std::vector<Rect> tabLabels() const {
        const Rect band = Rect{0, -28, 700, 18}.at(pageOrigin);
        const std::vector<std::uint32_t> shown = desktop->pixels(band);
        std::vector<bool> inked(static_cast<std::size_t>(band.width), false);
        for (int y = 0; y < band.height; ++y) {
            for (int x = 0; x < band.width; ++x) {
                if (isDark(shown[static_cast<std::size_t>(y * band.width + x)])) {
                    inked[static_cast<std::size_t>(x)] = true;
                }
            }
        }
        std::vector<Rect> labels;
        int gap = 1000;
        for (int x = 0; x < band.width; ++x) {
            if (!inked[static_cast<std::size_t>(x)]) {
                ++gap;
                continue;
            }
            if (gap > 15) {
                labels.push_back({band.x + x, band.y, 1, band.height});
            }
            labels.back().width = band.x + x - labels.back().x + 1;
            gap = 0;
        }
        return labels;
    }

    // Shows a page by a click on its tab, and waits until the tab is marked
    // as the current one.
    void showPage(Page page) {
        const std::vector<Rect> labels = tabLabels();
        require(labels.size() == 4, "the notebook's four tabs are not where they should be");
        const Rect label = labels[page];
        desktop->click(label.centre());
        const Rect underline{label.x, pageOrigin.y - 4, label.width, 4};
        require(waitUntil([&] { return desktop->any(underline, isBlue); }, 10), "page " + std::to_string(page) + " not shown");
    }

    // A dialog of the main window with this title.
    WindowId dialog(const std::string& title) {
        const auto found = desktop->waitForWindow(title, 30, main);
        require(found.has_value(), "no dialog \"" + title + "\"");
        return *found;
    }

    // Answers a message box with the key that presses its default button.
    void answer(WindowId box) {
        desktop->focus(box);
        desktop->keys({"Return"});
        require(desktop->waitUntilGone(box, 10), "the message box stayed");
    }

    // The message that a message box shows: selected with a triple click on
    // its text and copied, as a person would copy it. A reading before
    // leaves the text selected, light on the highlight, so the highlight
    // counts as the text too and a second reading finds the same words.
    std::string messageOf(WindowId box) {
        const Rect bounds = desktop->bounds(box);
        const Rect upper{bounds.x, bounds.y, bounds.width, bounds.height / 2};
        const std::vector<std::uint32_t> shown = desktop->pixels(upper);
        const auto ink =
            std::find_if(shown.begin(), shown.end(), [](std::uint32_t rgb) { return isDark(rgb) || isBlue(rgb); });
        if (ink == shown.end()) {
            return {};
        }
        const auto at = static_cast<int>(ink - shown.begin());
        desktop->focus(box);
        desktop->tripleClick({upper.x + at % upper.width + 2, upper.y + at / upper.width + 3});
        desktop->keys({"ctrl+c"});
        return desktop->clipboard().value_or("");
    }

    // Chooses every file of `folder` in the file chooser: its location
    // field opens the folder, and the whole list is selected.
    void chooseAllFilesIn(const fs::path& folder) {
        click(kFilesButton);
        const WindowId chooser = dialog(text("C_MBOX_OPEN_FILE"));
        const Rect bounds = desktop->bounds(chooser);
        desktop->focus(chooser);
        // One still loading the folder it opened in may take back the
        // location field, and with it what is typed.
        require(desktop->waitUntilStill(bounds, 10), "the file chooser does not settle");
        desktop->keys({"ctrl+l"});
        desktop->type(folder.string() + "/");
        // The field completes what is typed with the start that the
        // folder's files share, and Return would take that completion
        // rather than open the folder: once the field has settled, the
        // completion (selected, when there is one) goes.
        require(desktop->waitUntilStill(bounds, 10), "the file chooser does not settle");
        desktop->keys({"Delete", "Return"});
        // The folder loads in the background; the list is complete when the
        // dialog stops changing. The list takes the keyboard from the field
        // with a click on its empty part; a first click may only close the
        // field's list of completions.
        for (int i = 0; i < 2; ++i) {
            require(desktop->waitUntilStill(bounds, 10), "the file chooser does not settle");
            desktop->click({bounds.x + bounds.width * 2 / 3, bounds.y + bounds.height * 2 / 3});
        }
        desktop->keys({"ctrl+a", "Return"});
        require(desktop->waitUntilGone(chooser, 10), "the file chooser stayed open");
        const std::size_t count = names(folder).size();
        require(waitUntil([&] { return listedFiles() == count; }, 10),
                std::to_string(listedFiles()) + " files listed, " + std::to_string(count) + " in " + folder.string());
    }

    // Chooses one file by typing its path into a chooser's location field.
    // Return goes only to a chooser that has settled: one still loading its
    // folder, or still completing what was typed, may take it for itself.
    void chooseFile(const std::string& chooserTitle, const fs::path& file) {
        const WindowId chooser = dialog(chooserTitle);
        const Rect bounds = desktop->bounds(chooser);
        desktop->focus(chooser);
        require(desktop->waitUntilStill(bounds, 10), "the file chooser does not settle");
        desktop->keys({"ctrl+l"});
        desktop->type(file.string());
        require(desktop->waitUntilStill(bounds, 10), "the file chooser does not settle");
        desktop->keys({"Return"});
        require(desktop->waitUntilGone(chooser, 10), "the file chooser stayed open");
    }

    void chooseInputFile(const fs::path& file) {
        click(kFilesButton);
        chooseFile(text("C_MBOX_OPEN_FILE"), file);
        require(waitUntil([&] { return listedFiles() == 1; }, 10), "the chosen file is not listed");
    }

    // Chooses the output folder by typing its path, or its name in the
    // folder the chooser opens in, into the chooser's location field.
    void chooseOutputFolder(const fs::path& folder) {
        click(kOutputButton);
        const WindowId chooser = dialog(text("DIALOG_SELECT_OUT_FILE"));
        desktop->focus(chooser);
        require(desktop->waitUntilStill(desktop->bounds(chooser), 10), "the folder chooser does not settle");
        desktop->keys({"ctrl+l"});
        desktop->type(folder.string());
        desktop->keys({"Return"});
        require(desktop->waitUntilGone(chooser, 10), "the folder chooser stayed open");
    }

    // Encrypts `original` into `out` with Compress and Delete originals
    // ticked, and returns once the program holds its output in `out`. That
    // output has no name until it is complete: the run has passed the point
    // where it asks about a file at the output's name, and has neither put
    // the output in place nor removed the original.
    void startEncryptingDeletingTheOriginal(const fs::path& original, const fs::path& out) {
        chooseInputFile(original);
        chooseOutputFolder(out);
        click(kCompressBox);
        click(kDeleteBox);
        typePasswords(kPassword, kPassword);
        click(kEncryptButton);
        require(waitUntil([&] { return holdsUnnamedFileIn(program->pid(), out); }, 60),
                "the run did not start writing its output");
    }

    // Starts encrypting `original` into `out` as
    // startEncryptingDeletingTheOriginal does, and lets another program
    // `act` on the file while the run reads it. Once the other program is
    // done, the run must still hold the file open short of its end: its
    // look at the file after the last read, which tells whether the file
    // changed meanwhile, is then still to come.
    void actWhileTheRunReads(const fs::path& original, const fs::path& out, const std::function<void()>& act) {
        const std::uint64_t size = fs::file_size(original);
        startEncryptingDeletingTheOriginal(original, out);
        act();
        const std::optional<std::uint64_t> offset = readingOffset(program->pid(), original);
        require(offset && *offset < size, "the run had read the input to its end before the other program was done");
    }

    // Waits for the run's message, or its end without one; the message must
    // read `expected`. Answers it, and waits for the run to end.
    void expectOneMessageAndTheEnd(const std::string& expected, const std::string& about) {
        std::optional<WindowId> box;
        require(waitUntil(
                    [&] {
                        box = desktop->waitForWindow(text("C_MBOX_FILE"), 0, main);
                        return box || pageEnabled();
                    },
                    90),
                "the run did not end");
        EXPECT_TRUE(box) << "no message about " << about;
        if (box) {
            std::string shown;
            EXPECT_TRUE(waitUntil([&] { return (shown = messageOf(*box)) == expected; }, 10))
                << "the message box says: " << shown;
            answer(*box);
        }
        require(waitUntil([&] { return pageEnabled() && !desktop->hasDialog(main); }, 30), "the run did not end");
    }

    // Ticks a box whose ticking brings up an alert, and answers it. GTK
    // gives a message box no title when its caption is the toolkit's
    // default, "Message", so the alert is the main window's untitled dialog.
    void tickWithAlert(const Rect& box) {
        click(box);
        answer(dialog(""));
    }

    // Runs a file run to its end: clicks its button and waits until `done`
    // holds and the page can be used again.
    void runToEnd(const Rect& button, const std::function<bool()>& done) {
        click(button);
        require(waitUntil(done, 60), "the run did not deliver");
        require(waitUntil([&] { return pageEnabled(); }, 30), "the page stayed disabled");
    }

    // Selects a field's whole text and copies it.
    std::string copyField(const Rect& field) {
        desktop->focus(main);
        click(field);
        desktop->keys({"ctrl+a", "ctrl+c"});
        return desktop->clipboard().value_or("");
    }

    // ---- What the encryption page shows -----------------------------------------------------

    // A run disables the page, and its labels grey.
    bool pageEnabled() const { return desktop->any(onPage(kConfirmLabel), isDark); }
    // While a hash runs, its sources rest, and their labels grey.
    bool hashSourcesEnabled() const { return desktop->any(onPage(kTextSourceLabel), isDark); }
    // Whether status line 1 holds a text, dark or greyed.
    bool statusShown() const { return desktop->any(onPage(kStatusLine1), isInk); }

    // How far the progress gauge is filled, in percent of its inside.
    int progressPercent() const {
        const Rect middle{kProgressGauge.x + 1, kProgressGauge.y + kProgressGauge.height / 2,
                          kProgressGauge.width - 2, 1};
        const std::vector<std::uint32_t> row = desktop->pixels(onPage(middle));
        const auto filled = std::count_if(row.begin(), row.end(), isBlue);
        return static_cast<int>((filled * 100 + middle.width / 2) / middle.width);
    }

    // The lines of text in the file list.
    std::size_t listedFiles() const {
        const Rect list = onPage(kFileList);
        const std::vector<std::uint32_t> shown = desktop->pixels({list.x + 2, list.y + 2, list.width - 4, list.height - 4});
        const int width = list.width - 4;
        std::size_t lines = 0;
        bool inLine = false;
        for (std::size_t y = 0; y < shown.size() / static_cast<std::size_t>(width); ++y) {
            const auto begin = shown.begin() + static_cast<std::ptrdiff_t>(y * static_cast<std::size_t>(width));
            const bool inked = std::any_of(begin, begin + width, isDark);
            lines += inked && !inLine ? 1 : 0;
            inLine = inked;
        }
        return lines;
    }

    testsupport::TempDir work;
    fs::path startFolder = "/";
    fs::path programLog = work.path() / "program.log";
    std::unique_ptr<Desktop> desktop;
    std::optional<Child> program;
    WindowId main = 0;
    Point pageOrigin;
};

// ---- Scenarios ---------------------------------------------------------------------------

// Two files with the settings header and compression into a chosen output
// folder; a mistyped password fails each file and writes nothing; the right
// one gives both files back as they were.
TEST_F(EndToEndTest, HeaderAndCompressionIntoAChosenFolderThenAWrongPasswordThenTheRightOne) {
    const fs::path in = work.path() / "documents";
    const fs::path out = work.path() / "encrypted";
    fs::create_directories(in);
    fs::create_directories(out);
    const std::vector<std::string> originals{"letter.txt", "notes.md"};
    writeFile(in / originals[0], testsupport::textLikeBytes(300000, 1));
    writeFile(in / originals[1], testsupport::textLikeBytes(120000, 2));

    chooseAllFilesIn(in);
    chooseOutputFolder(out);
    typePasswords(kPassword, kPassword);
    tickWithAlert(kHeaderBox);
    click(kCompressBox);
    runToEnd(kEncryptButton, [&] { return names(out).size() == 2; });
    EXPECT_EQ(progressPercent(), 100);

    // Each output is named by its place in the list, and opens with the
    // settings header: version 1, strength low, compressed, no key file,
    // and the marker.
    std::vector<fs::path> encrypted;
    for (const std::string& original : originals) {
        const std::optional<fs::path> found = outputOf(out, original);
        ASSERT_TRUE(found) << "no output of " << original;
        encrypted.push_back(*found);
        const Bytes file = readFile(*found);
        ASSERT_GT(file.size(), 105u + 92u);
        EXPECT_EQ(file[0], 1);
        EXPECT_LT(file[1], 4);
        EXPECT_LT(file[2], 2);
        EXPECT_EQ(file[3], 0);
        EXPECT_EQ(file[4], 1);
        EXPECT_EQ(file[5], 0);
        EXPECT_EQ((Bytes{file[6], file[7], file[8]}), (Bytes{7, 7, 7}));
        EXPECT_LT(file.size(), fs::file_size(in / original) / 2) << "not compressed";
    }

    // A wrong password: each file is named in its own message, and nothing
    // is written.
    chooseAllFilesIn(out);
    typeInto(kPasswordField, "correct horse battery!");
    click(kDecryptButton);
    std::vector<std::string> unseen;
    for (const fs::path& file : encrypted) {
        unseen.push_back(text("C_MBOX_DECRYPT_ERROR") + ": " + file.string());
    }
    for (std::size_t n = 0; n < encrypted.size(); ++n) {
        const WindowId box = dialog(text("C_MBOX_FILE"));
        // Until the box is drawn there is no text to copy.
        std::string shown;
        const auto seen = [&] { return std::find(unseen.begin(), unseen.end(), shown); };
        EXPECT_TRUE(waitUntil(
            [&] {
                shown = messageOf(box);
                return seen() != unseen.end();
            },
            10))
            << "the message box says: " << shown;
        if (seen() != unseen.end()) {
            unseen.erase(seen());
        }
        answer(box);
    }
    EXPECT_TRUE(unseen.empty());
    ASSERT_TRUE(waitUntil([&] { return pageEnabled(); }, 30));
    EXPECT_EQ(names(out).size(), 2u) << "a failed decryption wrote a file";

    // The right password.
    typeInto(kPasswordField, kPassword);
    runToEnd(kDecryptButton, [&] { return names(out).size() == 4; });
    for (std::size_t i = 0; i < originals.size(); ++i) {
        const std::string encryptedName = encrypted[i].filename().string();
        const std::optional<fs::path> decrypted = outputOf(out, encryptedName);
        ASSERT_TRUE(decrypted) << "no decryption of " << encryptedName;
        EXPECT_EQ(readFile(*decrypted), readFile(in / originals[i])) << originals[i];
    }
}

// Without the header nothing in the file names its settings; decrypting
// searches for them and finds them at the strength it was made with.
TEST_F(EndToEndTest, FileWithoutHeaderIsFoundByTheSearch) {
    const fs::path in = work.path() / "pictures";
    fs::create_directories(in);
    const fs::path original = in / "holiday.raw";
    writeFile(original, testsupport::pseudoRandomBytes(400000, 3));

    chooseAllFilesIn(in);
    typePasswords(kPassword, kPassword);
    // No output folder chosen but the preset: the input's own.
    const fs::path encrypted = in / "1_holiday.raw";
    runToEnd(kEncryptButton, [&] { return fs::exists(encrypted); });
    // Nonce, salt and tag around the data, and nothing before them.
    EXPECT_EQ(fs::file_size(encrypted), fs::file_size(original) + 12 + 64 + 16);

    chooseInputFile(encrypted);
    typeInto(kPasswordField, kPassword);
    const fs::path decrypted = in / "1_1_holiday.raw";
    runToEnd(kDecryptButton, [&] { return fs::exists(decrypted); });
    EXPECT_EQ(readFile(decrypted), readFile(original));
}

// Stop while the first of three files is being encrypted: that file is
// finished and decrypts, the others are never started.
TEST_F(EndToEndTest, StopEndsTheRunAfterTheFileInProgress) {
    const fs::path in = work.path() / "backups";
    fs::create_directories(in);
    // Compressing random bytes is slow: each of these files takes about a
    // second, far longer than the way from the screen to the Stop button.
    const std::vector<std::string> originals{"part1.bin", "part2.bin", "part3.bin"};
    for (std::size_t i = 0; i < originals.size(); ++i) {
        writeFile(in / originals[i], testsupport::pseudoRandomBytes(40u << 20, static_cast<std::uint32_t>(10 + i)));
    }

    chooseAllFilesIn(in);
    typePasswords(kPassword, kPassword);
    click(kCompressBox);
    click(kEncryptButton);
    // The status lines are written as the first file starts.
    ASSERT_TRUE(waitUntil([&] { return statusShown(); }, 60)) << "the run did not start a file";
    click(kStopButton);
    ASSERT_TRUE(waitUntil([&] { return pageEnabled(); }, 120)) << "the run did not end";

    std::vector<std::string> written;
    for (const std::string& name : names(in)) {
        if (std::find(originals.begin(), originals.end(), name) == originals.end()) {
            written.push_back(name);
        }
    }
    ASSERT_EQ(written.size(), 1u) << "the run went past the file in progress";
    ASSERT_EQ(written[0].substr(0, 2), "1_");
    EXPECT_EQ(progressPercent(), 33);

    const fs::path encrypted = in / written[0];
    const fs::path decrypted = in / ("1_" + written[0]);
    chooseInputFile(encrypted);
    typeInto(kPasswordField, kPassword);
    runToEnd(kDecryptButton, [&] { return fs::exists(decrypted); });
    EXPECT_EQ(readFile(decrypted), readFile(in / written[0].substr(2)));
}

// The hasher's SHA-256 of a file and of a typed text, as the system's own
// tool computes them.
TEST_F(EndToEndTest, HasherAgreesWithSha256sumForAFileAndATypedText) {
    const fs::path file = work.path() / "download.iso";
    writeFile(file, testsupport::pseudoRandomBytes(3u << 20, 4));
    const std::string typed = "Pack my box with five dozen liquor jugs & 42 more!";
    const fs::path typedFile = work.path() / "typed.txt";
    writeFile(typedFile, typed);

    showPage(kHasherPage);
    click(kHashButton);
    chooseFile(text("C_MBOX_OPEN_KEYFILE"), file);
    const std::string fileDigest = sha256sum(file);
    EXPECT_TRUE(waitUntil([&] { return lowerHex(copyField(kSha256Field)) == fileDigest; }, 30))
        << "shown: " << copyField(kSha256Field) << ", sha256sum: " << fileDigest;

    // SHA-256 is the third of six digests: a click on the text source while
    // the others are computed would be lost.
    ASSERT_TRUE(waitUntil([&] { return hashSourcesEnabled(); }, 30)) << "the file's hash did not end";
    click(kTextSource);
    typeInto(kHashInput, typed);
    click(kHashButton);
    const std::string textDigest = sha256sum(typedFile);
    EXPECT_TRUE(waitUntil([&] { return lowerHex(copyField(kSha256Field)) == textDigest; }, 30))
        << "shown: " << copyField(kSha256Field) << ", sha256sum: " << textDigest;
}

// Choosing another file empties the digest fields as its path shows: no
// digest of the last file stands under it while its own are computed. The
// file is large (sparse, so it reads fast and costs no disk), and the
// SHA-256 field, the third to be filled, waits seconds for its digest.
TEST_F(EndToEndTest, ChoosingAnotherFileShowsNoDigestOfTheLastOneUnderItsPath) {
    const fs::path small = work.path() / "small.txt";
    writeFile(small, std::string("a small file"));
    const fs::path large = work.path() / "large.img";
    writeFile(large, std::string());
    fs::resize_file(large, std::uintmax_t{768} << 20);

    showPage(kHasherPage);
    click(kHashButton);
    chooseFile(text("C_MBOX_OPEN_KEYFILE"), small);
    const std::string smallDigest = sha256sum(small);
    ASSERT_TRUE(waitUntil([&] { return lowerHex(copyField(kSha256Field)) == smallDigest; }, 30))
        << "the small file's digest is not shown";

    click(kHashButton);
    chooseFile(text("C_MBOX_OPEN_KEYFILE"), large);
    const Rect inside{kSha256Field.x + 3, kSha256Field.y + 3, kSha256Field.width - 6, kSha256Field.height - 6};
    // The window redraws where the chooser was, and may show the field's
    // background alone for a moment: what counts is what it shows once still.
    require(desktop->waitUntilStill(onPage(kSha256Field), 10), "the SHA-256 field does not settle");
    EXPECT_FALSE(desktop->any(onPage(inside), isInk))
        << "the SHA-256 field shows a digest under the large file's path";
    const std::string largeDigest = sha256sum(large);
    EXPECT_TRUE(waitUntil([&] { return lowerHex(copyField(kSha256Field)) == largeDigest; }, 120))
        << "shown: " << copyField(kSha256Field) << ", sha256sum: " << largeDigest;
}

// A copied password is on the clipboard for other programs, and leaves it
// with the program.
TEST_F(EndToEndTest, CopiedPasswordIsOnTheClipboardUntilTheProgramEnds) {
    showPage(kPasswordPage);
    click(kGenerateButton);
    ASSERT_TRUE(waitUntil([&] { return copyField(passwordField(1)).size() == kPasswordLength; }, 10))
        << "no password generated";
    const std::string second = copyField(passwordField(1));
    const std::string first = copyField(passwordField(0));
    ASSERT_EQ(first.size(), kPasswordLength);
    EXPECT_NE(first, second);

    // The clipboard holds the first row's text now; the second row's button
    // copies that row.
    click(copyButton(1));
    EXPECT_TRUE(waitUntil([&] { return desktop->clipboard() == second; }, 10))
        << "on the clipboard: " << desktop->clipboard().value_or("(nothing)");

    ASSERT_EQ(closeProgram(), 0);
    const std::optional<std::string> after = desktop->clipboard();
    EXPECT_TRUE(!after || after->find(second) == std::string::npos) << "the password outlived the program";
}

// With the key file among the chosen files and the originals to be deleted,
// the run would delete the one file every output needs: it is refused, and
// nothing is written or deleted.
TEST_F(EndToEndTest, TheKeyFileAmongTheInputsIsNeverDeletedWithTheOriginals) {
    const fs::path in = work.path() / "vault";
    fs::create_directories(in);
    const fs::path letter = in / "letter.txt";
    const fs::path keyFile = in / "secret.key";
    writeFile(letter, testsupport::textLikeBytes(20000, 5));
    writeFile(keyFile, testsupport::pseudoRandomBytes(4096, 6));
    const Bytes letterBefore = readFile(letter);
    const Bytes keyBefore = readFile(keyFile);

    chooseAllFilesIn(in);
    click(kKeyFileBox);
    click(kKeyFileButton);
    chooseFile(text("C_MBOX_OPEN_KEY_FILE"), keyFile);
    click(kDeleteBox);
    typePasswords(kPassword, kPassword);
    click(kEncryptButton);
    const WindowId box = dialog(text("C_BOX_KEYFILE"));
    std::string shown;
    EXPECT_TRUE(waitUntil([&] { return (shown = messageOf(box)) == text("C_MBOX_KEYFILE_DELETE"); }, 10))
        << "the message box says: " << shown;
    answer(box);
    ASSERT_TRUE(waitUntil([&] { return pageEnabled(); }, 30));
    EXPECT_EQ(names(in), (std::vector<std::string>{"letter.txt", "secret.key"}));
    EXPECT_EQ(readFile(letter), letterBefore);
    EXPECT_EQ(readFile(keyFile), keyBefore);
}

// "2_a" and "a" decrypted together, in the chooser's order: the output of
// "a" would be "2_a", the other input. Whatever the program asks or says is
// answered as Return answers it; both inputs stay as they were.
TEST_F(EndToEndTest, DecryptingAFileBesideItsNumberedNamesakeReplacesNeither) {
    const fs::path in = work.path() / "inbox";
    fs::create_directories(in);
    const fs::path first = work.path() / "first.txt";
    const fs::path second = work.path() / "second.txt";
    writeFile(first, testsupport::textLikeBytes(30000, 7));
    writeFile(second, testsupport::textLikeBytes(30000, 8));
    encryptAsTheProgramDoes(first, in / "2_a", kPassword);
    encryptAsTheProgramDoes(second, in / "a", kPassword);
    const Bytes numberedBefore = readFile(in / "2_a");
    const Bytes plainNameBefore = readFile(in / "a");

    chooseAllFilesIn(in);
    typeInto(kPasswordField, kPassword);
    click(kDecryptButton);
    answer(dialog(text("C_MBOX_FILE")));
    ASSERT_TRUE(waitUntil([&] { return pageEnabled() && !desktop->hasDialog(main); }, 60)) << "the run did not end";
    EXPECT_EQ(readFile(in / "2_a"), numberedBefore);
    EXPECT_EQ(readFile(in / "a"), plainNameBefore);
    EXPECT_EQ(readFile(in / "1_2_a"), readFile(first));
}

// A Stop pressed while nothing runs is no Stop for the next run.
TEST_F(EndToEndTest, AStopWhileIdleDoesNotStopTheNextRun) {
    const fs::path in = work.path() / "drafts";
    fs::create_directories(in);
    writeFile(in / "draft.txt", testsupport::textLikeBytes(10000, 9));

    chooseAllFilesIn(in);
    click(kStopButton);
    typePasswords(kPassword, kPassword);
    runToEnd(kEncryptButton, [&] { return fs::exists(in / "1_draft.txt"); });
    EXPECT_EQ(progressPercent(), 100);
}

// The test's mounts in a mount namespace of its own, which the program it
// starts shares and which goes with both.
class EndToEndWithMountsTest : public EndToEndTest {
protected:
    void SetUp() override {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no mount namespace of the test's own here";
        }
        EndToEndTest::SetUp();
    }

    void TearDown() override {
        EndToEndTest::TearDown();
        for (const fs::path& mounted : mounts) {
            ::umount2(mounted.c_str(), MNT_DETACH);
        }
    }

    // A file system of `size` bytes at `folder`.
    void mountSmallFileSystem(const fs::path& folder, std::size_t size) {
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(size);
        require(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0, "cannot mount " + folder.string());
        mounts.push_back(folder);
    }

    std::vector<fs::path> mounts;
};

// Decrypting with the right password into a folder that fills up: the
// message names the output and says it could not be written, not that the
// password was wrong; nothing is left in the folder.
TEST_F(EndToEndWithMountsTest, DecryptingIntoAFullFolderNamesTheOutputNotAWrongPassword) {
    const fs::path original = work.path() / "report.bin";
    const fs::path encrypted = work.path() / "report.enc";
    writeFile(original, testsupport::pseudoRandomBytes(1u << 20, 12));
    encryptAsTheProgramDoes(original, encrypted, kPassword);
    const fs::path full = work.path() / "full";
    mountSmallFileSystem(full, 64u << 10);

    chooseInputFile(encrypted);
    chooseOutputFolder(full);
    typeInto(kPasswordField, kPassword);
    click(kDecryptButton);
    const WindowId box = dialog(text("C_MBOX_FILE"));
    const std::string expected = text("C_MBOX_OUTPUT_ERROR") + ": " + (full / "1_report.enc").string();
    std::string shown;
    EXPECT_TRUE(waitUntil([&] { return (shown = messageOf(box)) == expected; }, 10))
        << "the message box says: " << shown;
    EXPECT_EQ(shown.find(text("C_MBOX_DECRYPT_ERROR")), std::string::npos);
    answer(box);
    ASSERT_TRUE(waitUntil([&] { return pageEnabled(); }, 30));
    EXPECT_TRUE(names(full).empty());
}

// Only Yes writes over files that hold the user's own data under the
// outputs' names. Escape and the close box keep them, and so do Return and
// space pressed as a question comes up: No is the default. Yes is still its
// mnemonic away. The decryption run skips each such file and goes on; the
// encryption run ends at its first.
TEST_F(EndToEndTest, OnlyYesAtTheOverwriteQuestionsReplacesTheExistingFiles) {
    const fs::path sealed = work.path() / "sealed";
    const fs::path out = work.path() / "mine";
    fs::create_directories(sealed);
    fs::create_directories(out);
    const fs::path plain = work.path() / "plain.txt";
    writeFile(plain, testsupport::textLikeBytes(20000, 13));
    encryptAsTheProgramDoes(plain, sealed / "alpha.bin", kPassword);
    encryptAsTheProgramDoes(plain, sealed / "beta.bin", kPassword);
    const std::vector<std::string> own{"1_alpha.bin", "2_beta.bin"};
    writeFile(out / own[0], testsupport::pseudoRandomBytes(5000, 14));
    writeFile(out / own[1], testsupport::pseudoRandomBytes(5000, 15));
    const Bytes firstBefore = readFile(out / own[0]);
    const Bytes secondBefore = readFile(out / own[1]);

    // How a question is answered. Reading its text selects it, which takes
    // the keyboard from the buttons; so a key that answers through the
    // button that has the keyboard is pressed at once, as a person in a
    // hurry presses it, and the question is known by what the run does.
    struct Answer {
        std::string name;
        std::function<void(WindowId)> give;
        bool readFirst;
    };
    const auto pressing = [this](const std::string& key) {
        return [this, key](WindowId box) {
            desktop->focus(box);
            desktop->keys({key});
        };
    };
    const Answer escape{"Escape", pressing("Escape"), true};
    const Answer closeBox{"the close box", [&](WindowId box) { desktop->requestClose(box); }, true};
    const Answer enter{"Return", pressing("Return"), false};
    const Answer space{"space", pressing("space"), false};
    const Answer yes{"Yes by its mnemonic", pressing("alt+y"), true};

    // Waits for the question, checks that it is the one expected, and
    // answers it.
    const auto atQuestion = [&](const std::string& question, const Answer& answer) {
        SCOPED_TRACE(answer.name);
        const WindowId box = dialog(text("C_MBOX_FILE"));
        if (answer.readFirst) {
            std::string shown;
            EXPECT_TRUE(waitUntil([&] { return (shown = messageOf(box)) == question; }, 10))
                << "the message box says: " << shown;
        }
        answer.give(box);
        require(desktop->waitUntilGone(box, 10), "the question stayed after " + answer.name);
    };
    const auto runEnded = [&] { return waitUntil([&] { return pageEnabled() && !desktop->hasDialog(main); }, 60); };
    const auto expectKept = [&] {
        EXPECT_EQ(names(out), own);
        EXPECT_EQ(readFile(out / own[0]), firstBefore);
        EXPECT_EQ(readFile(out / own[1]), secondBefore);
    };

    chooseAllFilesIn(sealed);
    chooseOutputFolder(out);
    for (const auto& [first, second] : {std::pair{escape, closeBox}, std::pair{enter, space}}) {
        typeInto(kPasswordField, kPassword);
        click(kDecryptButton);
        atQuestion(text("C_MBOX_DECRYPT_FILE_EXIST"), first);
        atQuestion(text("C_MBOX_DECRYPT_FILE_EXIST"), second);
        ASSERT_TRUE(runEnded()) << "the decryption run did not end";
        expectKept();
    }

    // The same files and folder, encrypted: each run ends at the first
    // question, and the second output is never asked about. The password
    // fields keep their texts for the next run.
    const std::string firstQuestion = text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + (out / own[0]).string();
    typePasswords(kPassword, kPassword);
    for (const Answer& answer : {escape, enter, space}) {
        click(kEncryptButton);
        atQuestion(firstQuestion, answer);
        ASSERT_TRUE(runEnded()) << "the encryption run did not end after " << answer.name;
        expectKept();
    }

    // Yes writes over the first, and the run goes on to ask about the
    // second.
    click(kEncryptButton);
    atQuestion(firstQuestion, yes);
    atQuestion(text("C_MBOX_ENCRYPT_FILE_EXIST") + " " + (out / own[1]).string(), enter);
    ASSERT_TRUE(runEnded()) << "the encryption run did not end";
    EXPECT_EQ(names(out), own);
    EXPECT_NE(readFile(out / own[0]), firstBefore);
    EXPECT_EQ(readFile(out / own[1]), secondBefore);
}

// A large file compressed and encrypted into another folder with Delete
// originals ticked; while the run works on it, another program makes a
// small file of its own under the output's name. That file stays as the
// other program wrote it: the finished output is dropped, with nothing of
// it left under any name, a message names the output and says why, and the
// original is not deleted, since it has no output.
TEST_F(EndToEndTest, AFileThatAppearsAtTheOutputsPlaceDuringTheRunIsKeptAndSoIsTheInput) {
    const fs::path in = work.path() / "documents";
    const fs::path out = work.path() / "encrypted";
    fs::create_directories(in);
    fs::create_directories(out);
    const fs::path original = in / "doc.txt";
    writeLargeText(original, 19);
    const std::uintmax_t originalSize = fs::file_size(original);
    const std::string originalDigest = sha256sum(original);
    const fs::path output = out / "1_doc.txt";
    const Bytes theirs = testsupport::textLikeBytes(3000, 20);

    // No file stood at the output's name when the run would have asked.
    startEncryptingDeletingTheOriginal(original, out);
    ASSERT_TRUE(writeNewFile(output, theirs)) << "the output took its name before the other program could write";
    expectOneMessageAndTheEnd(text("C_MBOX_OUTPUT_APPEARED") + ": " + output.string(), "the output");

    EXPECT_EQ(names(out), std::vector<std::string>{output.filename().string()});
    if (fs::exists(output)) {
        const Bytes found = readFile(output);
        EXPECT_TRUE(found == theirs) << "the other program's file was replaced: " << found.size()
                                     << " bytes there, not its " << theirs.size();
    }
    EXPECT_EQ(names(in), std::vector<std::string>{original.filename().string()});
    ASSERT_TRUE(fs::exists(original)) << "the original was deleted";
    EXPECT_EQ(fs::file_size(original), originalSize);
    EXPECT_EQ(sha256sum(original), originalDigest);
}

// A large file compressed and encrypted into another folder with Delete
// originals ticked; while the run still reads it, another program saves a
// new version of it as editors and sync clients save: the whole new file
// beside it, then renamed over its name. The file being read has lost its
// name, so no path names the version the output would hold, and the run
// cannot tell that version from a changed one: the file fails, a message
// names it and says it changed, and no output of it is left in either
// folder. The new version was never encrypted, so it must not be deleted
// in the original's place: it stays under the original's name as it was
// saved.
TEST_F(EndToEndTest, ANewVersionSavedOverTheInputDuringTheRunIsKeptWithDeleteOriginals) {
    const fs::path in = work.path() / "documents";
    const fs::path out = work.path() / "encrypted";
    fs::create_directories(in);
    fs::create_directories(out);
    const fs::path original = in / "doc.txt";
    writeLargeText(original, 21, kMebibytesToActOn);
    const fs::path saved = in / ".doc.txt.new";
    const Bytes newVersion = testsupport::textLikeBytes(3000, 22);

    actWhileTheRunReads(original, out, [&] {
        require(writeNewFile(saved, newVersion), "cannot write " + saved.string());
        require(::rename(saved.c_str(), original.c_str()) == 0, "cannot rename " + saved.string() + " over it");
    });
    expectOneMessageAndTheEnd(text("C_MBOX_INPUT_CHANGED") + ": " + original.string(), "the input");

    EXPECT_EQ(names(in), std::vector<std::string>{original.filename().string()});
    ASSERT_TRUE(fs::exists(original)) << "the new version was deleted";
    const Bytes found = readFile(original);
    EXPECT_TRUE(found == newVersion) << "the file under the original's name is not the new version: " << found.size()
                                     << " bytes there, not its " << newVersion.size();
    EXPECT_TRUE(names(out).empty()) << "an output was left: " << names(out).front();
}

// A large text compressed and encrypted with Delete originals ticked;
// while the run reads it, another program edits eight bytes of it in place
// and puts its modification time back, as tag editors and `touch -r` do:
// neither its size nor its modification time tells of the edit, only its
// change time does. The run cannot tell which version its output holds:
// the file fails, a message names it and says it changed, no output is
// left, and the file stays with the edit in it, which deleting it would
// have lost for good.
TEST_F(EndToEndTest, AnInputEditedInPlaceWithItsTimePutBackDuringTheRunIsKeptWithDeleteOriginals) {
    const fs::path in = work.path() / "documents";
    const fs::path out = work.path() / "encrypted";
    fs::create_directories(in);
    fs::create_directories(out);
    const fs::path original = in / "doc.txt";
    writeLargeText(original, 23, kMebibytesToActOn);
    const Bytes edit{'E', 'D', 'I', 'T', 'E', 'D', '!', '\n'};
    // The file as the other program leaves it, edited in a copy apart.
    const fs::path edited = work.path() / "edited.txt";
    fs::copy_file(original, edited);
    testsupport::rewriteKeepingTheTime(edited, edit);
    const std::string editedDigest = sha256sum(edited);
    const auto modified = fs::last_write_time(original);

    actWhileTheRunReads(original, out, [&] { testsupport::rewriteKeepingTheTime(original, edit); });
    ASSERT_EQ(fs::last_write_time(original), modified) << "the edit did not put the modification time back";
    expectOneMessageAndTheEnd(text("C_MBOX_INPUT_CHANGED") + ": " + original.string(), "the input");

    EXPECT_EQ(names(in), std::vector<std::string>{original.filename().string()});
    ASSERT_TRUE(fs::exists(original)) << "the edited file was deleted";
    EXPECT_EQ(sha256sum(original), editedDigest) << "the file does not hold the edit";
    EXPECT_TRUE(names(out).empty()) << "an output was left: " << names(out).front();
}

// A close during a search that will fail (a file without the header, a
// wrong password) is taken at once, and the search runs to its end; then
// nothing more is said or asked, so that nothing keeps the program, with
// the password and the keys in its memory, until someone answers: it ends
// by itself. The search goes up to the highest strength: tens of seconds
// and 2 GiB.
TEST_F(EndToEndTest, SlowClosingDuringAFailingSearchEndsTheProgramWithoutAWord) {
    const fs::path in = work.path() / "archive";
    fs::create_directories(in);
    const fs::path sealed = in / "letters.bin";
    writeFile(sealed, testsupport::pseudoRandomBytes(50000, 16));

    chooseInputFile(sealed);
    typeInto(kPasswordField, kPassword);
    click(kDecryptButton);
    ASSERT_TRUE(waitUntil([&] { return statusShown(); }, 60)) << "the search did not start";
    desktop->requestClose(main);

    // A box of the main window's, or one with a run's caption that no
    // window owns.
    const auto anyMessage = [&] {
        return desktop->hasDialog(main) || desktop->waitForWindow(text("C_MBOX_FILE"), 0).has_value() ||
               desktop->waitForWindow(text("C_MBOX_DECRYPT"), 0).has_value();
    };
    bool shown = false;
    const bool ended = waitUntil(
        [&] {
            shown = anyMessage();
            return shown || !program->running();
        },
        300);
    EXPECT_FALSE(shown) << "a message was shown after the close";
    ASSERT_TRUE(ended && !shown) << "the program did not end";
    EXPECT_EQ(program->waitForExit(0), 0);
    EXPECT_EQ(names(in), std::vector<std::string>{"letters.bin"});
}

// The keys that a file made at low strength with a key file may be under,
// one for each key derivation: derived from `password` with the digest of
// a key file holding `keyBytes` as the salt.
std::vector<Bytes> keyFileKeys(const std::string& password, const Bytes& keyBytes) {
    const auto digest = Botan::HashFunction::create_or_throw("SHA-3(512)")->process(keyBytes);
    const Bytes salt(digest.begin(), digest.end());
    std::vector<Bytes> keys;
    for (const std::string_view kdf : KDF_NAMES) {
        keys.push_back(testsupport::strength0Key(std::string(kdf), password, salt));
    }
    return keys;
}

// Whether `encrypted`, made without the header, holds `expected` under one
// of `keys` (keyFileKeys) and some cipher, inflated when `compressed`: read
// as an independent reader would.
bool opensWith(const fs::path& encrypted, const std::vector<Bytes>& keys, const Bytes& expected,
               bool compressed = false) {
    const testsupport::EncryptedFile file(encrypted);
    for (const Bytes& key : keys) {
        for (const std::string_view cipher : CIPHER_NAMES) {
            try {
                return file.open(key, std::string(cipher), compressed) == expected;
            } catch (const std::exception&) {
                // Not this key derivation and cipher.
            }
        }
    }
    return false;
}

// Whether `encrypted`, made without the header at low strength, opens under
// `password` with the key file's digest as its salt, under some key
// derivation and cipher: read as an independent reader would.
bool opensWithKeyFile(const fs::path& encrypted, const std::string& password, const fs::path& keyFile,
                      const Bytes& expected) {
    return opensWith(encrypted, keyFileKeys(password, readFile(keyFile)), expected);
}

// The desktop's list of recently used files, as the program finds it
// (GTK reads it from the user's data folder), holding another program's
// entry before the program starts, laid out as GTK writes it, and older
// than the month after which GTK drops an entry by default.
class EndToEndWithRecentFilesTest : public EndToEndTest {
protected:
    void beforeStart() override {
        // The program's environment is this process's: the list lies in
        // the test's own home, never in that of whoever runs the tests.
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        require(dataHome != nullptr && fs::path(dataHome) == desktop->home() / ".local" / "share",
                "the desktop's data folder is not in the test's home");
        recentFiles = fs::path(dataHome) / "recently-used.xbel";
        fs::create_directories(recentFiles.parent_path());
        writeFile(recentFiles, kOtherProgramsEntry);
    }

    static constexpr const char* kOtherProgramsEntry = R"xbel(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///srv/shared/minutes.odt" added="2024-05-02T09:12:40.123456Z" modified="2024-05-02T09:12:40.123457Z" visited="2024-05-02T09:12:40.123456Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:applications>
          <bookmark:application name="Writer" exec="&apos;writer %u&apos;" modified="2024-05-02T09:12:40.123456Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>)xbel";

    fs::path recentFiles;
};

// Key file ticked and a key file chosen in the chooser: the output's key
// comes from the key file, and the file decrypts with it, searched for
// with the box still ticked. None of the files chosen is added to the
// desktop's list of recent files, and the other program's entry stays.
TEST_F(EndToEndWithRecentFilesTest, AFileEncryptedWithAKeyFileDecryptsWithItAndNoChosenFileIsRecordedAsRecent) {
    const fs::path in = work.path() / "journal";
    const fs::path keys = work.path() / "keys";
    fs::create_directories(in);
    fs::create_directories(keys);
    const fs::path original = in / "diary.txt";
    const fs::path keyFile = keys / "door.key";
    writeFile(original, testsupport::textLikeBytes(50000, 16));
    writeFile(keyFile, testsupport::pseudoRandomBytes(4096, 17));

    chooseAllFilesIn(in);
    click(kKeyFileBox);
    click(kKeyFileButton);
    chooseFile(text("C_MBOX_OPEN_KEY_FILE"), keyFile);
    typePasswords(kPassword, kPassword);
    const fs::path encrypted = in / "1_diary.txt";
    runToEnd(kEncryptButton, [&] { return fs::exists(encrypted); });
    EXPECT_TRUE(opensWithKeyFile(encrypted, kPassword, keyFile, readFile(original)))
        << "the output's key does not come from the key file";

    chooseInputFile(encrypted);
    typeInto(kPasswordField, kPassword);
    const fs::path decrypted = in / "1_1_diary.txt";
    runToEnd(kDecryptButton, [&] { return fs::exists(decrypted); });
    EXPECT_EQ(readFile(decrypted), readFile(original));

    // GTK writes the list a moment after a file is added to it, and when
    // the program ends.
    ASSERT_EQ(closeProgram(), 0);
    const Bytes recent = readFile(recentFiles);
    EXPECT_EQ(std::string(recent.begin(), recent.end()), kOtherProgramsEntry) << "the list of recent files changed";
}

// Three files compressed and encrypted with a key file and Delete
// originals ticked, the first a large one; once the run has hashed the key
// file, and before it has finished any output, another program saves a new
// key file as editors and sync clients save: the whole new file beside it,
// then renamed over its name. Every output opens only with the key file as
// the run read it, which no path names any longer: an original deleted
// would be left only in an output that the key file at hand does not open.
// So no original is deleted, and one message names the key file and says
// so; the run goes on with every file, and each output opens with the key
// file's content as it was read, not with the new one.
TEST_F(EndToEndTest, AKeyFileReplacedDuringTheRunKeepsEveryOriginalWithDeleteOriginals) {
    const fs::path in = work.path() / "album";
    const fs::path out = work.path() / "encrypted";
    const fs::path keys = work.path() / "keys";
    fs::create_directories(in);
    fs::create_directories(out);
    fs::create_directories(keys);
    // The chooser lists the files by name, and the run takes them in its
    // order: the large one first.
    const std::vector<std::string> inputs{"a-scans.txt", "b-notes.txt", "c-letter.txt"};
    writeLargeText(in / inputs[0], 24, kMebibytesToActOn);
    writeFile(in / inputs[1], testsupport::textLikeBytes(40000, 25));
    writeFile(in / inputs[2], testsupport::textLikeBytes(50000, 26));
    std::vector<std::string> digests;
    for (const std::string& name : inputs) {
        digests.push_back(sha256sum(in / name));
    }
    const fs::path keyFile = keys / "door.key";
    const Bytes originalKey = testsupport::pseudoRandomBytes(4096, 27);
    const Bytes newKey = testsupport::pseudoRandomBytes(4096, 28);
    writeFile(keyFile, originalKey);
    const fs::path saved = keys / ".door.key.new";

    chooseAllFilesIn(in);
    chooseOutputFolder(out);
    click(kKeyFileBox);
    click(kKeyFileButton);
    chooseFile(text("C_MBOX_OPEN_KEY_FILE"), keyFile);
    click(kCompressBox);
    click(kDeleteBox);
    typePasswords(kPassword, kPassword);
    click(kEncryptButton);
    // The key file is hashed before any output is made.
    ASSERT_TRUE(waitUntil([&] { return holdsUnnamedFileIn(program->pid(), out); }, 60))
        << "the run did not start writing its output";
    ASSERT_TRUE(writeNewFile(saved, newKey)) << "cannot write " << saved;
    ASSERT_EQ(::rename(saved.c_str(), keyFile.c_str()), 0) << "cannot rename " << saved << " over " << keyFile;
    // No output has its name yet, so no original has been removed.
    ASSERT_TRUE(names(out).empty()) << "the run finished an output before the key file was replaced";
    expectOneMessageAndTheEnd(text("C_MBOX_KEYFILE_ORIGINALS_KEPT") + ": " + keyFile.string(), "the key file");

    EXPECT_EQ(names(in), inputs);
    EXPECT_EQ(names(keys), std::vector<std::string>{keyFile.filename().string()});
    EXPECT_EQ(readFile(keyFile), newKey);
    EXPECT_EQ(names(out).size(), inputs.size());
    const std::vector<Bytes> underOriginalKey = keyFileKeys(kPassword, originalKey);
    const std::vector<Bytes> underNewKey = keyFileKeys(kPassword, newKey);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        ASSERT_TRUE(fs::exists(in / inputs[i])) << "the original was deleted";
        EXPECT_EQ(sha256sum(in / inputs[i]), digests[i]);
        const std::optional<fs::path> output = outputOf(out, inputs[i]);
        ASSERT_TRUE(output) << "no output";
        const Bytes plain = readFile(in / inputs[i]);
        EXPECT_TRUE(opensWith(*output, underOriginalKey, plain, true))
            << "the output does not open with the key file as it was read";
        EXPECT_FALSE(opensWith(*output, underNewKey, plain, true)) << "the output opens with the new key file";
    }
}

// A file that is itself one zlib stream, encrypted without the header and
// without Compress, with the original deleted: decrypting gives back its own
// bytes, not the content of the stream.
TEST_F(EndToEndTest, AZlibStreamEncryptedWithoutHeaderOrCompressionComesBackAsItWas) {
    const fs::path in = work.path() / "objects";
    fs::create_directories(in);
    const fs::path original = in / "object.zz";
    const Bytes stream = testsupport::zlibStreamOf(testsupport::textLikeBytes(100000, 13));
    writeFile(original, stream);

    chooseAllFilesIn(in);
    click(kDeleteBox);
    typePasswords(kPassword, kPassword);
    const fs::path encrypted = in / "1_object.zz";
    runToEnd(kEncryptButton, [&] { return fs::exists(encrypted) && !fs::exists(original); });

    chooseInputFile(encrypted);
    typeInto(kPasswordField, kPassword);
    const fs::path decrypted = in / "1_1_object.zz";
    runToEnd(kDecryptButton, [&] { return fs::exists(decrypted); });
    EXPECT_EQ(readFile(decrypted), stream);
}

// What another program put on the clipboard after a password was copied is
// still there when the program has ended.
TEST_F(EndToEndTest, ClosingLeavesWhatAnotherProgramCopiedSince) {
    showPage(kPasswordPage);
    click(kGenerateButton);
    std::string password;
    ASSERT_TRUE(waitUntil([&] { return (password = copyField(passwordField(0))).size() == kPasswordLength; }, 10))
        << "no password generated";
    click(copyButton(0));
    ASSERT_TRUE(waitUntil([&] { return desktop->clipboard() == password; }, 10)) << "the password was not copied";

    const std::string note = "a note another program copied";
    const std::unique_ptr<Child> other = desktop->offerOnClipboard(note);
    ASSERT_EQ(closeProgram(), 0);
    EXPECT_TRUE(other->running()) << "the other program lost the clipboard";
    EXPECT_EQ(desktop->clipboard().value_or("(nothing)"), note);
}

// A password copied with Ctrl+C from its field is withdrawn with the
// program, as one copied with its button is, and no clipboard manager is
// asked to keep it when the program ends.
TEST_F(EndToEndTest, PasswordCopiedWithCtrlCIsNeitherKeptByAClipboardManagerNorLeftBehind) {
    const uitest::ClipboardManagerStandIn manager;
    ASSERT_TRUE(manager.ok()) << "no clipboard manager on the screen";
    showPage(kPasswordPage);
    click(kGenerateButton);
    std::string password;
    ASSERT_TRUE(waitUntil([&] { return (password = copyField(passwordField(2))).size() == kPasswordLength; }, 10))
        << "no password generated";

    ASSERT_EQ(closeProgram(), 0);
    EXPECT_EQ(manager.saveRequests(), 0) << "a clipboard manager was asked to keep the password";
    const std::optional<std::string> after = desktop->clipboard();
    EXPECT_TRUE(!after || after->find(password) == std::string::npos) << "the password outlived the program";
}

// A digest copied with Ctrl+C is the toolkit's own copy, as before: the
// clipboard manager is asked to keep it when the program ends.
TEST_F(EndToEndTest, DigestCopiedWithCtrlCIsOfferedToAClipboardManagerAtExit) {
    const uitest::ClipboardManagerStandIn manager;
    ASSERT_TRUE(manager.ok()) << "no clipboard manager on the screen";
    showPage(kHasherPage);
    click(kTextSource);
    typeInto(kHashInput, "a text to hash");
    click(kHashButton);
    ASSERT_TRUE(waitUntil([&] { return copyField(kSha256Field).size() == 64; }, 30)) << "no digest shown";

    ASSERT_EQ(closeProgram(), 0);
    EXPECT_EQ(manager.saveRequests(), 1);
}

// A password typed into the encryption page's field, shown in plain text
// and copied with Ctrl+C, is withdrawn with the program, as the
// generator's are, and no clipboard manager is asked to keep it.
TEST_F(EndToEndTest, TypedPasswordCopiedWithCtrlCIsNeitherKeptByAClipboardManagerNorLeftBehind) {
    const uitest::ClipboardManagerStandIn manager;
    ASSERT_TRUE(manager.ok()) << "no clipboard manager on the screen";
    click(kUnhideBox);
    typeInto(kPasswordField, kPassword);
    copyField(kPasswordField);
    ASSERT_TRUE(waitUntil([&] { return desktop->clipboard() == kPassword; }, 10))
        << "on the clipboard: " << desktop->clipboard().value_or("(nothing)");

    ASSERT_EQ(closeProgram(), 0);
    EXPECT_EQ(manager.saveRequests(), 0) << "a clipboard manager was asked to keep the password";
    const std::optional<std::string> after = desktop->clipboard();
    EXPECT_TRUE(!after || after->find(kPassword) == std::string::npos) << "the password outlived the program";
}

// The program started from a folder of documents, as from a terminal there.
class EndToEndFromDocumentsTest : public EndToEndTest {
protected:
    void beforeStart() override {
        fs::create_directories(documents);
        startFolder = documents;
    }

    fs::path documents = work.path() / "documents";
};

// The choosers open in the folder the program was started from: a bare
// name typed into one is a name in that folder.
TEST_F(EndToEndFromDocumentsTest, ChoosersOpenInTheFolderTheProgramWasStartedFrom) {
    writeFile(documents / "letter.txt", testsupport::textLikeBytes(20000, 18));
    fs::create_directories(documents / "sealed");

    chooseInputFile("letter.txt");
    chooseOutputFolder("sealed");
    typePasswords(kPassword, kPassword);
    runToEnd(kEncryptButton, [&] { return fs::exists(documents / "sealed" / "1_letter.txt"); });

    showPage(kHasherPage);
    click(kHashButton);
    chooseFile(text("C_MBOX_OPEN_KEYFILE"), "letter.txt");
    const std::string digest = sha256sum(documents / "letter.txt");
    EXPECT_TRUE(waitUntil([&] { return lowerHex(copyField(kSha256Field)) == digest; }, 30))
        << "shown: " << copyField(kSha256Field) << ", sha256sum: " << digest;
}

} // namespace
} // namespace e2e
