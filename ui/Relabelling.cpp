// Relabelling the window in a newly loaded language: every keyed window
// that shows a text takes its key's text anew.

#include "ui/EncryptFrame.h"

#include "ui/KeyRecord.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

namespace {

// Gives one keyed window the text of its key, where its kind shows a text
// that follows the language: buttons, static texts and a status bar's
// first field. Every other kind keeps what it shows.
void relabelWindow(wxWindow& window, const wxString& text) {
    if (auto* button = dynamic_cast<wxButton*>(&window)) {
        button->SetLabel(text);
    } else if (auto* label = dynamic_cast<wxStaticText*>(&window)) {
        // A new label would otherwise resize the text to fit it, and the
        // page's layout is fixed: a centred text would shift aside, a long
        // one run over its neighbours.
        const wxSize size = label->GetSize();
        label->SetLabel(text);
        label->SetSize(size);
    } else if (auto* bar = dynamic_cast<wxStatusBar*>(&window)) {
        bar->SetStatusText(text, 0);
    }
}

// `window` first, then its children in creation order, depth first.
void relabelTree(wxWindow& window, const Localization& texts) {
    if (const KeyRecord* record = keyRecordOf(window)) {
        relabelWindow(window, texts.translate(record->key()));
    }
    for (wxWindow* child : window.GetChildren()) {
        relabelTree(*child, texts);
    }
}

} // namespace

void EncryptFrame::RefreshUI() {
    relabelTree(*this, m_localization);
    Layout();
}
