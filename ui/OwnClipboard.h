#pragma once

// The passwords this program puts on the clipboard, and taking them off
// again when the program ends. The program uses the toolkit's clipboard
// only through here, so that the exit knows the way its data went.

#include <wx/string.h>

// Puts `text` on the clipboard through the toolkit's clipboard. The toolkit
// never marks it for a clipboard manager to keep, so it does not outlive
// the program. False, and nothing changed, when the clipboard cannot be
// opened or does not take the text.
bool offerOnClipboard(const wxString& text);

// At exit: withdraws the clipboard's content when the X server says that a
// window of this program still owns it, and otherwise leaves the clipboard
// to whoever has taken it since, now and when the toolkit tears its
// clipboard down afterwards.
void withdrawOwnClipboard();
