/*
 * Gives an end-to-end test its own X screen and environment. The constructor creates the folder,
 * starts the VirtualScreen, and only if it runs points DISPLAY, HOME and the XDG folders at it and
 * connects an XDisplay; every query and look below goes through that connection, which ok()
 * reports on. Window queries poll the top-level list through waitUntil. Pointer and keyboard input
 * run xdotool and throw when it fails, and the clipboard is read and offered through xclip.
 */
#include "tests/e2e/Desktop.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Channels of 0xRRGGBB: for 0x3366CC, red is 0x33, green 0x66 and blue 0xCC.
int red(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 16) & 0xFF);
}
int green(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 8) & 0xFF);
}
int blue(std::uint32_t rgb) {
    return static_cast<int>(rgb & 0xFF);
}

std::string number(int value) {
    return std::to_string(value);
}

} // namespace

// Each channel must be strictly below 0x70: 0x6F6F6F is dark, 0x707070 is not.
bool isDark(std::uint32_t rgb) {
    // Enabled text is nearly black; the theme greys disabled text well above
    // this.
    return red(rgb) < 0x70 && green(rgb) < 0x70 && blue(rgb) < 0x70;
}

// Every channel at 0xF8 or more; 0xF7FFFF is therefore not white, and isInk counts it.
bool isWhite(std::uint32_t rgb) {
    return red(rgb) >= 0xF8 && green(rgb) >= 0xF8 && blue(rgb) >= 0xF8;
}

bool isInk(std::uint32_t rgb) {
    return !isWhite(rgb);
}

// Green is not looked at. 0x3070E0 is blue (0xE0 − 0x30 = 0xB0 > 0x60, and 0xE0 > 0xA0); 0xA0A0FF
// is not (0xFF − 0xA0 = 0x5F).
bool isBlue(std::uint32_t rgb) {
    return blue(rgb) - red(rgb) > 0x60 && blue(rgb) > 0xA0;
}

