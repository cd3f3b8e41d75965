// What the window server says about the bar: the windows that lie over it, the windows of other
// programs that reach into its band from below, the band notes of captures, and crops of bar
// pictures to a stretch of the bar.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/GhostGeometry.h"
#include "core/pictures/BarBand.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using ghostgeometry::intersects;
using ghostgeometry::rounded;
using ghostgeometry::whole;

namespace {

std::vector<Screen> screenList() {
    const auto& services = ConcealGhostOverlay::services();
    return services.displays ? services.displays->screens() : std::vector<Screen>{};
}

std::optional<std::vector<WindowInfo>> freshList() {
    const auto& services = ConcealGhostOverlay::services();
    if (!services.windows) return std::nullopt;
    return services.windows->onScreenWindows();
}

// The right end of a screen's bar less the primary screen's: status items keep their distance
// from the right edge on every display.
double barOffset(const Screen& screen, const std::vector<Screen>& screens) {
    return screens.empty() ? 0 : screen.frame.maxX() - screens.front().frame.maxX();
}

} // namespace

std::map<std::uint32_t, std::string>& ConcealGhostOverlay::lastBandNotes() {
    static std::map<std::uint32_t, std::string> notes;
    return notes;
}

std::optional<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::overBarEntry(const WindowInfo& entry,
                                                                                   std::int32_t minLayer,
                                                                                   std::int32_t ownPID,
                                                                                   std::int32_t menuLayer,
                                                                                   const Rect& rect, double barHeight) {
    if (!entry.ownerPID || !entry.number || !entry.layer || !entry.bounds) return std::nullopt;
    const Rect& bounds = *entry.bounds;
    if (*entry.layer < minLayer || !intersects(bounds, rect)) return std::nullopt;
    if (*entry.ownerPID == ownPID) {
        if (*entry.layer >= menuLayer) return OverBarEntry{"Trelis menu", *entry.number};
        return std::nullopt;
    }
    std::optional<std::string_view> owner;
    if (entry.ownerName) owner = *entry.ownerName;
    if (BarBand::isMenuBarWindow(owner, *entry.layer, minLayer, bounds.minY(), rect.minY(), bounds.height()))
        return std::nullopt;
    if (bounds.height() <= barHeight + 1) return std::nullopt;
    if (bounds.minY() >= rect.minY() + barHeight - 0.5) return std::nullopt;
    return OverBarEntry{entry.ownerName ? *entry.ownerName : "pid " + std::to_string(*entry.ownerPID), *entry.number};
}

std::vector<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::windowsInBand(
    const std::optional<std::vector<WindowInfo>>& windowList, const Rect& rect, double barHeight) {
    auto list = windowList ? windowList : freshList();
    std::vector<OverBarEntry> result;
    if (!list) return result;
    const auto ownPID = services().ownPID;
    for (const auto& entry : *list)
        if (auto over = overBarEntry(entry, WindowLevel::mainMenu, ownPID, WindowLevel::popUpMenu, rect, barHeight))
            result.push_back(std::move(*over));
    return result;
}

std::optional<std::size_t> ConcealGhostOverlay::listIndex(std::uint32_t number,
                                                          const std::vector<WindowInfo>& windowList) {
    for (std::size_t i = 0; i < windowList.size(); ++i)
        if (windowList[i].number && *windowList[i].number == number) return i;
    return std::nullopt;
}

std::vector<std::int64_t> ConcealGhostOverlay::windowsOverBar(std::optional<Rect> rect,
                                                             const std::optional<std::vector<WindowInfo>>& windowList,
                                                             bool mainDisplayOnly) {
    if (!rect || !(rect->width() > 8)) return {};
    auto list = windowList ? windowList : freshList();
    if (!list) return {};
    auto screens = screenList();
    if (screens.empty()) return {};
    const auto& svc = services();
    const auto ownPID = svc.ownPID;
    const auto centrePID = svc.notificationCenterPID ? svc.notificationCenterPID() : std::nullopt;

    std::vector<Rect> bands;
    for (std::size_t i = 0; i < (mainDisplayOnly ? 1 : screens.size()); ++i) {
        const auto& screen = screens[i];
        if (!screen.screenNumber) continue;
        std::optional<Rect> bounds = svc.displays ? svc.displays->bounds(*screen.screenNumber) : std::nullopt;
        const double top = bounds ? bounds->minY() : 0;
        const double reach = std::max({rect->maxY(), screen.safeAreaTop,
                                       screen.frame.maxY() - screen.visibleFrame.maxY()});
        bands.push_back(Rect::make(rect->minX() + barOffset(screen, screens) - 48, top, rect->width() + 96, 48 + reach));
    }

    struct Counted {
        std::uint32_t number;
        Rect bounds;
    };
    std::vector<Counted> counted;
    for (const auto& entry : *list) {
        if (!entry.ownerPID || *entry.ownerPID == ownPID || !entry.number || !entry.layer ||
            *entry.layer >= WindowLevel::mainMenu || !entry.bounds)
            continue;
        const bool centre = centrePID ? *entry.ownerPID == *centrePID
                                      : entry.ownerName && *entry.ownerName == "Notification Center";
        if (centre) continue;
        if (entry.ownerName && *entry.ownerName == "Dock" && entry.bounds->width() >= 1000 &&
            entry.bounds->height() >= 700)
            continue;
        if (std::none_of(bands.begin(), bands.end(), [&](const Rect& band) { return intersects(*entry.bounds, band); }))
            continue;
        counted.push_back({*entry.number, *entry.bounds});
    }
    std::stable_sort(counted.begin(), counted.end(), [](const Counted& a, const Counted& b) { return a.number < b.number; });
    std::vector<std::int64_t> result;
    for (const auto& window : counted) {
        result.push_back(window.number);
        result.push_back(static_cast<std::int64_t>(std::trunc(window.bounds.minX())));
        result.push_back(static_cast<std::int64_t>(std::trunc(window.bounds.minY())));
        result.push_back(static_cast<std::int64_t>(std::trunc(window.bounds.width())));
        result.push_back(static_cast<std::int64_t>(std::trunc(window.bounds.height())));
    }
    return result;
}

