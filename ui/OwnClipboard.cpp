#include "ui/OwnClipboard.h"

#include "ui/PasswordMask.h"
#include "ui/Secrets.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

namespace {

// The widget through which the toolkit's clipboard offers its data. GTK
// records it as the clipboard's owner; when another program takes the
// clipboard, the toolkit handles that news alone and GTK's record is never
// struck. When the toolkit destroys the widget after OnExit, GTK gives up
// the selection the record names, by force: whoever holds the clipboard by
// then loses it. The widget lives until then.
GtkWidget* offeringWidget = nullptr;

// The window of this program's that owns the clipboard, as the X server
// answers; none when another program's window owns it, or nobody does. GDK
// keeps stand-ins for other programs' windows it has dealt with (one that
// asked for the clipboard's content, say a clipboard manager's, which may
// then own it): those are not the program's own.
GdkWindow* ownWindowHoldingTheClipboard(GdkDisplay* display) {
    GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (owner == nullptr || gdk_window_get_window_type(owner) == GDK_WINDOW_FOREIGN) {
        return nullptr;
    }
    return owner;
}

void noteOfferingWidget() {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* owner = display == nullptr ? nullptr : ownWindowHoldingTheClipboard(display);
    if (owner == nullptr) {
        return;
    }
    gpointer widget = nullptr;
    gdk_window_get_user_data(owner, &widget);
    if (widget != nullptr) {
        offeringWidget = GTK_WIDGET(widget);
    }
}

// Strikes GTK's record that `widget` owns the clipboard, as GTK's own
// handling of the other program's taking it does; the X server is not
// asked to change anything.
void forgetClipboardOwnership(GtkWidget* widget) {
    GdkEventSelection lost{};
    lost.type = GDK_SELECTION_CLEAR;
    lost.window = gtk_widget_get_window(widget);
    lost.selection = GDK_SELECTION_CLIPBOARD;
    lost.time = GDK_CURRENT_TIME;
    auto* widgetClass = static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_WIDGET));
    widgetClass->selection_clear_event(widget, &lost);
}

// Handled here, the field's own copy does not run.
void copyFieldSelection(wxClipboardTextEvent& event) {
    auto* field = wxDynamicCast(event.GetEventObject(), wxTextCtrl);
    if (field == nullptr || isPasswordMasked(field->GetHandle())) {
        return;
    }
    wxString selected = field->GetStringSelection();
    // As the field's own: without a selection nothing is copied or cut.
    const bool offered = !selected.empty() && offerOnClipboard(selected);
    wipeString(selected);
    if (offered && event.GetEventType() == wxEVT_TEXT_CUT) {
        field->RemoveSelection();
    }
}

} // namespace

bool offerOnClipboard(const wxString& text) {
    if (!wxTheClipboard->Open()) {
        return false;
    }
    // The clipboard owns the object from here on.
    const bool offered = wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    if (offered) {
        noteOfferingWidget();
    }
    return offered;
}

void offerCopiesFromField(wxTextCtrl& field) {
    field.Bind(wxEVT_TEXT_COPY, &copyFieldSelection);
    field.Bind(wxEVT_TEXT_CUT, &copyFieldSelection);
}

void withdrawOwnClipboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return;
    }
    if (ownWindowHoldingTheClipboard(display) != nullptr) {
        // Through GTK, so that its record goes too, and the toolkit's
        // clipboard lets go of the data it held.
        gtk_selection_owner_set_for_display(display, nullptr, GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME);
    } else if (offeringWidget != nullptr) {
        forgetClipboardOwnership(offeringWidget);
    }
}
