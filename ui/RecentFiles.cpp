#include "ui/RecentFiles.h"

#include <gtk/gtk.h>

namespace {

// Takes off the list every item that names this program among the
// applications that used it, as GTK names it when a chooser adds a file.
void removeOwnItems(GtkRecentManager* recent) {
    const gchar* self = g_get_application_name();
    if (self == nullptr) {
        return;
    }
    GList* items = gtk_recent_manager_get_items(recent);
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* info = static_cast<GtkRecentInfo*>(item->data);
        if (gtk_recent_info_has_application(info, self)) {
            gtk_recent_manager_remove_item(recent, gtk_recent_info_get_uri(info), nullptr);
        }
        gtk_recent_info_unref(info);
    }
    g_list_free(items);
}

// In place of GTK's own handler of the list's "changed" signal, which
// writes the list when this process has changed it: GTK emits it a moment
// after a chooser has added a file, so what it writes never holds one.
void writeWithoutOwnItems(GtkRecentManager* recent) {
    removeOwnItems(recent);
    g_signal_chain_from_overridden_handler(recent);
}

} // namespace

void recordNoRecentFiles() {
    // The toolkit may start the program's window more than once in a
    // process (the window tests do); GTK takes one override only.
    static bool overridden = false;
    if (overridden) {
        return;
    }
    overridden = true;
    // GTK drops items older than this many days whenever it writes the
    // list: other programs' items stay, however old.
    GtkSettings* settings = gtk_settings_get_default();
    if (settings != nullptr) {
        g_object_set(settings, "gtk-recent-files-max-age", -1, nullptr);
    }
    // The signal exists once its class does; the class lives on.
    g_type_class_ref(GTK_TYPE_RECENT_MANAGER);
    g_signal_override_class_handler("changed", GTK_TYPE_RECENT_MANAGER, G_CALLBACK(writeWithoutOwnItems));
}
