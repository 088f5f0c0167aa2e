#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <vector>

// The localisation keys a window was labelled from, kept with the window so
// that a language change can relabel it. The first key is the one a window
// is relabelled from: its label key, or the tool-tip key of a window whose
// only text is its tool tip. A check box with both texts keeps its label key
// and then its tool-tip key; the notebook keeps its four page keys in order.
struct KeyRecord {
    std::vector<wxString> keys;

    const wxString& key() const { return keys.front(); }
};

// The record a window keeps as its client data, or null when it keeps none.
// The main window is the only one that sets client data on a window, and it
// stores nothing else there.
inline const KeyRecord* keyRecordOf(const wxWindow& window) {
    return static_cast<const KeyRecord*>(window.GetClientData());
}
