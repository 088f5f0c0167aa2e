// How well the window keeps answering while a run works: the program's own
// application object and main window, a 10 ms timer on the GUI thread, and
// the longest gap between two of its ticks while a run is active. The runs
// are the real ones, started by their buttons: an encryption of a large
// file without the settings header, the decryption of that file by the
// search, and the hash of the original.
//
//   quorvane_gui_bench --input FILE
//
// The outputs go beside the input, and are removed again. Needs a display (`make bench` gives it a virtual one). Prints one line
// per figure, "name value", for quorvane_bench to report.

#include "platform/ProcessStart.h"
#include "tests/ui_window/FindControls.h"
#include "ui/EncryptApp.h"
#include "ui/EncryptFrame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 10;
const char* const kPassword = "correct horse battery staple";

// A control the bench uses, or why the window cannot be benched.
template <class T>
T* required(T* control, const char* what) {
    if (control == nullptr) {
        throw std::runtime_error(std::string("the main window has no ") + what);
    }
    return control;
}

void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// Answers each file dialog with one file, as a person picks it; any other
// dialog means the run went wrong.
class ChooseFile : public wxModalDialogHook {
public:
    fs::path file;
    std::function<void()> chosen; // called once a dialog has its file
    bool failed = false;

protected:
    int Enter(wxDialog* dialog) override {
        auto* files = dynamic_cast<wxFileDialog*>(dialog);
        if (files == nullptr) {
            std::cerr << "gui bench: unexpected dialog \"" << dialog->GetTitle() << "\"\n";
            failed = true;
            return wxID_CANCEL;
        }
        // The chooser loads the folder in the background, and selects the
        // file only once it has it.
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(files->GetHandle());
        gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            gtk_file_chooser_select_filename(chooser, file.c_str());
            gchar* selected = gtk_file_chooser_get_filename(chooser);
            const bool done = selected != nullptr && file == selected;
            g_free(selected);
            if (done) {
                break;
            }
            if (Clock::now() > deadline) {
                failed = true;
                return wxID_CANCEL;
            }
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        if (chosen) {
            chosen();
        }
        return wxID_OK;
    }
};

// The longest gap between two ticks of the GUI thread's timer while it
// measures.
class GapMeter : public wxTimer {
public:
    std::function<void()> onTick;

    void begin() {
        measuring_ = true;
        last_ = Clock::now();
        longest_ = 0;
    }
    double end() {
        tick();
        measuring_ = false;
        return longest_;
    }

    void Notify() override {
        tick();
        if (onTick) {
            onTick();
        }
    }

private:
    void tick() {
        const auto now = Clock::now();
        if (measuring_) {
            longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
        }
        last_ = now;
    }

    bool measuring_ = false;
    Clock::time_point last_;
    double longest_ = 0;
};

// The three runs one after the other, each started once the one before has
// ended, all driven from the timer's ticks on the GUI thread.
class Bench {
public:
    Bench(wxWindow* window, const fs::path& input)
        : notebook_(dynamic_cast<wxNotebook*>(window->GetChildren().GetFirst()->GetData())), original_(input) {
        const auto* frame = dynamic_cast<const EncryptFrame*>(window);
        if (frame == nullptr) {
            throw std::runtime_error("the main window is not the program's frame");
        }
        required(notebook_, "notebook");
        // The keyed controls by their keys, the others through the frame.
        const EncryptFrameTestPeer peer(*frame);
        wxWindow* encryption = notebook_->GetPage(0);
        wxWindow* hasher = notebook_->GetPage(1);
        filesButton_ = required(uitest::keyedChild<wxButton>(encryption, "BUTTON_SELECT_FILE"), "Files button");
        encryptButton_ = required(uitest::keyedChild<wxButton>(encryption, "BUTTON_ENCRYPT"), "Encrypt button");
        decryptButton_ = required(uitest::keyedChild<wxButton>(encryption, "BUTTON_DECRYPT"), "Decrypt button");
        hashButton_ = required(uitest::keyedChild<wxButton>(hasher, "BUTTON_OPEN_FILE"), "hash button");
        passwordField_ = required(peer.passwordCtrl(), "password field");
        confirmField_ = required(peer.confirmCtrl(), "confirmation field");
        cipherChoice_ = required(peer.cipherChoice(), "cipher choice");
        kdfChoice_ = required(peer.kdfChoice(), "key derivation choice");
        sha256Field_ = required(peer.sha256Output(), "SHA-256 field");
        // Without an output folder the run writes beside its input.
        const std::string name = input.filename().string();
        encrypted_ = input.parent_path() / ("1_" + name);
        decrypted_ = input.parent_path() / ("1_1_" + name);
        fs::remove(encrypted_);
        fs::remove(decrypted_);
        chooser_.Register();
        meter_.onTick = [this] { step(); };
    }

    void start() { meter_.Start(kTickMs); }

    bool failed() const { return failed_ || chooser_.failed; }

private:
    enum class Phase { Encrypt, Encrypting, Search, Searching, Hash, Hashing, Done };

