#pragma once

#include "engine/SecureBytes.h"

#include <wx/string.h>

// Overwrites every character of `text`, then empties it.
void wipeString(wxString& text);

// A text as the bytes every run works on: its UTF-8 encoding, the same on
// every machine and in every locale, in memory that is overwritten when it
// goes; the toolkit's own converted copy is overwritten at once. A text that
// cannot be encoded gives no bytes.
SecureBytes secureUtf8(const wxString& text);
