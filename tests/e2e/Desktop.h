#pragma once

// A desktop of its own for an end-to-end test: a virtual screen without a
// window manager, a person's hands on it (the pointer and the keyboard,
// through the X server's test extension, as xdotool sends them), the
// clipboard as another program reads it (xclip), and what the screen shows.
// It knows nothing of the program's layout.

#include "tests/e2e/Processes.h"
#include "tests/support/XDisplay.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using WindowId = uitest::XDisplay::WindowId;

struct Point {
    int x = 0;
    int y = 0;
};

inline Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    Point centre() const { return {x + width / 2, y + height / 2}; }
    Rect at(Point origin) const { return {origin.x + x, origin.y + y, width, height}; }
};

// Pixels of the screen as 0xRRGGBB.
bool isDark(std::uint32_t rgb);  // text as the theme draws it on an enabled control
bool isWhite(std::uint32_t rgb); // a page's or a field's background
bool isInk(std::uint32_t rgb);   // anything drawn on such a background
bool isBlue(std::uint32_t rgb);  // the theme's highlight: a gauge's bar, a selected tab

// Runs `condition` every few milliseconds until it holds or `seconds` have
// passed; returns whether it holds.
bool waitUntil(const std::function<bool()>& condition, double seconds);

class Desktop {
public:
    // Starts the screen. Its processes, and those the test starts, see it
    // and a home folder of their own under `folder`, as a fresh user
    // account has.
    explicit Desktop(const std::filesystem::path& folder);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ok() const { return screen_.ok() && x_ != nullptr && x_->ok(); }
    const std::filesystem::path& home() const { return home_; }

    // --- Windows -----------------------------------------------------------------
    // The first viewable window with this title (a dialog of `owner`, when
    // that is given), as soon as there is one.
    std::optional<WindowId> waitForWindow(const std::string& title, double seconds, WindowId owner = 0) const;
    bool waitUntilGone(WindowId window, double seconds) const;
    // Whether a dialog of `owner` is on the screen.
    bool hasDialog(WindowId owner) const;
    // The window's rectangle on the screen; empty if it is gone.
    Rect bounds(WindowId window) const;
    // Asks a window to close, as its title bar's close button would.
    void requestClose(WindowId window) const;

    // --- Hands ---------------------------------------------------------------------
    // Clicks the left button at a point of the screen, then moves the
    // pointer out of the way, so that no tool tip covers what the test looks
    // at next.
    void click(Point at);
    void tripleClick(Point at);
    // Gives a window the keyboard, as a window manager does on a click.
    void focus(WindowId window);
    void type(const std::string& text);
    // Key names as xdotool reads them ("Return", "ctrl+l").
    void keys(const std::vector<std::string>& names);

    // --- Eyes ----------------------------------------------------------------------------
    std::vector<std::uint32_t> pixels(const Rect& area) const;
    bool any(const Rect& area, bool (*kind)(std::uint32_t)) const;
    // Waits until two looks at `area` in a row see the same.
    bool waitUntilStill(const Rect& area, double seconds) const;
    // Writes the whole screen as a binary PPM image.
    void saveScreen(const std::filesystem::path& file) const;

    // --- Clipboard -------------------------------------------------------------------
    // The text on the clipboard; nothing when no program offers any.
    std::optional<std::string> clipboard() const;

    // --- Another program on the clipboard ---------------------------------------
    // Puts `text` on the clipboard as another program (xclip) that offers it
    // for as long as it owns the clipboard, and ends when it no longer does;
    // once the clipboard holds the text.
    std::unique_ptr<Child> offerOnClipboard(const std::string& text);

private:
    void xdotool(std::vector<std::string> args);

    std::filesystem::path home_;
    VirtualScreen screen_;
    std::unique_ptr<uitest::XDisplay> x_;
};

} // namespace e2e
