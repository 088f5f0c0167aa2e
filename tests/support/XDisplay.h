#pragma once

// A second connection to the test's X display, to look at the program's
// windows and the clipboard from outside, as another program would. Kept
// apart because Xlib's macros clash with everything else.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

class XDisplay {
public:
    using WindowId = unsigned long;

    // The display that DISPLAY names, or the one named `name`.
    XDisplay();
    explicit XDisplay(const std::string& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Makes the errors of a window that vanished between two requests (a
    // dialog closing while it is looked at) failed requests rather than the
    // end of the process. For the whole process: only for one that holds no
    // toolkit's own connection, whose handler this would replace.
    static void tolerateVanishingWindows();

    // Viewable windows whose title is `title`.
    std::vector<WindowId> windowsTitled(const std::string& title) const;

    // Asks a window to close, as a window manager's close button does.
    void requestClose(WindowId window) const;

    // A window directly below the root, as a program maps it where no window
    // manager runs.
    struct TopLevel {
        WindowId id = 0;
        std::string title;
        WindowId transientFor = 0; // the window it is a dialog of, if any
        int width = 0;
        int height = 0;
    };
    // The viewable ones, bottom first.
    std::vector<TopLevel> topLevels() const;

    // Where a window's top-left corner lies on the screen; false if the
    // window is gone.
    bool screenOrigin(WindowId window, int& x, int& y) const;

    // The screen's pixels in a rectangle as 0xRRGGBB, row by row; empty if
    // the rectangle does not lie on the screen.
    std::vector<std::uint32_t> pixels(int x, int y, int width, int height) const;

    // The owner of the CLIPBOARD selection (0: none), and taking it with a
    // window of this connection's own.
    WindowId clipboardOwner() const;
    WindowId takeClipboard();

private:
    void* display_;
    WindowId own_ = 0;
};

// A clipboard manager as a program sees one at its exit: it owns
// CLIPBOARD_MANAGER, and counts the requests to keep the clipboard's
// content after its owner has gone (SAVE_TARGETS). It refuses each at once,
// so no program waits for it, and keeps nothing. It answers on a thread
// and a connection of its own, from construction to destruction.
class ClipboardManagerStandIn {
public:
    // On the display that DISPLAY names.
    ClipboardManagerStandIn();
    ~ClipboardManagerStandIn();
    ClipboardManagerStandIn(const ClipboardManagerStandIn&) = delete;
    ClipboardManagerStandIn& operator=(const ClipboardManagerStandIn&) = delete;

    // Whether it is the display's clipboard manager.
    bool ok() const { return window_ != 0; }
    int saveRequests() const { return saveRequests_.load(); }

private:
    void answerRequests();

    void* display_;
    XDisplay::WindowId window_ = 0;
    std::atomic<int> saveRequests_{0};
    std::atomic<bool> stopping_{false};
    std::thread answering_;
};

} // namespace uitest
