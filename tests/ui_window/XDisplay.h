#pragma once

// A second connection to the test's X display, to look at the program's
// windows and the clipboard from outside, as another program would. Kept
// apart because Xlib's macros clash with everything else.

#include <string>
#include <vector>

namespace uitest {

class XDisplay {
public:
    using WindowId = unsigned long;

    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Viewable windows whose title is `title`.
    std::vector<WindowId> windowsTitled(const std::string& title) const;

    // Asks a window to close, as a window manager's close button does.
    void requestClose(WindowId window) const;

    // The owner of the CLIPBOARD selection (0: none), and taking it with a
    // window of this connection's own.
    WindowId clipboardOwner() const;
    WindowId takeClipboard();

private:
    void* display_;
    WindowId own_ = 0;
};

} // namespace uitest
