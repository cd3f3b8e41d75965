// The small questions the picture pass, the strip film, the cut-outs and the held bars ask again
// and again: which displays to film, where the primary screen ends, where the bar's items and the
// front application's menus are now, which items stayed put or stand clear, where a strip item
// sits on another display, and which openings a run of covers leaves. The reads of the live bar go
// through Accessibility, which is slow across processes, so they run off the main thread.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/OverflowToggle.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/PlacementGeometry.h"
#include "core/bar/PressAim.h"
#include "core/model/Roster.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace trelis {

namespace {

// A frame in the bar band of a display: its top within −5 … 50 pt of the display's top and its
// middle within the display's width.
bool inBarBand(const Rect& frame, const Rect& display) { return MenuBarGeometry::isOnBar(frame, display); }

// The largest right edge among an application's menus of positive width centred on `within`.
std::optional<double> menusMaxX(const OverflowToggle::Context& context, std::int32_t pid, const Rect& within) {
    // Each step ends in `nullopt` when an attribute is missing or holds another type. `nullopt`
    // therefore also stands for a menu bar that was read but had no qualifying menu.
    auto& ax = *context.services.accessibility;
    auto bar = ax.copyAttribute(ax.applicationElement(pid), "AXMenuBar");
    if (!bar) return std::nullopt;
    const auto* element = std::get_if<AXElement>(&*bar);
    if (!element) return std::nullopt;
    auto children = ax.copyAttribute(*element, "AXChildren");
    if (!children) return std::nullopt;
    const auto* menus = std::get_if<std::vector<AXElement>>(&*children);
    if (!menus) return std::nullopt;
    std::optional<double> edge;
    for (const auto& menu : *menus) {
        auto frame = OverflowToggle::frame(context, menu);
        // The centre decides, not the whole frame, so a menu that sticks out of `within` still
        // counts while its middle is inside.
        if (!frame || !(frame->width() > 0) || !within.contains({frame->midX(), frame->midY()})) continue;
        // The first qualifying menu seeds the edge. Right edges of 120, 310 and 240 give 120, then
        // 310, and 310 stays.
        edge = std::max(edge.value_or(frame->maxX()), frame->maxX());
    }
    return edge;
}

} // namespace

std::vector<Screen> TransitionCoordinator::screensNow() const {
    // The local `hub` keeps the state alive while the raw `displays` pointer is in use. A gone
    // state and a missing display service both give an empty list, which callers must expect.
    auto hub = appState.lock();
    const auto* displays = hub ? hub->environment().desktop.displays : nullptr;
    return displays ? displays->screens() : std::vector<Screen>{};
}

std::string TransitionCoordinator::doubleText(double value) {
    char buffer[32];
    // Whole values keep one decimal, so 12 gives "12.0", while 12.5 takes the shortest form below
    // and gives "12.5". The 1e15 limit keeps the fixed form to a sign, fifteen digits and ".0",
    // well inside the buffer.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
        if (error == std::errc()) return std::string(buffer, end);
    }
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::string TransitionCoordinator::listText(const std::vector<std::string>& texts) {
    std::string text = "[";
    // Only the entries after the first bring a comma, so two texts give ["a", "b"] and none gives
    // [].
    for (std::size_t i = 0; i < texts.size(); ++i) text += (i ? ", \"" : "\"") + texts[i] + "\"";
    return text + "]";
}

std::optional<std::set<TransitionCoordinator::DisplayID>> TransitionCoordinator::filmDisplays(
    std::optional<DisplayID> with) const {
    RunLoop::assertMainThread();
    // `nullopt` means that no set can be named: no second display was given, no screen is known,
    // or the first screen has no number. When `with` is the first screen itself, the set holds one
    // display.
    if (!with) return std::nullopt;
    const auto screens = screensNow();
    if (screens.empty() || !screens.front().screenNumber) return std::nullopt;
    return std::set<DisplayID>{*screens.front().screenNumber, *with};
}

double TransitionCoordinator::primaryScreenMaxX() const {
    RunLoop::assertMainThread();
    const auto screens = screensNow();
    // Without screens the edge is the largest double, so no finite x lies beyond it.
    return screens.empty() ? std::numeric_limits<double>::max() : screens.front().frame.maxX();
}

