// Start-up and exit: the asset check's refusal, the main window, the
// clipboard at exit, and the program itself started as a user starts it.

#include "tests/ui_window/WindowTestSupport.h"
#include "tests/support/XDisplay.h"

#include "ui/EncryptApp.h"
#include "ui/OwnClipboard.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace uitest;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

const char* const kIntegrityText = "The integrity of the application has been compromised";
const char* const kIntegrityCaption = "ERROR INTEGRITY";
const char* const kTitle = "Quorvane v. 1.0.0";

EncryptApp& app() {
    auto* encryptApp = dynamic_cast<EncryptApp*>(wxTheApp);
    if (encryptApp == nullptr) {
        throw std::runtime_error("the application object is not the program's");
    }
    return *encryptApp;
}

// ---- OnInit in this process ------------------------------------------------

struct BrokenFolder {
    const char* name;
    void (*breakIt)(const fs::path& files);
};

class RefusedStartTest : public ::testing::TestWithParam<BrokenFolder> {};

TEST_P(RefusedStartTest, ShowsTheFixedMessageAndCreatesNoWindow) {
    AppFolder folder;
    GetParam().breakIt(folder.files());
    CapturedLog log;
    bool started = true;
    wxTEST_DIALOG(started = app().OnInit(), ExpectMessage(kIntegrityText, kIntegrityCaption, wxOK | wxICON_ERROR));
    EXPECT_FALSE(started);
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    AssetFolder, RefusedStartTest,
    ::testing::Values(
        BrokenFolder{"AdditionalFile", [](const fs::path& files) { writeFile(files / "notes.txt", "x"); }},
        BrokenFolder{"ChangedFile",
                     [](const fs::path& files) {
                         writeFile(files / "languages" / "en.xml", "<?xml version=\"1.0\"?><locale/>");
                     }},
        BrokenFolder{"NoFolder", [](const fs::path& files) { fs::remove_all(files); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- OnExit and the clipboard -------------------------------------------------

class ClipboardAtExitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.ok()); }

    static void copy(const wxString& text) { ASSERT_TRUE(offerOnClipboard(text)); }

    // The widget of this process's that owns the clipboard.
    static GtkWidget* owningWidget() {
        GdkWindow* owner = gdk_selection_owner_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
        gpointer widget = nullptr;
        if (owner != nullptr) {
            gdk_window_get_user_data(owner, &widget);
        }
        return static_cast<GtkWidget*>(widget);
    }

    XDisplay x;
};

TEST_F(ClipboardAtExitTest, WithdrawsWhatTheProgramCopied) {
    copy("generated-password");
    ASSERT_NE(x.clipboardOwner(), 0u);
    EXPECT_EQ(app().OnExit(), 0);
    EXPECT_EQ(x.clipboardOwner(), 0u);
}

struct OtherOwner {
    const char* name;
    // Whether GDK holds a stand-in for the other program's window, as for
    // one that asked for the clipboard's content (a clipboard manager does
    // before it takes the clipboard over).
    bool knownToGdk;
};

void PrintTo(const OtherOwner& owner, std::ostream* out) {
    *out << owner.name;
}

class OtherOwnerAtExitTest : public ClipboardAtExitTest, public ::testing::WithParamInterface<OtherOwner> {};

// Also once the toolkit has torn its clipboard down after OnExit: GTK then
// gives up whatever it still records the clipboard's widget as owning.
TEST_P(OtherOwnerAtExitTest, LeavesWhatAnotherProgramCopiedSince) {
    copy("generated-password");
    GtkWidget* offering = owningWidget();
    ASSERT_NE(offering, nullptr);
    const XDisplay::WindowId other = x.takeClipboard();
    GdkWindow* known =
        GetParam().knownToGdk ? gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), other) : nullptr;
    settle([] { return false; }, 0.1);
    EXPECT_EQ(app().OnExit(), 0);
    EXPECT_EQ(x.clipboardOwner(), other);

    gtk_selection_remove_all(offering);
    gdk_display_sync(gdk_display_get_default());
    EXPECT_EQ(x.clipboardOwner(), other);
    if (known != nullptr) {
        g_object_unref(known);
    }
}

INSTANTIATE_TEST_SUITE_P(Clipboard, OtherOwnerAtExitTest,
                         ::testing::Values(OtherOwner{"AnyProgram", false},
                                           OtherOwner{"AProgramThatAskedForTheContent", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardAtExitTest, NothingCopiedNothingChanged) {
    EXPECT_EQ(app().OnExit(), 0);
    EXPECT_EQ(x.clipboardOwner(), 0u);
}

// ---- The program itself ------------------------------------------------------

// The program at `program`, started from the folder `from` with `args`;
// killed if a test leaves it running.
class Program {
public:
    Program(const fs::path& program, const fs::path& from, const std::vector<std::string>& args) {
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string dir = from.string();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) == 0) {
                execv(argv[0], argv.data());
            }
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    bool running() {
        if (status_) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }

    // The exit code once it has ended within `seconds`; -1000 if it had not,
    // -2000 if it did not exit normally.
    int exitCode(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!status_) {
            return -1000;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -2000;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits (while the program runs) for its viewable window titled `title`.
std::optional<XDisplay::WindowId> waitForWindow(const XDisplay& x, Program& program, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        const auto windows = x.windowsTitled(title);
        if (!windows.empty()) {
            return windows.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// A copy of the program beside a copy of its assets, which the tests may
// break.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        fs::copy(shippedFiles(), dir.path() / "files", fs::copy_options::recursive);
        fs::copy_file(QUORVANE_PROGRAM, program);
    }

    XDisplay x;
    TempDir dir;
    fs::path program = dir.path() / "quorvane";
};

TEST_F(ProgramTest, BrokenAssetFolderShowsTheIntegrityMessageAndFails) {
    writeFile(dir.path() / "files" / "extra", "x");
    Program started(program, dir.path(), {});
    const auto message = waitForWindow(x, started, kIntegrityCaption);
    ASSERT_TRUE(message) << "no integrity message";
    EXPECT_TRUE(x.windowsTitled(kTitle).empty()) << "the main window was shown";
    x.requestClose(*message);
    // OnInit's refusal ends the program with -1.
    EXPECT_EQ(started.exitCode(30), 255);
}

// Arguments never reach the toolkit: GTK would act on each of these. And
// the assets beside the program are found from any folder.
TEST_F(ProgramTest, IntactAssetsShowTheMainWindowWhateverTheArgumentsAndFolder) {
    Program started(program, "/", {"--display=:4711", "--help-all", "--gtk-module=nothing", "file.txt"});
    const auto window = waitForWindow(x, started, kTitle);
    ASSERT_TRUE(window) << "no main window";

    // It holds keys and plaintext: a crash writes no core file.
    std::ifstream limits("/proc/" + std::to_string(started.pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && line.rfind("Max core file size", 0) != 0) {
    }
    EXPECT_EQ(line.substr(0, 18), "Max core file size");
    std::istringstream fields(line.substr(18));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");

    x.requestClose(*window);
    EXPECT_EQ(started.exitCode(30), 0);
}

} // namespace
