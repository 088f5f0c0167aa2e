// The runs' entries: each reads its page once on the GUI thread, then runs
// its flow on the worker with a view over the window, and keeps what the
// flow chose.

#include "ui/EncryptFrame.h"

#include "ui/PathText.h"
#include "ui/Secrets.h"
#include "ui/runs/DecryptionRun.h"
#include "ui/runs/EncryptionRun.h"
#include "ui/runs/HashRun.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

namespace {

// Converts each chosen name with toPath, in the same order; an empty list gives an empty vector.
std::vector<std::filesystem::path> pathsOf(const wxArrayString& files) {
    std::vector<std::filesystem::path> paths;
    for (const wxString& file : files) {
        paths.push_back(toPath(file));
    }
    return paths;
}

// Pairs the selected entry's text, as UTF-8, with its index; with nothing selected the toolkit
// gives an empty text and wxNOT_FOUND.
ChoiceState stateOf(const wxChoice& choice) {
    return {choice.GetStringSelection().utf8_string(), choice.GetSelection()};
}

} // namespace

// m_gui.call returns the snapshot, so the page is read before the flow starts; the names the flow
// settled on are then kept, and SnapshotOfSelection hands them to the next run as `previous`.
void EncryptFrame::EncryptFiles() {
    const EncryptionSnapshot page = m_gui.call([this] { return SnapshotForEncryption(); });
    const RunNames names = runEncryption(page, MakeFileRunView());
    m_kdfName = names.kdf;
    m_cipherName = names.cipher;
}

void EncryptFrame::DecryptFiles() {
    const DecryptionSnapshot page = m_gui.call([this] { return SnapshotForDecryption(); });
    const RunNames names = runDecryption(page, MakeFileRunView());
    m_kdfName = names.kdf;
    m_cipherName = names.cipher;
}

void EncryptFrame::ComputeHashes() {
    const HashSnapshot page = m_gui.call([this] { return SnapshotForHash(); });
    runHash(page, MakeHashRunView());
}

// The password comes from m_password, the copy StartRun took when the run began, not from the
// field's current text.
FileRunSelection EncryptFrame::SnapshotOfSelection() const {
    FileRunSelection files;
    files.inputs = pathsOf(m_selectedFiles);
    files.outputFolder = toPath(m_outputDir);
    files.keyFile = toPath(m_keyFilePath);
    files.password = secureUtf8(m_password);
    files.kdfNames = m_kdfNames;
    files.cipherNames = m_cipherNames;
    files.previous = {m_kdfName, m_cipherName};
    return files;
}

EncryptionSnapshot EncryptFrame::SnapshotForEncryption() const {
    EncryptionSnapshot page;
    page.files = SnapshotOfSelection();
    wxString password = m_passwordCtrl->GetValue();
    wxString confirmation = m_confirmCtrl->GetValue();
    // True when either field is empty, even if the other holds text.
    page.passwordEmpty = password.empty() || confirmation.empty();
    // Exactly, character by character: letter case counts.
    page.passwordsDiffer = password != confirmation;
    // Only the two flags leave this method, so the local copies of both passwords are wiped here.
    wipeString(password);
    wipeString(confirmation);
    page.strength = m_kdfStrengthSlider->GetValue();
    page.keyFileTicked = m_keyFileBox->IsChecked();
    page.compress = m_compressBox->IsChecked();
    page.jitter = m_jitterRngBox->IsChecked();
    page.mouse = m_userRngBox->IsChecked();
    page.header = m_headerBox->IsChecked();
    page.removeInputs = m_deleteBox->IsChecked();
    page.kdfChoice = stateOf(*m_kdfChoice);
    page.cipherChoice = stateOf(*m_cipherChoice);
    return page;
}

DecryptionSnapshot EncryptFrame::SnapshotForDecryption() const {
    DecryptionSnapshot page;
    page.files = SnapshotOfSelection();
    page.passwordEmpty = m_passwordCtrl->IsEmpty();
    // The width of the slider's range rather than its position: a slider from 0 to 2 gives 2.
    page.strengthSpan = m_kdfStrengthSlider->GetMax() - m_kdfStrengthSlider->GetMin();
    page.keyFileTicked = m_keyFileBox->IsChecked();
    return page;
}

HashSnapshot EncryptFrame::SnapshotForHash() const {
    HashSnapshot page;
    page.fromText = m_hashFromText;
    // When the hash is not taken from the text, page.text stays empty and the input field is not
    // read.
    if (page.fromText) {
        wxString text = m_hashInput->GetValue();
        page.text = secureUtf8(text);
        wipeString(text);
    }
    page.algorithms = m_hashNames;
    return page;
}
