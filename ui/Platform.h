#pragma once

// Everything that depends on the desktop platform under the toolkit (GTK 3
// on X11 or Wayland) is in Platform.cpp.

#include <wx/defs.h>

class wxStaticText;
class wxWindow;

// The process's work from its entry point: turns core dumps off, makes the
// executable's folder the current one (its assets lie there), applies the
// release settings (no assertion handler, log level Info) and runs the
// toolkit, which creates the application object. Returns the process's exit
// code.
int runProgram(int argc, char** argv);

// Hides every character of a native password field behind `mask`, or shows
// the text plainly when `mask` is 0. Does nothing to a handle that is no
// entry field.
void setPasswordMask(WXWidget field, wchar_t mask);

// Lets the controls below `frame` take the fixed pixel sizes they are given:
// the default theme's minimum heights and paddings are larger than those
// sizes and would make the controls overlap or clip. Call it on the frame
// before its children are made.
void applyCompactStyle(wxWindow& frame);

// Draws a gauge's bar over the gauge's whole height, as its fixed size
// intends; the default theme draws a thin line along its bottom edge.
void fillGaugeHeight(wxWindow& gauge);

// Draws the theme's frame around a list control, as the toolkit's own lists
// have; without it an empty list is white on the white page and reads as a
// blank area.
void frameList(wxWindow& list);

// Makes the tool tip of each control on `page` that has one show when the
// pointer rests on the control, also where the control lies over a static
// box. Call it once the page's tool tips are set.
void revealToolTips(wxWindow& page);

// Keeps a label's text on one line within the label's own size: a text too
// long for it loses its middle to an ellipsis, so that both ends of a path
// stay visible, and nothing is drawn over the controls beside or below.
void keepOnOneLine(wxStaticText& label);

// Sets a window's text in small print, a little smaller than the rest of
// the window's text, for a fixed size that the normal text would overfill.
void useSmallPrint(wxWindow& window);
