#include "ui/EntropyDialog.h"

#include "engine/Randomness.h"

#include <botan/mem_ops.h>

#include <wx/font.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>

EntropyDialog::EntropyDialog(wxWindow* parent, wxWindowID id, const wxString& title)
    : wxDialog(parent, id, title, wxDefaultPosition, wxSize(815, 550), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    if (!m_localization.load_file(".//files//languages//en.xml")) {
        wxLogError("Failed to load localization.");
    }

    // The panel fills the client area, so every motion over it arrives here.
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* text = new wxStaticText(panel, wxID_ANY, m_localization.translate("TEXT_ENTROPY"), wxPoint(5, 5),
                                  wxSize(805, 84), wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
    text->SetFont(wxFont(16, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    panel->Bind(wxEVT_MOTION, &EntropyDialog::OnMouseMove, this);
    m_gauge = new wxGauge(panel, wxID_ANY, kCollectionSize, wxPoint(5, 455), wxSize(790, 25), wxGA_HORIZONTAL);

    // The dialog has no buttons for the toolkit to end it with: it ends
    // itself, on Escape and on a close request too.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, &EntropyDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &EntropyDialog::OnCloseRequest, this);
}

EntropyDialog::~EntropyDialog() = default;

void EntropyDialog::OnMouseMove(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    // Paces the collection, so it takes a while of real movement.
    wxMilliSleep(3);
    m_bytes.push_back(static_cast<std::uint8_t>(at.x & 0xFF));
    m_bytes.push_back(static_cast<std::uint8_t>(at.y & 0xFF));
    m_gauge->SetValue(static_cast<int>(m_bytes.size()));
    if (m_bytes.size() < kCollectionSize) {
        return;
    }
    if (testRandomness(m_bytes)) {
        Finish(true);
        return;
    }
    Botan::zeroise(m_bytes);
    m_bytes.clear();
    m_gauge->SetValue(0);
}

void EntropyDialog::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Finish(false);
        return;
    }
    event.Skip();
}

void EntropyDialog::OnCloseRequest(wxCloseEvent&) {
    // A close request is the user giving up, whether from the close box or
    // the window manager.
    Finish(false);
}

void EntropyDialog::Finish(bool accepted) {
    if (!accepted) {
        Botan::zeroise(m_bytes);
        m_bytes.clear();
    }
    if (IsModal()) {
        EndModal(accepted ? wxID_OK : wxID_CANCEL);
    } else {
        Hide();
    }
}
