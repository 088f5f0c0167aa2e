#pragma once

#include "engine/SecureBytes.h"
#include "ui/Localization.h"

#include <wx/dialog.h>

class wxCloseEvent;
class wxGauge;
class wxKeyEvent;
class wxMouseEvent;

// Gathers 2048 bytes from the pointer's movements over the dialog, two per
// motion event, and ends itself once a collection passes the randomness
// test; a collection that fails starts again from nothing. Escape or the
// close box end it without bytes: movements too small or too confined never
// pass the test, and the user must be able to give up.
class EntropyDialog : public wxDialog {
public:
    static constexpr std::size_t kCollectionSize = 2048;

    EntropyDialog(wxWindow* parent, wxWindowID id, const wxString& title);
    ~EntropyDialog() override;

    void OnMouseMove(wxMouseEvent& event);

    // The accepted bytes once the modal show has returned; empty when the
    // user gave up.
    SecureBytes m_bytes;

private:
    void OnCloseRequest(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // Ends the dialog; the bytes collected so far are thrown away unless
    // they passed.
    void Finish(bool accepted);

    wxGauge* m_gauge = nullptr;
    Localization m_localization;
};
