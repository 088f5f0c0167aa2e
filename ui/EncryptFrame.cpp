#include "ui/EncryptFrame.h"

#include "engine/KeyManager.h"
#include "ui/GtkStyle.h"
#include "ui/KeyedControls.h"
#include "ui/Secrets.h"

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <zxcvbn.h>

namespace {

// The notebook's pages in order; it keeps these keys as its record.
const wxString kPageKeys[] = {"PAGE_ENCRYPTION", "PAGE_HASHER", "PAGE_PASSGEN", "PAGE_ABOUT"};

wxPanel* newPage(wxWindow* notebook) {
    return new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                       "panel");
}

wxBitmap loadPng(const char* path) {
    return wxBitmap(path, wxBITMAP_TYPE_PNG);
}

wxBitmap loadPngImage(const char* path) {
    const wxImage image(path, wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

} // namespace

EncryptFrame::EncryptFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      m_hashNames{"SHA-3(512)", "SHA-512", "SHA-256", "Skein-512(512)", "BLAKE2b(512)", "BLAKE2s(256)"},
      m_kdfNames(nameMapWithAuto(KDF_NAMES)), m_cipherNames(nameMapWithAuto(CIPHER_NAMES)) {
    applyCompactStyle(*this);

    if (!m_localization.load_file(".//files//languages//en.xml")) {
        wxLogError("Failed to load localization.");
    }
    // The dictionary belongs to the library, not to a window: load it once.
    static const bool dictionaryLoaded = ZxcvbnInit(".//files//zxcvbn.dict") != 0;
    if (!dictionaryLoaded) {
        wxLogError("Failed to load zxcvbn.dict.");
    }

    // The icon is a Windows icon file, the other images PNG.
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxICOHandler);
    const Images images = LoadImages();
    LoadIcon();

    auto* notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    m_encryptionPage = newPage(notebook);
    m_hasherPage = newPage(notebook);
    m_passgenPage = newPage(notebook);
    wxPanel* aboutPage = newPage(notebook);

    notebook->AddPage(m_encryptionPage, Translate(kPageKeys[0]));
    notebook->AddPage(m_hasherPage, Translate(kPageKeys[1]));
    notebook->AddPage(m_passgenPage, Translate(kPageKeys[2]));
    notebook->AddPage(aboutPage, Translate(kPageKeys[3]));
    Keyed().keep(notebook, {kPageKeys[0], kPageKeys[1], kPageKeys[2], kPageKeys[3]});

    BuildAboutPage(aboutPage, images);
    BuildPasswordPage(images);
    BuildEncryptionPage(images);
    BuildHasherPage(images);
    BuildOutputDirLabel();

    Bind(wxEVT_CLOSE_WINDOW, &EncryptFrame::OnClose, this);
}

EncryptFrame::~EncryptFrame() {
    // The busy pointer of a close is the whole program's: it ends with the
    // window, before the window is taken apart.
    m_closingCursor.reset();
    // Normally the last completion has come before the window goes; but a
    // window destroyed during a run must not be reached by its workers.
    StopWorkers();
    // The windows point at key records the frame owns, and the base class
    // would destroy them only after the frame's members.
    DestroyChildren();
    // What was typed for hashing may be a secret.
    wipeString(m_hashInputText);
}

EncryptFrame::Images EncryptFrame::LoadImages() {
    Images images;
    images.encrypt = loadPng("files//encrypt");
    images.decrypt = loadPng("files//decrypt");
    images.openFile = loadPng("files//open_file");
    images.saveFileSmall = loadPng("files//save_file_small");
    images.openFileSmall = loadPng("files//open_file_small");
    images.keygen = loadPng("files//keygen");
    images.stop = loadPng("files//stop");
    images.logo = loadPngImage("files//logo");
    images.logoMini = loadPngImage("files//logo_mini");
    return images;
}

void EncryptFrame::LoadIcon() {
    // Natural size: the icon file's first image as it is.
    wxIcon icon;
    if (icon.LoadFile("files//icon", wxBITMAP_TYPE_ICO)) {
        SetIcon(icon);
    }
}

wxString EncryptFrame::Translate(const wxString& key) const {
    return m_localization.translate(key);
}

KeyedControls EncryptFrame::Keyed() {
    return KeyedControls(m_localization, m_keyRecords);
}
