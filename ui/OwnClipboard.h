#pragma once

// The passwords this program puts on the clipboard, and taking them off
// again when the program ends. The program uses the toolkit's clipboard
// only through here, so that the exit knows the way its data went.

#include <wx/string.h>

class wxTextCtrl;

// Puts `text` on the clipboard through the toolkit's clipboard. The toolkit
// never marks it for a clipboard manager to keep, so it does not outlive
// the program. False, and nothing changed, when the clipboard cannot be
// opened or does not take the text.
bool offerOnClipboard(const wxString& text);

// Makes a copy or cut in a password field (its keys and its menu) put the
// selection on the clipboard through offerOnClipboard, in place of the
// field's own copy, which marks the text for a clipboard manager to keep
// after the program has ended. While the field hides its text, a copy or
// cut does nothing, as GTK's own refuses to.
void offerCopiesFromField(wxTextCtrl& field);

// At exit: withdraws the clipboard's content when the X server says that a
// window of this program still owns it, and otherwise leaves the clipboard
// to whoever has taken it since, now and when the toolkit tears its
// clipboard down afterwards.
void withdrawOwnClipboard();
