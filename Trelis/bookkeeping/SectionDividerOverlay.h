#pragma once

// While both hidden sections are out on the bar, a thin double line (dark and light, 2 pt wide)
// on each display's bar marks where the Always Hidden icons end. One borderless panel per display,
// created on first need and kept for reuse, ignoring the mouse and following the user across
// spaces. The hub owns one; main thread only. Lines go out as "divider: ".

#include "Trelis/ghosts/OwnedWindow.h"
#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "platform/Displays.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class Layer;

// One display's divider: a borderless non-activating panel whose view draws, over its full height,
// a 1 pt strip of black and beside it a 1 pt strip of white, both at 35 % opacity, so the line
// shows on a light bar and on a dark one.
class DividerPanel {
public:
    DividerPanel(WindowServer* server, int level, std::uint32_t collectionBehavior);
    void setFrame(const Rect& screenFrame);  // bottom-left based
    void orderFront();
    void orderOut();
    WindowNumber id() const { return window.id(); }

private:
    OwnedWindow window;
    std::shared_ptr<Layer> view, dark, light;
};

class SectionDividerOverlay final {
public:
    // Status-window level, can join all spaces, transient, ignores cycle.
    static constexpr int windowLevel = 25;
    static constexpr int collectionBehavior = 73;

    // Whether a live-mode cover lies over a rectangle (screen coordinates).
    using CoverTest = std::function<bool(const Rect& screenRect)>;

    SectionDividerOverlay(Displays* displays, WindowList* windows, WindowServer* server, LogSink log);

    // `copies`: every copy of every item on every bar (global coordinates); `inkOf` gives an item's
    // measured ink width.
    void update(const std::map<ItemID, Section>& assignments, const std::map<ItemID, std::vector<Rect>>& copies,
                const std::function<std::optional<double>(const ItemID&)>& inkOf);
    void hide();
    void present();
    void report(std::uint32_t display, const std::string& text);
    static std::string gapText(const Rect& left, const Rect& right, std::optional<double> leftInk,
                               std::optional<double> rightInk);

    CoverTest coveredByLiveMode;

    std::map<std::uint32_t, std::unique_ptr<DividerPanel>> windows;
    std::map<std::uint32_t, Rect> frames;  // global coordinates
    std::map<std::uint32_t, std::string> reported;
    std::map<std::uint32_t, std::string> gaps;

private:
    DividerPanel& panel(std::uint32_t display);

    Displays* displays;
    WindowList* windowList;
    WindowServer* server;
    LogSink log;
};

} // namespace trelis
