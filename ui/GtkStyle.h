#pragma once

// How the program's controls look under GTK 3's default theme: the styles
// and the text size that let the fixed layout's pixel sizes hold, mostly set
// on the native widgets beneath the toolkit's controls.

class wxStaticText;
class wxWindow;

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

// Makes a label show a digest as a read-only text field does: framed on a
// field's background, its text selectable and copyable, and wrapped between
// any two characters of a word too long for a line, with no hyphen added at
// the break.
void showAsDigestField(wxStaticText& label);
