#pragma once

// While both hidden sections are out on the bar, a thin double line (dark and light, 2 pt wide)
// on each display's bar marks where the Always Hidden icons end. One borderless panel per display,
// created on first need and kept for reuse, ignoring the mouse and following the user across
// spaces. The hub owns one; main thread only. Lines go out as "divider: ".

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "platform/Displays.h"
#include "platform/WindowList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// One display's divider window. The window server's panel stands behind it; without one, the
// overlay keeps the panel's state itself.
class DividerPanel {
public:
    virtual ~DividerPanel() = default;
    virtual void setFrame(const Rect& screenFrame) = 0;  // bottom-left based
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

class SectionDividerOverlay final {
public:
    // Status-window level, can join all spaces, transient, ignores cycle.
    static constexpr int windowLevel = 25;
    static constexpr int collectionBehavior = 73;

    using PanelFactory = std::function<std::unique_ptr<DividerPanel>(std::uint32_t display)>;
    // Whether a live-mode cover lies over a rectangle (screen coordinates).
    using CoverTest = std::function<bool(const Rect& screenRect)>;

    SectionDividerOverlay(Displays* displays, WindowList* windows, LogSink log, PanelFactory makePanel = {});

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

    // The panels as the overlay left them (a recorded panel's frame and whether it is in front).
    struct Shown {
        Rect frame;
        bool front = false;
    };
    std::optional<Shown> shown(std::uint32_t display) const;

    std::map<std::uint32_t, std::unique_ptr<DividerPanel>> windows;
    std::map<std::uint32_t, Rect> frames;  // global coordinates
    std::map<std::uint32_t, std::string> reported;
    std::map<std::uint32_t, std::string> gaps;

private:
    DividerPanel& panel(std::uint32_t display);

    Displays* displays;
    WindowList* windowList;
    LogSink log;
    PanelFactory makePanel;
};

} // namespace trelis
