#pragma once

// The character a password field shows for each of its own, set on the GTK
// entry beneath the toolkit's edit control.

#include <wx/defs.h>

// Hides every character of a native password field behind `mask`, or shows
// the text plainly when `mask` is 0. Does nothing to a handle that is no
// entry field.
void setPasswordMask(WXWidget field, wchar_t mask);

// Whether a native password field hides its text now; false for a handle
// that is no entry field.
bool isPasswordMasked(WXWidget field);
