// Choosing the input files, the key file and the output folder.

#include "ui/EncryptFrame.h"

#include "ui/PathText.h"

#include "platform/ProcessStart.h"
#include "platform/ReadOnlyFile.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <cstdint>
#include <optional>
#include <system_error>

namespace {

// The largest input a run accepts: 64 GiB.
constexpr std::uint64_t kMaxInputSize = std::uint64_t{64} * 1024 * 1024 * 1024;

// `text` whole when it has at most `longest` characters; otherwise its first
// and last `kept` characters around "...".
wxString shortened(const wxString& text, size_t longest, size_t kept) {
    if (text.length() <= longest) {
        return text;
    }
    return text.Left(kept) + "..." + text.Right(kept);
}

wxString shortenedFolder(const wxString& folder) {
    return shortened(folder, 45, 21);
}

wxString shortenedKeyFile(const wxString& path) {
    return shortened(path, 30, 13);
}

// The size of a chosen file, opened as the runs open their inputs: only a
// regular file (behind any links) is opened, and the open never waits, so
// that a FIFO put in the file's place since the choice cannot hold the
// window. Nothing when it cannot be opened; a regular file that could not
// be is logged, as the toolkit logs a failed open.
std::optional<std::uint64_t> chosenFileSize(const wxString& path) {
    ReadOnlyFile file;
    std::error_code error;
    const ReadOnlyFile::Opened opened = file.open(toPath(path), error);
    if (opened == ReadOnlyFile::Opened::Refused) {
        wxLogError("Cannot open the file %s: %s", path, wxString::FromUTF8(error.message()));
    }
    if (opened != ReadOnlyFile::Opened::Open) {
        return std::nullopt;
    }
    return file.openedAs()->size;
}

} // namespace

wxString EncryptFrame::ChoosersFolder() {
    return fromPath(startFolder());
}

void EncryptFrame::OnSelectFiles(wxCommandEvent&) {
    wxFileDialog dialog(this, Translate("C_MBOX_OPEN_FILE"), ChoosersFolder(), wxString(),
                        Translate("C_MBOX_ALL_FILES"), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    // The toolkit gives an empty path for a file whose name is not valid
    // text; it cannot be opened by any name the toolkit could give it.
    wxArrayString paths;
    for (const wxString& path : chosen) {
        if (!path.empty()) {
            paths.Add(path);
        }
    }
    const bool someUnnamed = paths.size() < chosen.size();
    if (chosen.empty()) {
        return;
    }

    m_selectedFiles.Clear();
    m_fileList->DeleteAllItems();

    // The outputs go beside the first input unless another folder is chosen;
    // the preset is shown whole.
    if (!paths.empty()) {
        m_outputDir = wxFileName(paths[0]).GetPath();
        m_outputDirLabel->SetLabelText(m_outputDir);
    }

    for (const wxString& path : paths) {
        AddSelectedFile(path);
    }
    if (someUnnamed) {
        wxMessageBox(Translate("C_MBOX_FILE_NAME"), Translate("C_MBOX_FILE"), wxOK | wxICON_ERROR, nullptr);
    }
}

void EncryptFrame::AddSelectedFile(const wxString& path) {
    const std::optional<std::uint64_t> size = chosenFileSize(path);
    if (!size) {
        return;
    }
    if (*size > kMaxInputSize) {
        wxMessageBox(wxString::Format("%s: %s", Translate("C_MBOX_FILE_LIMIT"), path), Translate("C_MBOX_FILE"),
                     wxOK | wxICON_ERROR, nullptr);
        return;
    }
    if (m_selectedFiles.Index(path) != wxNOT_FOUND) {
        return;
    }
    m_selectedFiles.Add(path);
    m_fileList->InsertItem(m_fileList->GetItemCount(), path);
}

void EncryptFrame::OnSelectKeyFile(wxCommandEvent&) {
    wxFileDialog dialog(this, Translate("C_MBOX_OPEN_KEY_FILE"), ChoosersFolder(), wxString(),
                        Translate("C_MBOX_ALL_FILES"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    const wxString path = dialog.GetPath();
    // An empty key file would add nothing to the key: the previous choice
    // stays.
    if (!wxFileName::FileExists(path) || wxFileName::GetSize(path) == 0) {
        wxMessageBox(Translate("C_MBOX_EMPTY_FILE"), Translate("C_MBOX_ERROR"), wxOK | wxICON_ERROR, this);
        return;
    }
    m_keyFilePath = path;
    m_keyFileText = shortenedKeyFile(path);
    m_keyFileLabel->SetLabelText(m_keyFileText);
}

void EncryptFrame::OnSelectOutputFolder(wxCommandEvent&) {
    wxDirDialog dialog(this, Translate("DIALOG_SELECT_OUT_FILE"), ChoosersFolder(),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        m_outputDir = dialog.GetPath();
    }
    if (!m_outputDir.empty()) {
        m_outputDirLabel->SetLabelText(shortenedFolder(m_outputDir));
    }
}