// The condition runs before the deadline is checked, so even zero seconds gives it one try. After
// the last 20 ms sleep it runs once more, which can fall past the deadline.
bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Members initialise in declaration order (home_, screen_, x_), so the comma expression creates
// `folder` before the screen's log file inside it is named.
Desktop::Desktop(const fs::path& folder) : home_(folder / "home"), screen_((fs::create_directories(folder), folder / "xvfb.log")) {
    // Without a screen the environment stays untouched and x_ stays null; ok() then reports false.
    if (!screen_.ok()) {
        return;
    }
    const fs::path runtime = folder / "runtime";
    fs::create_directories(home_);
    fs::create_directories(runtime);
    // Only the owner may use the runtime folder, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // Every process started from here on (the program and the tools) sees
    // this screen, and a fresh account's folders and settings: nothing a
    // file dialog remembers from another run changes how it opens.
    ::setenv("DISPLAY", screen_.name().c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // This process holds no toolkit connection whose error handler it
    // would replace.
    uitest::XDisplay::tolerateVanishingWindows();
    // Connects only after DISPLAY names the screen, so the tools and the program see the same
    // server.
    x_ = std::make_unique<uitest::XDisplay>(screen_.name());
}

Desktop::~Desktop() = default;

// The first match in topLevels' order wins. An owner of 0 accepts any window with the title;
// otherwise only one transient for `owner`. `found` stays empty when time runs out.
std::optional<WindowId> Desktop::waitForWindow(const std::string& title, double seconds, WindowId owner) const {
    std::optional<WindowId> found;
    waitUntil(
        [&] {
            for (const auto& window : x_->topLevels()) {
                if (window.title == title && (owner == 0 || window.transientFor == owner)) {
                    found = window.id;
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

bool Desktop::waitUntilGone(WindowId window, double seconds) const {
    return waitUntil(
        [&] {
            for (const auto& shown : x_->topLevels()) {
                if (shown.id == window) {
                    return false;
                }
            }
            return true;
        },
        seconds);
}

// A single look, without waiting.
bool Desktop::hasDialog(WindowId owner) const {
    for (const auto& window : x_->topLevels()) {
        if (window.transientFor == owner) {
            return true;
        }
    }
    return false;
}

// Size is filled in only when the window is listed and screenOrigin answers, so a window that is
// gone gives a zero-sized rect.
Rect Desktop::bounds(WindowId window) const {
    Rect rect;
    for (const auto& shown : x_->topLevels()) {
        if (shown.id == window && x_->screenOrigin(window, rect.x, rect.y)) {
            rect.width = shown.width;
            rect.height = shown.height;
        }
    }
    return rect;
}

void Desktop::requestClose(WindowId window) const {
    x_->requestClose(window);
}

// Taken by value so the tool's path can be put in front. The joined command serves only the error
// message, and each run is allowed 20 seconds.
void Desktop::xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), QUORVANE_XDOTOOL);
    const ToolResult result = runTool(args, 20.0);
    std::string command;
    for (const std::string& arg : args) {
        command += " " + arg;
    }
    // Input that did not arrive leaves nothing to wait for.
    if (result.code != 0) {
        throw std::runtime_error("xdotool failed:" + command);
    }
}

void Desktop::click(Point at) {
    // --sync waits until the pointer has arrived before clicking; the last move parks it at (1,
    // 1).
    xdotool({"mousemove", "--sync", number(at.x), number(at.y), "click", "1", "mousemove", "--sync", "1", "1"});
}

void Desktop::tripleClick(Point at) {
    // Three presses 60 ms apart, as a triple click selects a whole line of a text field.
    xdotool({"mousemove", "--sync", number(at.x), number(at.y), "click", "--repeat", "3", "--delay", "60", "1",
             "mousemove", "--sync", "1", "1"});
}

void Desktop::focus(WindowId window) {
    xdotool({"windowfocus", "--sync", number(static_cast<int>(window))});
}

void Desktop::type(const std::string& text) {
    // "--" ends xdotool's options, so text starting with a dash is typed rather than read as one;
    // 15 ms between keystrokes.
    xdotool({"type", "--delay", "15", "--", text});
}

void Desktop::keys(const std::vector<std::string>& names) {
    std::vector<std::string> args{"key", "--delay", "30"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(args);
}

std::vector<std::uint32_t> Desktop::pixels(const Rect& area) const {
    return x_->pixels(area.x, area.y, area.width, area.height);
}

bool Desktop::any(const Rect& area, bool (*kind)(std::uint32_t)) const {
    for (const std::uint32_t pixel : pixels(area)) {
        if (kind(pixel)) {
            return true;
        }
    }
    return false;
}

bool Desktop::waitUntilStill(const Rect& area, double seconds) const {
    std::vector<std::uint32_t> last = pixels(area);
    return waitUntil(
        [&] {
            // The first look is taken before waiting. Each try sleeps 150 ms and compares with the
            // previous look, so the area must hold still across one such gap to count.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::vector<std::uint32_t> now = pixels(area);
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        seconds);
}

void Desktop::saveScreen(const fs::path& file) const {
    // The screen is read at this fixed size; when the read yields nothing, no file is written.
    const int width = 1280;
    const int height = 1024;
    const std::vector<std::uint32_t> screen = x_->pixels(0, 0, width, height);
    if (screen.empty()) {
        return;
    }
    std::ofstream out(file, std::ios::binary);
    // PPM header, then three bytes per pixel in row order, with the 0xRRGGBB value split by
    // channel.
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const std::uint32_t pixel : screen) {
        const char rgb[3] = {static_cast<char>(red(pixel)), static_cast<char>(green(pixel)),
                             static_cast<char>(blue(pixel))};
        out.write(rgb, 3);
    }
}

std::optional<std::string> Desktop::clipboard() const {
    const ToolResult result = runTool({QUORVANE_XCLIP, "-o", "-selection", "clipboard"}, 10.0);
    // xclip exits non-zero when nothing can be read, for instance when no program owns the
    // clipboard.
    if (result.code != 0) {
        return std::nullopt;
    }
    return result.out;
}

std::unique_ptr<Child> Desktop::offerOnClipboard(const std::string& text) {
    const fs::path file = home_ / "offered.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    // In the foreground, so that it is this test's own child and goes with
    // it.
    auto other = std::make_unique<Child>(
        std::vector<std::string>{QUORVANE_XCLIP, "-quiet", "-selection", "clipboard", "-i", file.string()});
    // Compares the optional with `text`, so an empty clipboard keeps the wait going; the returned
    // Child is what keeps xclip offering the text.
    if (!waitUntil([&] { return clipboard() == text; }, 10)) {
        throw std::runtime_error("xclip did not take the clipboard");
    }
    return other;
}

} // namespace e2e
