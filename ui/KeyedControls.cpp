/*
 * Builds the window's localised controls. Each maker creates a control labelled with its key's
 * translation, then passes the control and its keys to keep, which appends a record to the shared
 * deque and stores the record's address as the control's client data. imageButton goes through
 * button, so it keeps one key, its label's. checkBox keeps its label key first and its tool-tip
 * key second, when it has one; toolTip keeps only the tool-tip key.
 */
#include "ui/KeyedControls.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

wxStaticBox* KeyedControls::box(wxWindow* page, const char* key, wxPoint at, wxSize size) {
    auto* box = new wxStaticBox(page, wxID_ANY, text(key), at, size);
    keep(box, {key});
    return box;
}

wxStaticText* KeyedControls::label(wxWindow* page, const char* key, wxPoint at, wxSize size, long style) {
    auto* label = new wxStaticText(page, wxID_ANY, text(key), at, size, style);
    keep(label, {key});
    return label;
}

wxButton* KeyedControls::button(wxWindow* page, const char* key, wxPoint at, wxSize size, wxWindowID id) {
    auto* button = new wxButton(page, id, text(key), at, size);
    keep(button, {key});
    return button;
}

wxButton* KeyedControls::imageButton(wxWindow* page, const char* key, const wxBitmap& image, wxDirection side,
                                     wxPoint at, wxSize size) {
    wxButton* button = this->button(page, key, at, size);
    // An image that did not load leaves a plain text button.
    if (image.IsOk()) {
        button->SetBitmap(image, side);
    }
    return button;
}

wxCheckBox* KeyedControls::checkBox(wxWindow* page, const char* key, wxPoint at, const char* toolTipKey) {
    auto* box = new wxCheckBox(page, wxID_ANY, text(key), at);
    if (toolTipKey == nullptr) {
        keep(box, {key});
        return box;
    }
    box->SetToolTip(text(toolTipKey));
    keep(box, {key, toolTipKey});
    return box;
}

void KeyedControls::toolTip(wxWindow* window, const char* toolTipKey) {
    window->SetToolTip(text(toolTipKey));
    keep(window, {toolTipKey});
}

void KeyedControls::keep(wxWindow* window, std::initializer_list<wxString> keys) {
    // A deque, so that a record never moves once a window points at it.
    KeyRecord& record = records_.emplace_back(KeyRecord{std::vector<wxString>(keys)});
    // The window holds only the record's address; the deque owns the record, and keyRecordOf reads
    // it back.
    window->SetClientData(&record);
}
