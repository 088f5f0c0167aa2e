/*
 * Hides or shows the text of the GTK entry beneath a password field, and reports whether it is
 * hidden; a null handle or one that is no entry is left alone and reads as unmasked.
 */
#include "ui/PasswordMask.h"

#include <gtk/gtk.h>

void setPasswordMask(WXWidget field, wchar_t mask) {
    if (field == nullptr || !GTK_IS_ENTRY(field)) {
        return;
    }
    GtkEntry* entry = GTK_ENTRY(field);
    if (mask == 0) {
        gtk_entry_set_visibility(entry, TRUE);
    } else {
        gtk_entry_set_invisible_char(entry, static_cast<gunichar>(mask));
        gtk_entry_set_visibility(entry, FALSE);
    }
}

bool isPasswordMasked(WXWidget field) {
    return field != nullptr && GTK_IS_ENTRY(field) && !gtk_entry_get_visibility(GTK_ENTRY(field));
}
