/*
 * Works out where the Always Hidden icons end on each display's bar and keeps a click-through
 * panel there. update turns section assignments and icon positions into one rectangle per display
 * in `frames`, and present then shows, moves or orders out the panels to match. present can also
 * be called alone, since it checks the bar's visibility and the live-mode cover afresh against the
 * frames last computed. hide drops those frames, so present shows nothing after it until the next
 * update.
 */
#include "Trelis/bookkeeping/SectionDividerOverlay.h"

#include "core/bar/MenuBarGeometry.h"
#include "core/model/Roster.h"
#include "core/model/SectionModel.h"
#include "platform/Layers.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Windows at this level in the window list are taken for the menu bar; the panels sit one level
// above, at 25.
constexpr std::int32_t mainMenuLevel = 24;
// Alpha is the top byte: 0x59 is 89, and 89 / 255 is about 0.35.
constexpr LayerColour darkStrip = 0x59000000;   // black at 0.35
constexpr LayerColour lightStrip = 0x59FFFFFF;  // white at 0.35

// Strict on every side, so displays that merely touch do not count: a bar from 0 to 1440 does not
// intersect a neighbour that starts at 1440.
bool intersects(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

std::string inkText(std::optional<double> ink) { return ink ? whole(*ink) : "?"; }

} // namespace

// The layers are put together first because the window takes the view as its content when it is
// made. Mouse events are ignored so that clicks reach the icons under the line.
DividerPanel::DividerPanel(WindowServer* server, int level, std::uint32_t collectionBehavior)
    : view(Layer::make()), dark(Layer::make()), light(Layer::make()) {
    view->name = "section divider";
    dark->setBackgroundColour(darkStrip);
    light->setBackgroundColour(lightStrip);
    view->addSublayer(dark);
    view->addSublayer(light);
    WindowSpec spec;
    spec.level = level;
    spec.isPanel = true;
    spec.styleMask = WindowStyle::nonActivatingPanel;
    spec.collectionBehavior = collectionBehavior;
    spec.ignoresMouseEvents = true;
    spec.contentLayer = view;
    window = OwnedWindow(server, spec);
}

// The layers use the panel's own coordinates and so start at 0; the window alone gets the screen
// position.
void DividerPanel::setFrame(const Rect& screenFrame) {
    view->setFrame(Rect::make(0, 0, screenFrame.width(), screenFrame.height()));
    dark->setFrame(Rect::make(0, 0, 1, screenFrame.height()));
    light->setFrame(Rect::make(1, 0, 1, screenFrame.height()));
    if (window) window.windowServer()->setFrame(window.id(), screenFrame);
}

void DividerPanel::orderFront() {
    if (window) window.windowServer()->orderFront(window.id());
}

void DividerPanel::orderOut() {
    if (window) window.windowServer()->orderOut(window.id());
}

SectionDividerOverlay::SectionDividerOverlay(Displays* displays, WindowList* windows, WindowServer* server, LogSink log)
    : displays(displays), windowList(windows), server(server), log(std::move(log)) {}

DividerPanel& SectionDividerOverlay::panel(std::uint32_t display) {
    auto found = windows.find(display);
    if (found != windows.end()) return *found->second;
    auto made = std::make_unique<DividerPanel>(server, windowLevel, collectionBehavior);
    return *windows.emplace(display, std::move(made)).first->second;
}

// For frames 900 to 930 and 940 to 970 with a left ink of 18 and none on the right, this gives "
// between 900…930 and 940…970, ink 18/?".
std::string SectionDividerOverlay::gapText(const Rect& left, const Rect& right, std::optional<double> leftInk,
                                           std::optional<double> rightInk) {
    return " between " + whole(left.minX()) + "…" + whole(left.maxX()) + " and " + whole(right.minX()) + "…" +
           whole(right.maxX()) + ", ink " + inkText(leftInk) + "/" + inkText(rightInk);
}