Task<std::vector<Rect>> TransitionCoordinator::nativeToggleFrames(double screenWidth) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.accessibility) co_return std::vector<Rect>{};
    auto context = hub->overflowContext();
    // The copied context is all the background read needs. The state is let go before the wait, so
    // a slow read does not hold it.
    hub.reset();
    auto reading = spawn(backgroundExecutor(), [context]() -> Task<std::vector<OverflowToggle::Toggle>> {
        co_return OverflowToggle::allToggles(context);
    });
    const auto toggles = co_await reading;
    std::vector<Rect> frames;
    // Toggles without width or off the bar are left out here, after the read. The frames keep the
    // order in which the toggles were read.
    for (const auto& toggle : toggles)
        if (toggle.frame.width() > 0 && MenuBarGeometry::isOnBar(toggle.frame, screenWidth))
            frames.push_back(toggle.frame);
    co_return frames;
}

Task<std::vector<Rect>> TransitionCoordinator::agentItemFrames(DisplayID display) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    const DesktopServices desktop = hub ? hub->environment().desktop : DesktopServices{};
    if (!hub || !desktop.accessibility || !desktop.displays) co_return std::vector<Rect>{};
    // The bounds are read here on the main thread and handed over as a value, so the background
    // task never touches the display service for them.
    const auto bounds = desktop.displays->bounds(display);
    if (!bounds) co_return std::vector<Rect>{};
    auto context = hub->overflowContext();
    hub.reset();
    auto reading = spawn(backgroundExecutor(), [context, within = *bounds]() -> Task<std::vector<Rect>> {
        co_return OverflowToggle::frames(context, within);
    });
    co_return co_await reading;
}

Task<std::optional<double>> TransitionCoordinator::frontAppMenusMaxX() {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) co_return std::nullopt;
    const auto context = hub->overflowContext();
    hub.reset();
    // Refers into `context`, which lives in this coroutine's frame, so it stays valid after `hub`
    // is released.
    const DesktopServices& desktop = context.services;
    if (!desktop.workspace || !desktop.accessibility || !desktop.displays) co_return std::nullopt;
    // The application that owns the menu bar is the one in front.
    const auto front = desktop.workspace->frontmostApplication();
    if (!front) co_return std::nullopt;
    // Only menus centred on the main display count, whichever display the front application has
    // its windows on.
    const Rect main = desktop.displays->mainDisplayBounds();
    auto reading = spawn(backgroundExecutor(), [context, pid = front->processIdentifier,
                                                main]() -> Task<std::optional<double>> {
        co_return menusMaxX(context, pid, main);
    });
    co_return co_await reading;
}

std::vector<TransitionCoordinator::StripItem> TransitionCoordinator::unmovedItems(
    const std::vector<StripItem>& items, const std::map<ItemID, Rect>& recorded) {
    // The frames must be equal, without tolerance: an item recorded at 100…120 and now at
    // 100.5…120.5 counts as moved. An item with no record is left out too.
    std::vector<StripItem> kept;
    for (const auto& item : items)
        if (auto found = recorded.find(item.first); found != recorded.end() && found->second == item.second)
            kept.push_back(item);
    return kept;
}

std::vector<TransitionCoordinator::StripItem> TransitionCoordinator::itemsClear(const std::vector<StripItem>& items,
                                                                                const std::vector<Rect>& frames) {
    std::vector<StripItem> kept;
    for (const auto& item : items) {
        // Only the horizontal overlap counts, and up to 2 pt is allowed. For an item at 100…124, a
        // frame from 122 to 150 overlaps by 124 − 122 = 2 and the item stays; a frame starting at
        // 121 overlaps by 3 and drops it. Frames that lie apart give a negative number.
        const bool overlapped = std::ranges::any_of(frames, [&](const Rect& frame) {
            return std::min(frame.maxX(), item.second.maxX()) - std::max(frame.minX(), item.second.minX()) > 2;
        });
        if (!overlapped) kept.push_back(item);
    }
    return kept;
}

std::vector<TransitionCoordinator::StripItem> TransitionCoordinator::unmovedItemsClear(
    const std::vector<StripItem>& items, const std::map<ItemID, Rect>& recorded, const std::vector<Rect>& frames) {
    return itemsClear(unmovedItems(items, recorded), frames);
}

std::set<ItemID> TransitionCoordinator::itemsOfSections(const std::set<ItemID>& items,
                                                        const std::set<Section>& sections,
                                                        const std::map<ItemID, Section>& sectionMap,
                                                        const std::set<ItemID>& excluding) {
    std::set<ItemID> kept;
    for (const auto& item : items) {
        // The section and the exclusion are looked up by roster key, but the item goes into the
        // result under its own ID. `excluding` must therefore hold roster keys, or it matches
        // nothing.
        const ItemID key = item.rosterKey();
        if (sections.contains(Roster::section(key, sectionMap)) && !excluding.contains(key)) kept.insert(item);
    }
    return kept;
}

