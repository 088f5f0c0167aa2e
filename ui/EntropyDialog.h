#pragma once

#include "engine/SecureBytes.h"
#include "ui/Localization.h"

#include <wx/dialog.h>

class wxCloseEvent;
class wxGauge;
class wxMouseEvent;

// Gathers 2048 bytes from the pointer's movements over the dialog, two per
// motion event, and ends itself once a collection passes the randomness
// test; a collection that fails starts again from nothing. The user cannot
// end it otherwise: it offers no button, Escape does nothing, and a close
// request from the window manager is refused.
class EntropyDialog : public wxDialog {
public:
    static constexpr std::size_t kCollectionSize = 2048;

    EntropyDialog(wxWindow* parent, wxWindowID id, const wxString& title);
    ~EntropyDialog() override;

    void OnMouseMove(wxMouseEvent& event);

    // The accepted bytes once the modal show has returned.
    SecureBytes m_bytes;

private:
    void OnCloseRequest(wxCloseEvent& event);

    wxGauge* m_gauge = nullptr;
    Localization m_localization;
};
