#include "tests/ui_window/RunTestSupport.h"

#include "ui/EncryptFrame.h"
#include "ui/EntropyDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <random>

namespace fs = std::filesystem;

namespace uitest {

namespace {

std::vector<fs::path> selectedPaths(GtkFileChooser* chooser) {
    std::vector<fs::path> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* name = names; name != nullptr; name = name->next) {
        paths.emplace_back(static_cast<const char*>(name->data));
    }
    g_slist_free_full(names, g_free);
    return paths;
}

bool containsAll(const std::vector<fs::path>& selected, const std::vector<fs::path>& wanted) {
    for (const fs::path& path : wanted) {
        if (std::find(selected.begin(), selected.end(), path) == selected.end()) {
            return false;
        }
    }
    return true;
}

// Makes a GTK chooser hold `paths` as its selection. It loads folders in the
// background, so this runs the events until it has them. A chooser of
// several files replaces the selection with every file it is given, but can
// select a whole folder and then let go of the files that are not wanted;
// as for a user, the files of one choice lie in one folder.
void selectInChooser(GtkFileChooser* chooser, const std::vector<fs::path>& paths) {
    if (paths.empty()) {
        return;
    }
    const bool several = gtk_file_chooser_get_select_multiple(chooser);
    if (several) {
        gtk_file_chooser_set_current_folder(chooser, paths.front().parent_path().c_str());
    }
    const auto deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    std::vector<fs::path> selected;
    do {
        // Until the folder is being loaded there is nothing to select.
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        const bool loading = folder != nullptr;
        g_free(folder);
        if (several && loading) {
            gtk_file_chooser_select_all(chooser);
        } else if (!several) {
            gtk_file_chooser_set_filename(chooser, paths.front().c_str());
        }
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
        selected = selectedPaths(chooser);
    } while (!containsAll(selected, paths) && g_get_monotonic_time() < deadline);
    for (const fs::path& path : selected) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            gtk_file_chooser_unselect_filename(chooser, path.c_str());
        }
    }
}

} // namespace

int ChooseFiles::OnInvoked(wxFileDialog* dialog) const {
    // The toolkit's dialog cannot be given several paths; its chooser can.
    selectInChooser(GTK_FILE_CHOOSER(dialog->GetHandle()), paths_);
    return id_;
}

int ChooseFolder::OnInvoked(wxDirDialog* dialog) const {
    // The GTK dialog takes its result from its chooser only when the user
    // accepts; the common part of the toolkit's dialog holds what it returns.
    dialog->wxDirDialogBase::SetPath(wxString(folder_.c_str(), *wxConvFileName));
    return id_;
}

int CollectEntropy::OnInvoked(EntropyDialog* dialog) const {
    wxWindow* panel = dialog->GetChildren().GetFirst()->GetData();
    std::mt19937 random(11);
    for (int i = 0; i < maxEvents_ && dialog->m_bytes.size() < EntropyDialog::kCollectionSize; ++i) {
        // Whatever the dialog is about to test must not be cut off by the
        // loop's own limit: a passing collection empties nothing.
        const int x = wobble_ ? static_cast<int>(random() % 800) : 10 + i % 2;
        const int y = wobble_ ? static_cast<int>(random() % 540) : 10;
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(wxPoint(x, y));
        motion.SetEventObject(panel);
        panel->ProcessWindowEvent(motion);
        if (!dialog->IsShown() && dialog->m_bytes.size() == EntropyDialog::kCollectionSize) {
            break;
        }
    }
    return wxID_OK;
}

EncryptionPage::EncryptionPage(const EncryptFrame& frame) : page(uitest::page(frame, 0)) {
    const EncryptFrameTestPeer peer(frame);
    password = peer.passwordCtrl();
    confirm = peer.confirmCtrl();
    unhideBox = keyedChild<wxCheckBox>(page, "C_BOX_UNHIDE_PASS");
    passwordStrength = peer.strengthGauge();
    keyFileButton = keyedChild<wxButton>(page, "BUTTON_KEY_FILE");
    keyFileLabel = peer.keyFileLabel();
    cipher = peer.cipherChoice();
    kdf = peer.kdfChoice();
    strength = peer.kdfStrengthSlider();
    headerBox = keyedChild<wxCheckBox>(page, "C_BOX_HEADER");
    compressBox = keyedChild<wxCheckBox>(page, "C_BOX_COMPRESS");
    deleteBox = keyedChild<wxCheckBox>(page, "C_BOX_DELETE");
    keyFileBox = keyedChild<wxCheckBox>(page, "C_BOX_KEYFILE");
    mouseBox = keyedChild<wxCheckBox>(page, "C_BOX_HPRNG");
    jitterBox = keyedChild<wxCheckBox>(page, "C_BOX_JPRNG");
    encryptButton = keyedChild<wxButton>(page, "BUTTON_ENCRYPT");
    stopButton = keyedChild<wxButton>(page, "TOOLTIP_STOP");
    decryptButton = keyedChild<wxButton>(page, "BUTTON_DECRYPT");
    filesButton = keyedChild<wxButton>(page, "BUTTON_SELECT_FILE");
    outputButton = keyedChild<wxButton>(page, "BUTTON_OUTPUT_FOLDER");
    progress = peer.progressGauge();
    fileList = peer.fileList();
    outputLabel = peer.outputDirLabel();
    statusLines = peer.statusLines();
}

void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

void RunFixture::SetUp() {
    ASSERT_TRUE(texts.load_file("files/languages/en.xml"));
    frame = new EncryptFrame("Quorvane v. 1.0.0");
    ui = std::make_unique<EncryptionPage>(*frame);
    ASSERT_NE(ui->password, nullptr);
    ASSERT_NE(ui->outputLabel, nullptr);
    ASSERT_NE(ui->statusLines.back(), nullptr);
}

void RunFixture::TearDown() {
    if (frame != nullptr) {
        destroyWindow(frame);
    }
}

void RunFixture::selectFiles(const std::vector<fs::path>& paths) {
    wxTEST_DIALOG(click(ui->filesButton), ChooseFiles(paths));
}

void RunFixture::setPasswords(const wxString& password, const wxString& confirmation) {
    ui->password->ChangeValue(password);
    ui->confirm->ChangeValue(confirmation);
}

bool RunFixture::waitForRunEnd(double seconds) {
    return settle([&] { return ui->encryptButton->IsThisEnabled(); }, seconds);
}

ExpectMessage RunFixture::checkFailure(const char* textKey, const char* captionKey) const {
    return ExpectMessage(text(textKey), text(captionKey), wxOK | wxICON_ERROR);
}

ExpectMessage RunFixture::overwriteQuestion(const wxString& question, int answer) const {
    // No is the default: Return and space, pressed without reading, keep the
    // file.
    return ExpectMessage(question, text("C_MBOX_FILE"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, answer);
}

ExpectMessage RunFixture::fileFailure(const char* textKey, const fs::path& input) const {
    return ExpectMessage(wxString::Format("%s: %s", text(textKey), wxString(input.c_str(), *wxConvFileName)),
                         text("C_MBOX_FILE"), wxOK | wxICON_INFORMATION);
}

fs::path RunFixture::outputFor(const fs::path& input, int index) {
    return input.parent_path() / (std::to_string(index + 1) + "_" + input.filename().string());
}

std::string RunFixture::statusValue(int n, const char* key) const {
    const wxString line = ui->statusLines[n - 1]->GetLabelText();
    const wxString prefix = text(key) + " ";
    EXPECT_TRUE(line.StartsWith(prefix)) << line;
    return line.Mid(prefix.length()).utf8_string();
}

} // namespace uitest