void SectionDividerOverlay::update(const std::map<ItemID, Section>& assignments,
                                   const std::map<ItemID, std::vector<Rect>>& copies,
                                   const std::function<std::optional<double>(const ItemID&)>& inkOf) {
    // Rebuilt from nothing, so a display that has gone away loses its frame and its panel is
    // ordered out.
    frames.clear();
    std::vector<Display> all = displays ? displays->activeDisplays() : std::vector<Display>{};
    for (const auto& display : all) {
        const Rect& bounds = display.bounds;
        std::vector<std::pair<ItemID, Rect>> onBar;
        std::vector<std::pair<Section, Rect>> sectioned;
        for (const auto& [item, rects] : copies) {
            auto first = MenuBarGeometry::firstOnBar(rects, bounds);
            if (!first) continue;
            onBar.emplace_back(item, *first);
            sectioned.emplace_back(Roster::section(item, assignments), *first);
        }
        auto boundary = SectionModel::dividerNeighbours(sectioned);
        std::optional<double> leftInk, rightInk;
        if (boundary) {
            for (const auto& [item, rect] : onBar) {
                // The boundary comes back as bare rectangles, so the items are found again by
                // exact equality with the frames passed in.
                if (!leftInk && rect == boundary->first) leftInk = inkOf(item);
                if (!rightInk && rect == boundary->second) rightInk = inkOf(item);
            }
        }
        if (auto rect = SectionModel::barLayout(sectioned, leftInk, rightInk)) frames[display.displayID] = *rect;
        else frames.erase(display.displayID);
        if (boundary) gaps[display.displayID] = gapText(boundary->first, boundary->second, leftInk, rightInk);
        else gaps.erase(display.displayID);
        if (!frames.contains(display.displayID)) {
            std::size_t hidden = 0;
            for (const auto& [section, rect] : sectioned)
                if (section == Section::alwaysHidden) ++hidden;
            report(display.displayID, "no boundary (" + std::to_string(hidden) + " always-hidden, " +
                                          std::to_string(sectioned.size()) + " frames)");
        }
    }
    if (frames.empty()) {
        for (auto& [display, each] : windows) each->orderOut();
        return;
    }
    present();
}

void SectionDividerOverlay::hide() {
    // Asked before the frames are cleared, so a hide with nothing placed logs nothing. Clearing
    // `reported` lets the next reveal log its lines again even when they are the same.
    if (!frames.empty()) log("divider: reveal ended or busy, hidden");
    frames.clear();
    reported.clear();
    gaps.clear();
    for (auto& [display, each] : windows) each->orderOut();
}

void SectionDividerOverlay::report(std::uint32_t display, const std::string& text) {
    auto found = reported.find(display);
    if (found != reported.end() && found->second == text) return;
    reported[display] = text;
    log("divider: display " + std::to_string(display) + " " + text);
}

void SectionDividerOverlay::present() {
    // Without a window list no bar counts as visible, so the panels are ordered out.
    std::optional<std::vector<WindowInfo>> list = windowList ? windowList->onScreenWindows() : std::nullopt;
    std::vector<Display> all = displays ? displays->activeDisplays() : std::vector<Display>{};

    for (auto& [display, each] : windows)
        if (!frames.contains(display)) each->orderOut();

    for (const auto& [display, rect] : frames) {
        auto screen = std::ranges::find_if(all, [&](const Display& d) { return d.displayID == display; });
        bool barShown = false;
        if (screen != all.end() && list && server) {
            for (const auto& window : *list) {
                if (window.layer != mainMenuLevel || !window.bounds) continue;
                if (intersects(*window.bounds, screen->bounds)) barShown = true;
            }
        }
        if (!barShown) {
            report(display, "menu bar not visible");
            if (auto found = windows.find(display); found != windows.end()) found->second->orderOut();
            continue;
        }
        // A bar is shown on the display, so there are displays to convert against.
        const Rect placed = displays->screenRect(rect);
        if (coveredByLiveMode && coveredByLiveMode(placed)) {
            report(display, "bar covered");
            if (auto found = windows.find(display); found != windows.end()) found->second->orderOut();
            continue;
        }
        // Made here, past all the checks, so a display whose bar is hidden or covered is not given
        // a new panel.
        auto& shownPanel = panel(display);
        shownPanel.setFrame(placed);
        shownPanel.orderFront();
        auto gap = gaps.find(display);
        // Truncated before rounding, so 812.7 is logged as 812; report drops a line equal to the
        // display's last one.
        report(display, "shown at " + whole(std::trunc(rect.minX())) + "," + whole(std::trunc(rect.minY())) +
                            (gap != gaps.end() ? gap->second : std::string()));
    }
}

} // namespace trelis
