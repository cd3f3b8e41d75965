#pragma once

// Displays in the system's order. Two coordinate spaces: display bounds are global (origin at the
// top left of the first display, y down); screen frames are bottom-left based (y up). The first
// display of the list is the origin of every bar coordinate; the main display (the one the system
// calls main) and the main screen (the one holding the key window) may each be another one.

#include "base/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct Display {
    std::uint32_t displayID = 0;
    Rect bounds;            // global
    double backingScale = 1;
    double barHeight = 24;  // thickness of the menu bar on this display
    // The bar's area right of a camera housing, bottom-left based; none on displays without one.
    std::optional<Rect> auxiliaryTopRightArea;
    bool operator==(const Display&) const = default;
};

// One screen of the platform's screen list, as the application object lists it (bottom-left based).
struct Screen {
    Rect frame;
    Rect visibleFrame;  // the frame less the bar and the dock
    // The device description's "NSScreenNumber"; none when it is missing or not a number.
    std::optional<std::uint32_t> screenNumber;
    double backingScale = 1;
    // The top safe-area inset: the height of a camera housing's band, 0 on displays without one.
    double safeAreaTop = 0;
    // The bar's areas left and right of a camera housing (bottom-left based); none without one.
    std::optional<Rect> auxiliaryTopLeftArea = std::nullopt;
    std::optional<Rect> auxiliaryTopRightArea = std::nullopt;
    // The name the system shows for the screen ("Built-in Display", a monitor's model); empty
    // when the system gives none.
    std::string localizedName = {};
    bool operator==(const Screen&) const = default;
};

// Posted on the application's own centre when a display is attached, detached, rearranged or
// changes its resolution.
inline constexpr const char* screenParametersChanged = "NSApplicationDidChangeScreenParametersNotification";

class Displays {
public:
    virtual ~Displays() = default;

    virtual std::vector<Display> activeDisplays() const = 0;
    virtual std::uint32_t mainDisplayID() const = 0;
    virtual std::optional<Rect> bounds(std::uint32_t displayID) const = 0;

    // The screens in the system's order; by default one per active display, numbered.
    virtual std::vector<Screen> screens() const;
    // The screen holding the key window; the first screen when no window is key, none without
    // screens.
    virtual std::optional<Screen> mainScreen() const;
    // The display's UUID in its canonical 36-character upper-case form; none for a display the
    // system does not know (one that has just gone away).
    virtual std::optional<std::string> displayUUID(std::uint32_t displayID) const {
        (void)displayID;
        return std::nullopt;
    }

    // Whether the display is asleep: its screen is dark while the machine runs on.
    virtual bool isAsleep(std::uint32_t displayID) const {
        (void)displayID;
        return false;
    }

    // Whether the display is built into the machine (a laptop's own screen); false for one the
    // system does not know.
    virtual bool isBuiltin(std::uint32_t displayID) const {
        (void)displayID;
        return false;
    }

    // Whether each display has its own Spaces (and its own full-screen applications).
    virtual bool screensHaveSeparateSpaces() const { return true; }

    // Bounds of the main display, or an empty rectangle when there is none.
    Rect mainDisplayBounds() const { return bounds(mainDisplayID()).value_or(Rect{}); }

    // The bottom-left based frame of a display, converted against the first display.
    std::optional<Rect> screenFrame(std::uint32_t displayID) const;
    // A global point (the pointer's, a view's on the screen) as a screen point, where menus pop up:
    // converted against the first display; unchanged without displays.
    Point screenPoint(Point global) const;
    // A screen point as the global one the window server finds windows by.
    Point globalPoint(Point screen) const { return screenPoint(screen); }
    // Rectangles either way, converted against the first display; unchanged without displays: a
    // global one (a display's bounds, a window list's frame, a capture's) as a screen frame, and a
    // screen frame (a window's, a button's) as the global rectangle clicks, window lists and
    // captures use.
    Rect screenRect(const Rect& global) const;
    Rect globalRect(const Rect& screen) const;
    // The one conversion between the two spaces: y' = first.maxY − y (a rectangle flips its maxY).
    // The same either way; for callers that hold the first display's maxY from an earlier read.
    static Rect flipped(const Rect& rect, double firstScreenMaxY) {
        return Rect::make(rect.minX(), firstScreenMaxY - rect.maxY(), rect.width(), rect.height());
    }
    static Point flipped(Point point, double firstScreenMaxY) { return {point.x, firstScreenMaxY - point.y}; }

private:
    // The first display's maxY: every flip's line; none without displays.
    std::optional<double> firstMaxY() const {
        auto all = activeDisplays();
        if (all.empty()) return std::nullopt;
        return all.front().bounds.maxY();
    }
};

inline std::optional<Rect> Displays::screenFrame(std::uint32_t displayID) const {
    auto top = firstMaxY();
    auto own = bounds(displayID);
    if (!top || !own) return std::nullopt;
    return flipped(*own, *top);
}

inline Point Displays::screenPoint(Point global) const {
    auto top = firstMaxY();
    return top ? flipped(global, *top) : global;
}

inline Rect Displays::screenRect(const Rect& global) const {
    auto top = firstMaxY();
    return top ? flipped(global, *top) : global;
}

// The flip is its own inverse; the two names say which space the caller holds.
inline Rect Displays::globalRect(const Rect& screen) const { return screenRect(screen); }

inline std::vector<Screen> Displays::screens() const {
    std::vector<Screen> list;
    auto all = activeDisplays();
    if (all.empty()) return list;
    const double top = all.front().bounds.maxY();
    for (const auto& display : all) {
        auto frame = flipped(display.bounds, top);
        auto visible = Rect::make(frame.minX(), frame.minY(), frame.width(), frame.height() - display.barHeight);
        list.push_back({frame, visible, display.displayID, display.backingScale});
    }
    return list;
}

inline std::optional<Screen> Displays::mainScreen() const {
    auto list = screens();
    if (list.empty()) return std::nullopt;
    return list.front();
}

} // namespace trelis
