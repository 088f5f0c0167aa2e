/*
 * Implements XDisplay and ClipboardManagerStandIn over Xlib. Each keeps its connection as an
 * opaque pointer that dpy casts back to Display*. XDisplay's queries start at the default root
 * window, skip windows that are not viewable, and read titles through titleOf, which prefers the
 * UTF-8 _NET_WM_NAME property over the legacy name. takeClipboard creates a 1x1 window the first
 * time it runs and keeps it in own_; the destructor destroys that window before it closes the
 * connection. ClipboardManagerStandIn claims CLIPBOARD_MANAGER when constructed and, only if the
 * claim holds, starts a thread that refuses every selection request until the destructor sets
 * stopping_ and joins it.
 */
#include "tests/support/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

namespace uitest {

namespace {

// Turns the void* kept in the headers back into the Xlib type, so only this file needs Xlib's
// headers.
Display* dpy(void* display) {
    return static_cast<Display*>(display);
}

// Asks for up to 1024 32-bit units of _NET_WM_NAME as UTF8_STRING, and copies `count` bytes of it.
// If that fails or gives no data, it falls back to the legacy window name. A window with neither
// gives an empty title, which never equals a non-empty search title.
std::string titleOf(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    std::string title;
    // The property buffer belongs to the caller, so it is freed with XFree once its bytes are
    // copied.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    // XFetchName returns nonzero only when it found a name, and it allocates that name for the
    // caller to free.
    if (XFetchName(d, w, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

} // namespace

// The lambda captures nothing, so it converts to the plain function pointer XSetErrorHandler
// takes. Installing a handler that returns keeps Xlib from ending the process on a protocol error.
void XDisplay::tolerateVanishingWindows() {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

// display_ is null when the display cannot be opened; ok() reports this, and the destructor then
// does nothing.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {}

XDisplay::XDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}

// The window made by takeClipboard belongs to this connection, so it is destroyed while the
// connection is still open.
XDisplay::~XDisplay() {
    if (display_ != nullptr) {
        if (own_ != 0) {
            XDestroyWindow(dpy(display_), own_);
        }
        XCloseDisplay(dpy(display_));
    }
}

std::vector<XDisplay::WindowId> XDisplay::windowsTitled(const std::string& title) const {
    Display* d = dpy(display_);
    std::vector<WindowId> found;
    // Depth first from the root: a window manager, if one runs, puts each
    // top-level window inside a frame window of its own.
    std::vector<Window> pending{DefaultRootWindow(d)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window destroyed after it was pushed fails XQueryTree and is skipped, rather than
        // ending the search.
        if (!XQueryTree(d, window, &root, &parent, &children, &count)) {
            continue;
        }
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // A window that is not viewable is dropped together with its whole subtree, since its
            // children are not viewable either.
            if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) {
                continue;
            }
            // A matching window is not searched further; only windows with other titles are
            // descended into, such as a window manager's untitled frame.
            if (titleOf(d, children[i]) == title) {
                found.push_back(children[i]);
            } else {
                pending.push_back(children[i]);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

// Sends the WM_PROTOCOLS client message carrying WM_DELETE_WINDOW straight to the window with an
// empty event mask. XFlush pushes it out at once, because this connection may make no further
// request that would.
void XDisplay::requestClose(WindowId window) const {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

// Lists only the root's direct children, in the order XQueryTree returns them, and leaves out
// those that are not viewable. transientFor stays 0 when the window has no WM_TRANSIENT_FOR hint.
std::vector<XDisplay::TopLevel> XDisplay::topLevels() const {
    Display* d = dpy(display_);
    std::vector<TopLevel> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) {
            continue;
        }
        TopLevel window;
        window.id = children[i];
        window.title = titleOf(d, children[i]);
        window.width = attributes.width;
        window.height = attributes.height;
        Window owner = 0;
        if (XGetTransientForHint(d, children[i], &owner)) {
            window.transientFor = owner;
        }
        found.push_back(window);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

bool XDisplay::screenOrigin(WindowId window, int& x, int& y) const {
    Display* d = dpy(display_);
    Window child = 0;
    XWindowAttributes attributes;
    // The attribute request only checks that the window still exists. The origin is then the
    // window's (0, 0) translated into root coordinates.
    if (!XGetWindowAttributes(d, window, &attributes)) {
        return false;
    }
    return XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0;
}

std::vector<std::uint32_t> XDisplay::pixels(int x, int y, int width, int height) const {
    Display* d = dpy(display_);
    std::vector<std::uint32_t> out;
    const Screen* screen = DefaultScreenOfDisplay(d);
    // The rectangle must lie wholly on the default screen, or nothing is read. For example, x =
    // 1900 with width = 40 on a 1920-wide screen gives 1940 > 1920, so the result is empty.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > WidthOfScreen(screen) ||
        y + height > HeightOfScreen(screen)) {
        return out;
    }
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return out;
    }
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // The mask keeps the low 24 bits, dropping any higher byte of a 32-bit visual. Pixels
            // are stored row by row, so pixel (column, row) sits at row * width + column.
            out.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return out;
}

XDisplay::WindowId XDisplay::clipboardOwner() const {
    Display* d = dpy(display_);
    return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
}

XDisplay::WindowId XDisplay::takeClipboard() {
    Display* d = dpy(display_);
    // The window is created on the first call and reused after that, so repeated takes keep one
    // owner window.
    if (own_ == 0) {
        own_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    }
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), own_, CurrentTime);
    // XSync waits until the server has applied the ownership change, so another connection that
    // asks next sees this owner.
    XSync(d, False);
    return own_;
}

// A connection of its own keeps the answering thread's Xlib traffic apart from any XDisplay.
ClipboardManagerStandIn::ClipboardManagerStandIn() : display_(XOpenDisplay(nullptr)) {
    Display* d = dpy(display_);
    if (d == nullptr) {
        return;
    }
    const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, manager, window, CurrentTime);
    // Another client may already hold CLIPBOARD_MANAGER. The owner is therefore read back; if it
    // is not this window, the window is dropped, window_ stays 0 and no thread starts.
    if (XGetSelectionOwner(d, manager) != window) {
        XDestroyWindow(d, window);
        return;
    }
    // window_ is set before the thread starts, so ok() is already true while the thread runs.
    window_ = window;
    answering_ = std::thread([this] { answerRequests(); });
}

// The loop checks stopping_ at least every 50 ms, so the join returns soon after. The connection
// is closed only after the join, so the thread never uses a closed Display.
ClipboardManagerStandIn::~ClipboardManagerStandIn() {
    stopping_ = true;
    if (answering_.joinable()) {
        answering_.join();
    }
    if (display_ != nullptr) {
        XCloseDisplay(dpy(display_));
    }
}

void ClipboardManagerStandIn::answerRequests() {
    Display* d = dpy(display_);
    const Atom saveTargets = XInternAtom(d, "SAVE_TARGETS", False);
    while (!stopping_) {
        // With no queued event, the thread waits in poll on the connection's socket for at most 50
        // ms instead of blocking in XNextEvent, so it notices stopping_.
        if (XPending(d) == 0) {
            pollfd readable{ConnectionNumber(d), POLLIN, 0};
            ::poll(&readable, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != SelectionRequest) {
            continue;
        }
        const XSelectionRequestEvent& request = event.xselectionrequest;
        // Only SAVE_TARGETS requests are counted, but every request gets the same refusal.
        if (request.target == saveTargets) {
            ++saveRequests_;
        }
        // Refused: no property holds an answer.
        XEvent refusal{};
        // A SelectionNotify whose property is None tells the requestor the conversion failed, so
        // it stops waiting.
        refusal.xselection.type = SelectionNotify;
        refusal.xselection.requestor = request.requestor;
        refusal.xselection.selection = request.selection;
        refusal.xselection.target = request.target;
        refusal.xselection.property = None;
        refusal.xselection.time = request.time;
        XSendEvent(d, request.requestor, False, NoEventMask, &refusal);
        XFlush(d);
    }
}

} // namespace uitest