std::map<ItemID, Rect> TransitionCoordinator::stripFramesOnDisplay(const std::vector<StripItem>& items,
                                                                   DisplayID display,
                                                                   const std::map<ItemID, std::vector<Rect>>& recorded,
                                                                   const std::vector<Rect>& avoiding) const {
    RunLoop::assertMainThread();
    // An item is missing from the result whenever its place is in doubt: no match on the main
    // display, no aim on the target, or a neighbour over it. Callers must not expect an entry for
    // each item.
    std::map<ItemID, Rect> placed;
    auto hub = appState.lock();
    const auto* displays = hub ? hub->environment().desktop.displays : nullptr;
    if (!displays) return placed;
    const auto target = displays->bounds(display);
    if (!target) return placed;
    const Rect main = displays->mainDisplayBounds();

    for (const auto& [id, frame] : items) {
        // Several recorded IDs can share one roster key, so all of them are gathered first. The
        // `items` must carry roster keys for this comparison to hit. The pointers stay valid
        // because `recorded` is not changed here.
        std::vector<std::pair<ItemID, const std::vector<Rect>*>> candidates;
        for (const auto& [key, frames] : recorded)
            if (key.rosterKey() == id) candidates.emplace_back(key, &frames);
        // The candidate that stands where the strip saw the item on the main display.
        const ItemID* matched = nullptr;
        for (const auto& [key, frames] : candidates) {
            // Both edges must agree within 1 pt: 900…930 matches a reading of 900.6…930.4, but not
            // 900…932, which is probably another copy or an item whose width changed.
            const bool here = std::ranges::any_of(*frames, [&](const Rect& seen) {
                return MenuBarGeometry::isOnBar(seen, main) && std::abs(seen.minX() - frame.minX()) <= 1 &&
                       std::abs(seen.maxX() - frame.maxX()) <= 1;
            });
            if (here) {
                // Points into `candidates`, so it is good only until the end of this pass of the
                // outer loop.
                matched = &key;
                break;
            }
        }
        if (!matched) continue;

        std::optional<Rect> aimed;
        // An aim counts only when it landed on the target display; otherwise the search by copies
        // below gets its turn.
        if (auto aim = PressAim::make(*matched, target, recorded, frame); aim.onPressDisplay) aimed = aim.frame;
        if (!aimed) {
            // One copy on each bar: the one on the target display is the item's.
            std::vector<Rect> onTarget, onMain;
            for (const auto& [key, frames] : candidates)
                for (const auto& seen : *frames) {
                    if (inBarBand(seen, *target)) onTarget.push_back(seen);
                    if (inBarBand(seen, main)) onMain.push_back(seen);
                }
            // Exactly one reading on each bar is required. With two on the target there would be
            // no telling which belongs to this item, so it is left out rather than guessed.
            if (onTarget.size() == 1 && onMain.size() == 1) {
                for (const auto& [key, frames] : candidates) {
                    // Exact comparison is enough, as `onTarget` holds copies of these same frames.
                    // It finds the ID that owns the copy, which may differ from `matched`, and the
                    // aim is made again from that ID.
                    if (std::ranges::find(*frames, onTarget.front()) == frames->end()) continue;
                    if (auto aim = PressAim::make(key, target, recorded, frame); aim.onPressDisplay) aimed = aim.frame;
                    break;
                }
            }
        }
        if (!aimed) continue;

        // The agent lists the item itself among the frames to avoid: its own reading is no
        // neighbour standing over it.
        std::vector<Rect> list{*aimed};
        // A frame is taken for the item's own reading only if both edges lie within 1 pt. For an
        // item at 500…530, a frame at 500.5…530 is skipped and one at 500…540 is kept as a
        // neighbour.
        for (const auto& other : avoiding)
            if (std::abs(other.minX() - aimed->minX()) > 1 || std::abs(other.maxX() - aimed->maxX()) > 1)
                list.push_back(other);
        if (PlacementGeometry::overlappingIndices(list).contains(0)) continue;
        placed[id] = *aimed;
    }
    return placed;
}

std::vector<std::string> TransitionCoordinator::spanTexts(const std::vector<Rect>& frames) {
    std::vector<std::string> texts;
    texts.reserve(frames.size());
    for (const auto& frame : frames) texts.push_back(spanText(frame, "…"));
    return texts;
}

} // namespace trelis