    void step() {
        if (busy_) {
            return; // a tick inside the bench's own work below
        }
        busy_ = true;
        try {
            advance();
        } catch (const std::exception& e) {
            std::cerr << "gui bench: " << e.what() << "\n";
            finish(true);
        }
        busy_ = false;
    }

    void advance() {
        switch (phase_) {
        case Phase::Encrypt:
            // Settings a search has to find: Twofish is the third cipher it
            // tries, and Scrypt the second key derivation.
            chooseInput(original_);
            cipherChoice_->SetStringSelection("Twofish/GCM");
            kdfChoice_->SetStringSelection("Scrypt");
            typePassword(true);
            meter_.begin();
            click(encryptButton_);
            phase_ = Phase::Encrypting;
            break;
        case Phase::Encrypting:
            if (encryptButton_->IsThisEnabled()) {
                report("gui_gap_encrypt_ms", meter_.end());
                expect(fs::exists(encrypted_) && fs::file_size(encrypted_) == fs::file_size(original_) + 92,
                       "the encryption wrote no complete file");
                phase_ = Phase::Search;
            }
            break;
        case Phase::Search:
            chooseInput(encrypted_);
            typePassword(false);
            meter_.begin();
            click(decryptButton_);
            phase_ = Phase::Searching;
            break;
        case Phase::Searching:
            if (encryptButton_->IsThisEnabled()) {
                report("gui_gap_search_ms", meter_.end());
                expect(fs::exists(decrypted_) && fs::file_size(decrypted_) == fs::file_size(original_),
                       "the search did not decrypt the file");
                fs::remove(decrypted_);
                fs::remove(encrypted_);
                phase_ = Phase::Hash;
            }
            break;
        case Phase::Hash:
            notebook_->SetSelection(1);
            // The run asks for its file first; the measuring starts once a
            // person would have chosen it.
            chooser_.file = original_;
            chooser_.chosen = [this] { meter_.begin(); };
            click(hashButton_);
            phase_ = Phase::Hashing;
            break;
        case Phase::Hashing:
            if (hashButton_->IsThisEnabled()) {
                report("gui_gap_hash_ms", meter_.end());
                chooser_.chosen = nullptr;
                expect(sha256Field_->GetValue().length() == 64, "the hash run showed no SHA-256 digest");
                finish(false);
            }
            break;
        case Phase::Done:
            break;
        }
    }

    void chooseInput(const fs::path& file) {
        chooser_.file = file;
        click(filesButton_);
        expect(!chooser_.failed, "the file was not chosen");
    }

    void typePassword(bool confirm) {
        passwordField_->ChangeValue(kPassword);
        if (confirm) {
            confirmField_->ChangeValue(kPassword);
        }
    }

    static void report(const char* name, double ms) { std::cout << name << " " << ms << std::endl; }

    static void expect(bool holds, const char* what) {
        if (!holds) {
            throw std::runtime_error(what);
        }
    }

    void finish(bool failed) {
        failed_ = failed_ || failed;
        phase_ = Phase::Done;
        meter_.Stop();
        chooser_.Unregister();
        wxTheApp->ExitMainLoop();
    }

    wxNotebook* notebook_;
    wxButton* filesButton_ = nullptr;
    wxButton* encryptButton_ = nullptr;
    wxButton* decryptButton_ = nullptr;
    wxButton* hashButton_ = nullptr;
    wxTextCtrl* passwordField_ = nullptr;
    wxTextCtrl* confirmField_ = nullptr;
    wxChoice* cipherChoice_ = nullptr;
    wxChoice* kdfChoice_ = nullptr;
    wxTextCtrl* sha256Field_ = nullptr;
    fs::path original_;
    fs::path encrypted_;
    fs::path decrypted_;
    ChooseFile chooser_;
    GapMeter meter_;
    Phase phase_ = Phase::Encrypt;
    bool busy_ = false;
    bool failed_ = false;
};

} // namespace

int main(int argc, char** argv) {
    // As the program runs: key derivation's memory in huge pages.
    restartWithHugePagesIfUseful(argv);
    keepFreedMemoryForReuse();
    if (argc != 3 || std::string(argv[1]) != "--input") {
        std::cerr << "usage: quorvane_gui_bench --input FILE\n";
        return 2;
    }
    const fs::path input = fs::absolute(argv[2]);
    // The program's start-up check reads its assets from the current folder.
    if (::chdir(QUORVANE_APP_DIR) != 0) {
        std::cerr << "gui bench: no program folder " << QUORVANE_APP_DIR << "\n";
        return 1;
    }

    char* args[] = {argv[0], nullptr};
    int count = 1;
    if (!wxEntryStart(count, args)) {
        std::cerr << "gui bench: no display\n";
        return 3;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int result = 1;
    try {
        // The program's own start: the asset check, then the main window.
        if (!wxTheApp->CallOnInit() || wxTopLevelWindows.empty()) {
            throw std::runtime_error("the program did not start");
        }
        Bench bench(wxTopLevelWindows.GetFirst()->GetData(), input);
        bench.start();
        wxTheApp->OnRun();
        result = bench.failed() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "gui bench: " << e.what() << "\n";
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