std::optional<std::string> ConcealGhostOverlay::windowDescription(const WindowInfo& entry,
                                                                  const std::set<std::uint32_t>& numbers) {
    if (!entry.number || !numbers.contains(*entry.number) || !entry.bounds) return std::nullopt;
    const Rect& b = *entry.bounds;
    return (entry.ownerName ? *entry.ownerName : std::string("?")) + " " + whole(b.width()) + "×" + whole(b.height()) +
           " at " + whole(b.minX()) + "," + whole(b.minY()) + " layer " + std::to_string(entry.layer.value_or(0));
}

void ConcealGhostOverlay::noteBandLeftOut(const std::set<std::uint32_t>& numbers, std::uint32_t display,
                                          const std::optional<std::vector<WindowInfo>>& windowList, double band) {
    std::string descriptions;
    if (windowList)
        for (const auto& entry : *windowList)
            if (auto text = windowDescription(entry, numbers)) descriptions += (descriptions.empty() ? "" : "; ") + *text;
    const std::string note =
        "ghost: display " + std::to_string(display) + " band " + whole(band) + "pt, left out — " + descriptions;
    auto& notes = lastBandNotes();
    if (auto found = notes.find(display); found != notes.end() && found->second == note) return;
    notes[display] = note;
    log(note);
}

double ConcealGhostOverlay::BarSnapshot::scale() const {
    if (!image || !(windowFrame.width() > 0)) return 0;
    return image->width / windowFrame.width();
}

std::optional<std::pair<int, int>> ConcealGhostOverlay::BarSnapshot::cropColumns(int imageWidth, double minX,
                                                                                 double maxX, const Rect& frame) {
    if (!(frame.width() > 0) || imageWidth < 1) return std::nullopt;
    if (maxX + 6 > frame.maxX() + 0.5) return std::nullopt;
    const double left = std::max(minX - 6, frame.minX());
    const double s = imageWidth / frame.width();
    const auto lo = std::max<std::int64_t>(rounded(s * (left - frame.minX())), 0);
    const auto hi = std::min<std::int64_t>(rounded(s * (maxX + 6 - frame.minX())), imageWidth);
    if (hi - lo < 9) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(lo), static_cast<int>(hi)};
}

std::vector<ConcealGhostOverlay::BarSnapshot> ConcealGhostOverlay::BarSnapshot::cropped(
    const std::vector<BarSnapshot>& snapshots, double minX, double maxX) {
    if (snapshots.empty() || !(maxX - minX > 8)) return {};
    auto screens = screenList();
    if (screens.empty()) return {};
    std::vector<BarSnapshot> crops;
    for (const auto& snapshot : snapshots) {
        if (!snapshot.image) return {};
        auto screen = std::find_if(screens.begin(), screens.end(),
                                   [&](const Screen& s) { return intersects(s.frame, snapshot.windowFrame); });
        if (screen == screens.end()) return {};
        const double offset = barOffset(*screen, screens);
        auto columns = cropColumns(snapshot.image->width, minX + offset, maxX + offset, snapshot.windowFrame);
        if (!columns) return {};
        Bitmap part = snapshot.image->cropped(columns->first, 0, columns->second - columns->first, snapshot.image->height);
        if (part.isEmpty()) return {};
        const double perPoint = snapshot.scale();
        const Rect& frame = snapshot.windowFrame;
        crops.push_back({std::make_shared<const Bitmap>(std::move(part)),
                         Rect::make(columns->first / perPoint + frame.minX(), frame.minY(),
                                    (columns->second - columns->first) / perPoint, frame.height()),
                         snapshot.takenAt});
    }
    return crops;
}

} // namespace trelis
