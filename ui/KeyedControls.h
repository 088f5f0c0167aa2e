#pragma once

#include "ui/KeyRecord.h"
#include "ui/Localization.h"

#include <wx/defs.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <deque>
#include <initializer_list>

class wxBitmap;
class wxButton;
class wxCheckBox;
class wxStaticBox;
class wxStaticText;
class wxWindow;

// Makes the window's localised controls, each key named once: a control is
// labelled with its key's translation, and a tool tip with its own key's,
// and the control keeps those keys in a record that `records` owns, so that
// a language change can relabel it.
class KeyedControls {
public:
    KeyedControls(const Localization& texts, std::deque<KeyRecord>& records) : texts_(texts), records_(records) {}

    wxStaticBox* box(wxWindow* page, const char* key, wxPoint at, wxSize size);
    wxStaticText* label(wxWindow* page, const char* key, wxPoint at, wxSize size, long style = 0);
    wxButton* button(wxWindow* page, const char* key, wxPoint at, wxSize size, wxWindowID id = wxID_ANY);
    // A button with its image beside (`side`) its label; a missing image
    // leaves the label alone.
    wxButton* imageButton(wxWindow* page, const char* key, const wxBitmap& image, wxDirection side, wxPoint at,
                          wxSize size);
    // A check box; with `toolTipKey` it keeps both keys, its label's first.
    wxCheckBox* checkBox(wxWindow* page, const char* key, wxPoint at, const char* toolTipKey = nullptr);
    // Gives a window whose only text is its tool tip that tip, and keeps its
    // key.
    void toolTip(wxWindow* window, const char* toolTipKey);

    // Stores a record of `keys` with `window`.
    void keep(wxWindow* window, std::initializer_list<wxString> keys);

private:
    wxString text(const char* key) const { return texts_.translate(key); }

    const Localization& texts_;
    std::deque<KeyRecord>& records_;
};
