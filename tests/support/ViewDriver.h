#pragma once

// Drives the program's own windows the way a person and an assistive reader would: it finds views
// through Accessibility (role and label, or identifier), reads what they show, and operates them
// with the pointer, through the one event pipeline (taps, window server, hit test, control), never
// by calling an action. Every step waits until the program is idle on virtual time.

#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/EventSystem.h"
#include "platform/PointerStyle.h"
#include "platform/VirtualTime.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::test {

struct FoundView {
    AXElement element;
    std::string role;
    std::string label;
    std::optional<std::string> identifier;
    std::optional<AXValue> value;
    bool enabled = true;
    Rect frame;  // global points, top left, y down
    bool visible() const { return !frame.isEmpty(); }
    // The value as text ("AXStaticText"), or as a number (switches and checkboxes: 1 on, 0 off).
    std::optional<std::string> text() const;
    std::optional<double> number() const;
};

class ViewDriver {
public:
    using PictureOf = std::function<std::optional<Bitmap>(WindowNumber)>;
    using PointerOf = std::function<PointerStyle()>;

    ViewDriver(Accessibility& accessibility, EventSystem& events, VirtualTime& time, std::int32_t pid,
               PictureOf picture = {}, PointerOf pointer = {});

    // Every element of every window the program shows, in reading order.
    std::vector<FoundView> all();
    std::optional<FoundView> find(std::string_view role, std::string_view label);
    std::optional<FoundView> findIdentifier(std::string_view identifier);
    // The same element read again (its state now); none when it has gone.
    std::optional<FoundView> reread(const FoundView& view);

    // The pointer moves to the point (global) or the view's middle.
    void moveTo(Point point);
    void hover(const FoundView& view);
    // Moves to the view's middle, then the left button goes down and up there.
    void press(const FoundView& view);
    // Moves to the view's middle and the left button goes down there and stays down (a press
    // held, to see how it looks) until `release` lets it go where the pointer is.
    void holdDown(const FoundView& view);
    // With the button held down, the pointer drags to the point and stays there, the button still
    // held. The same point again is the report the system keeps sending while a held drag stands
    // still.
    void dragHeld(Point point);
    void release();
    // Runs the program until it is idle, then checks what its windows draw (when given a check):
    // each fault it has not reported before fails the test.
    void waitForIdle();

    // What the windows draw, checked after every step: a sentence for each fault.
    using DrawingCheck = std::function<std::vector<std::string>()>;
    void checkDrawings(DrawingCheck check) { drawingCheck = std::move(check); }

    // ---- Clicks, drags, the scroll wheel and the keyboard ----
    // A click of `clickCount` at a point (global): 2 is the second click of a double click.
    void click(Point point, std::int64_t clickCount = 1, std::uint64_t flags = 0);
    void doubleClick(const FoundView& view);
    void rightClick(const FoundView& view);
    // The left button goes down at `from`, the pointer moves to `to` in `steps` drags, and the
    // button goes up there.
    void drag(Point from, Point to, int steps = 8);
    void drag(const FoundView& from, const FoundView& to, int steps = 8);
    void scroll(const FoundView& view, double deltaX, double deltaY);
    // One key down and up, with the characters it types.
    void key(std::int64_t keyCode, std::string characters = {}, std::uint64_t flags = 0);
    void tab(bool backwards = false);
    // A key held down: its key-down, then `repeats` key-downs the held key repeats (the first after
    // the system's initial delay, the rest at its repeat interval, on virtual time), then its key-up.
    void holdKey(std::int64_t keyCode, std::string characters, int repeats, std::uint64_t flags = 0);
    // Types the text key by key on the US layout; an accented letter goes through the input
    // method as a dead key (marked text) and then its letter, which commits it.
    void type(std::string_view text);

    // The shape the pointer shows now, as a person sees it (the arrow when the driver was given
    // no way to tell).
    PointerStyle pointerStyle() const;

    std::optional<Bitmap> picture(WindowNumber window) const;

    // Runs after every step once the program is idle: a fixture's checks of what was drawn.
    std::function<void()> afterEachStep;
    std::expected<void, std::string> writePicture(WindowNumber window, const std::filesystem::path& file) const;

private:
    std::optional<FoundView> read(AXElement element);
    void post(EventType type, Point at, std::int64_t clickCount = 1, std::uint64_t flags = 0);
    void postKey(std::int64_t keyCode, std::string characters, std::uint64_t flags);

    Accessibility& accessibility;
    EventSystem& events;
    VirtualTime& time;
    std::int32_t pid;
    PictureOf pictureOf;
    PointerOf pointerOf;
    std::optional<Point> heldAt;
    DrawingCheck drawingCheck;
    std::vector<std::string> reported;
};

} // namespace trelis::test
