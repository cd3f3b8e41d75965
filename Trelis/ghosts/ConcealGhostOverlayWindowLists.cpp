// What the window server says about the bar: the windows that lie over it, the windows of other
// programs that reach into its band from below, the band notes of captures, the capture's display
// objects, the backdrop's fingerprint, and crops of bar pictures to a stretch of the bar.

#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "core/pictures/BarBand.h"
#include "platform/AmbrelHome.h"
#include "platform/Backdrop.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <system_error>

namespace trelis {

using bararithmetic::intersects;
using bararithmetic::pixelsPerPoint;
using bararithmetic::rounded;
using bararithmetic::truncated;
using bararithmetic::whole;

namespace {

constexpr const char* ownMenuLabel = "Trelis menu";
constexpr const char* notificationCenterName = "Notification Center";

// Seconds from 1970 to 2001-01-01 UTC, the reference date of the system's dates.
constexpr double referenceDateSince1970 = 978'307'200.0;

// Gives an empty list when no display facility is installed. Where screens are listed, the first
// one serves as the primary, so the order matters to callers.
std::vector<Screen> screenList() {
    const auto* displays = ConcealGhostOverlay::services.desktop.displays;
    return displays ? displays->screens() : std::vector<Screen>{};
}

// None covers both a missing facility and a read that gave no answer; an empty list means that no
// windows were reported.
std::optional<std::vector<WindowInfo>> freshWindowList() {
    const auto* windows = ConcealGhostOverlay::services.desktop.windows;
    if (!windows) return std::nullopt;
    return windows->onScreenWindows();
}

// The right end of a screen's bar less the primary screen's: status items keep their distance
// from the right edge on every display.
double barOffset(const Screen& screen, const std::vector<Screen>& screens) {
    // With a primary screen ending at x 1440 and a second one ending at 3360 the offset is 1920;
    // adding it to a bar position on the primary gives the matching position on the second.
    return screens.empty() ? 0 : screen.frame.maxX() - screens.front().frame.maxX();
}

// Notification Center's window by its process number when that is known, else by its owner's name.
bool isNotificationCenterWindow(const WindowInfo& entry, std::optional<std::int32_t> centrePID) {
    // Once the process number is known the name is not consulted, so an entry without an owner
    // number does not match then, whatever its name.
    if (centrePID) return entry.ownerPID && *entry.ownerPID == *centrePID;
    return entry.ownerName && *entry.ownerName == notificationCenterName;
}

// The desktop's Dock spreads a full-screen window while it shows its launcher; that is no window
// over the bar.
bool isFullScreenDock(const WindowInfo& entry) {
    // Both sizes must be reached; a smaller window of the same owner still counts as an ordinary
    // one.
    return entry.ownerName && *entry.ownerName == "Dock" && entry.bounds && entry.bounds->width() >= 1000 &&
           entry.bounds->height() >= 700;
}

// 64-bit FNV-1a: cheap, and stable within a run, which is all the signature needs.
class Hasher {
public:
    // The length goes in before the bytes so that neighbouring texts keep their boundary: "ab"
    // then "c" feeds differently from "a" then "bc".
    void feed(std::string_view text) {
        feedNumber(text.size());
        for (unsigned char byte : text) mix(byte);
    }
    // Negative zero equals zero but has other bits, so both are fed as 0.0 to give equal values
    // equal hashes.
    void feed(double value) { feedNumber(std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value)); }
    std::int64_t value() const { return static_cast<std::int64_t>(state); }

private:
    // Shifting takes the low byte first whatever the machine's byte order.
    void feedNumber(std::uint64_t number) {
        for (int shift = 0; shift < 64; shift += 8) mix(static_cast<unsigned char>(number >> shift));
    }
    // The exclusive-or must come before the multiplication, as the 1a variant has it; the unsigned
    // product wraps at 64 bits by design.
    void mix(unsigned char byte) {
        state ^= byte;
        state *= 0x100000001b3ULL;
    }
    std::uint64_t state = 0xcbf29ce484222325ULL;
};

std::int64_t hashOf(std::string_view text) {
    Hasher hasher;
    hasher.feed(text);
    return hasher.value();
}

// Seconds from the reference date to the wallpaper store's modification; none when unreadable.
std::optional<double> wallpaperStoreModified() {
    // An installed backdrop facility has the last word, even when it answers none; the file itself
    // is looked at only without one.
    if (const auto* backdrop = ConcealGhostOverlay::services.desktop.backdrop) return backdrop->wallpaperStoreModified();
    std::error_code error;
    // The overload with an error code reports a missing file as none instead of throwing.
    const auto written = std::filesystem::last_write_time(ConcealGhostOverlay::wallpaperIndexPath(), error);
    if (error) return std::nullopt;
    // The file clock's epoch differs between libraries, so the time is converted to the system
    // clock, which counts from 1970, before the reference date is subtracted.
    const auto since1970 = std::chrono::duration<double>(std::chrono::file_clock::to_sys(written).time_since_epoch());
    return since1970.count() - referenceDateSince1970;
}

} // namespace

// Shared by the class's methods and the free functions above; each desktop facility is tested for
// null before it is used.
ConcealGhostOverlay::Services ConcealGhostOverlay::services;

void ConcealGhostOverlay::install(Services installed) {
    services = std::move(installed);
    // scDisplay answers from this cache before it asks the capture facility, so display objects
    // from the earlier facility would otherwise keep being handed out.
    displayCache.clear();
    lastBandNotes.clear();
    // The token belonged to the earlier centre, which may be gone; the next start watches anew.
    screenObserver.reset();
    // The agent's observer and the watch timer belonged to the earlier facilities too.
    forgetTwinWatches();
}

void ConcealGhostOverlay::log(std::string_view line) {
    if (services.log)
        services.log(line);
    else
        programLog()(line);
}

std::filesystem::path ConcealGhostOverlay::wallpaperIndexPath() {
    return ambrelHome() / "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
}

// Decides whether one window lies over the bar, and under which label. An entry lacking its owner
// number, window number, layer or bounds is passed over, since each of them is needed below. The
// owner's name is optional.
std::optional<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::overBarEntry(const WindowInfo& entry,
                                                                                   std::int32_t minLayer,
                                                                                   std::int32_t ownPID,
                                                                                   std::int32_t menuLayer,
                                                                                   const Rect& rect, double barHeight) {
    if (!entry.ownerPID || !entry.number || !entry.layer || !entry.bounds) return std::nullopt;
    const Rect& bounds = *entry.bounds;
    if (*entry.layer < minLayer || !intersects(bounds, rect)) return std::nullopt;
    // Own windows are settled here, so the size and position tests further down do not apply to
    // them: from the menu layer up they count under one fixed label.
    if (*entry.ownerPID == ownPID) {
        // The program's lower windows, its ghosts among them, never count.
        if (*entry.layer >= menuLayer) return OverBarEntry{ownMenuLabel, *entry.number};
        return std::nullopt;
    }
    std::optional<std::string_view> owner;
    if (entry.ownerName) owner = *entry.ownerName;
    if (BarBand::isMenuBarWindow(owner, *entry.layer, minLayer, bounds.minY(), rect.minY(), bounds.height()))
        return std::nullopt;
    // Windows no taller than the bar do not count, with one point of tolerance: for a bar of 24, a
    // height of 25 is passed over and 26 goes on.
    if (bounds.height() <= barHeight + 1) return std::nullopt;
    // The window must begin above the bar's lower edge by more than half a point. With the bar's
    // top at 0 and a height of 24, a top of 23.5 is passed over and 23 counts.
    if (bounds.minY() >= rect.minY() + barHeight - 0.5) return std::nullopt;
    return OverBarEntry{entry.ownerName ? *entry.ownerName : "pid " + std::to_string(*entry.ownerPID), *entry.number};
}

// A list handed in is used as it stands, even an empty one; only a missing one is fetched. If that
// fails too, the result is empty, just as when nothing lies over the bar.
std::vector<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::windowsInBand(
    const std::optional<std::vector<WindowInfo>>& windowList, const Rect& rect, double barHeight) {
    const auto fresh = windowList ? std::nullopt : freshWindowList();
    // Binds to one of the two lists without copying, so `fresh` has to live as long as `list` is
    // read.
    const auto& list = windowList ? windowList : fresh;
    std::vector<OverBarEntry> entries;
    if (!list) return entries;
    for (const auto& entry : *list)
        if (auto over = overBarEntry(entry, WindowLevel::mainMenu, services.ownPID, WindowLevel::popUpMenu, rect,
                                     barHeight))
            entries.push_back(std::move(*over));
    return entries;
}

// Picks layers 0 to 19, both included, from other programs. A window with no known application is
// picked as well, since it can't be told to be the program's own.
std::vector<ShareableWindow> ConcealGhostOverlay::windowsToLeaveOut(const std::vector<ShareableWindow>& windows) {
    std::vector<ShareableWindow> ordinary;
    for (const auto& window : windows) {
        if (window.layer < 0 || window.layer > 19) continue;
        if (window.owningApplication && window.owningApplication->pid == services.ownPID) continue;
        ordinary.push_back(window);
    }
    return ordinary;
}

// Gives text such as "Notes 800×600 at 10,30 layer 0" for a window whose number is in the set. A
// missing owner reads "?" and a missing layer 0, while missing bounds give no text.
std::optional<std::string> ConcealGhostOverlay::windowDescription(const WindowInfo& entry,
                                                                  const std::set<std::uint32_t>& numbers) {
    if (!entry.number || !numbers.contains(*entry.number) || !entry.bounds) return std::nullopt;
    const Rect& bounds = *entry.bounds;
    return entry.ownerName.value_or("?") + " " + whole(bounds.width()) + "×" + whole(bounds.height()) + " at " +
           whole(bounds.minX()) + "," + whole(bounds.minY()) + " layer " + std::to_string(entry.layer.value_or(0));
}

// Logs a display's note only when its text differs from the last one for that display, so repeated
// captures of an unchanged band stay quiet. Sizes and positions are part of the text, so a window
// that moves can bring a new line.
void ConcealGhostOverlay::noteBandLeftOut(const std::set<std::uint32_t>& numbers, std::uint32_t display,
                                          const std::optional<std::vector<WindowInfo>>& windowList, double band) {
    std::string descriptions;
    if (windowList)
        for (const auto& entry : *windowList)
            if (auto text = windowDescription(entry, numbers)) descriptions += (descriptions.empty() ? "" : "; ") + *text;
    std::string note =
        "ghost: display " + std::to_string(display) + " band " + whole(band) + "pt, left out — " + descriptions;
    // The first use for a display creates an empty text, which no note equals, so the first note
    // is always logged.
    auto& last = lastBandNotes[display];
    if (last == note) return;
    last = note;
    log(note);
}

// One fetch stores every display it reports, so later lookups of those need no waiting. A failed
// fetch stores nothing, and the next call tries again.
Task<std::optional<ShareableDisplay>> ConcealGhostOverlay::scDisplay(std::uint32_t display) {
    if (auto cached = displayCache.find(display); cached != displayCache.end()) co_return cached->second;
    auto* captures = services.desktop.captures;
    if (!captures) co_return std::nullopt;
    auto content = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true});
    if (!content) co_return std::nullopt;
    // Another lookup may have filled the cache meanwhile; the later fetch wins for every display.
    for (const auto& shareable : content->displays) displayCache[shareable.displayID] = shareable;
    // Looked up afresh because the cache may have changed during the wait; the iterator from
    // before it must not be used here.
    if (auto found = displayCache.find(display); found != displayCache.end()) co_return found->second;
    co_return std::nullopt;
}

// Returns five numbers for each window, in one flat list: number, left, top, width, height. Window
// 42 of 300 by 200 at 100,0 gives 42, 100, 0, 300, 200. An unusable rectangle, an unreadable
// window list or an absence of screens gives an empty list, the same as no windows.
std::vector<std::int64_t> ConcealGhostOverlay::windowsOverBar(std::optional<Rect> rect,
                                                             const std::optional<std::vector<WindowInfo>>& windowList,
                                                             bool mainDisplayOnly) {
    // Written as a negated comparison so that a width that is not a number is turned away too.
    if (!rect || !(rect->width() > 8)) return {};
    const auto fresh = windowList ? std::nullopt : freshWindowList();
    const auto& list = windowList ? windowList : fresh;
    if (!list) return {};
    const auto screens = screenList();
    if (screens.empty()) return {};

    const auto ownPID = services.ownPID;
    const auto centrePID = services.notificationCenterPID ? services.notificationCenterPID() : std::nullopt;
    const auto* displays = services.desktop.displays;
    const double firstTop = screens.front().frame.maxY();

    std::vector<Rect> bands;
    const std::size_t visited = mainDisplayOnly ? 1 : screens.size();
    for (std::size_t i = 0; i < visited; ++i) {
        const auto& screen = screens[i];
        if (!screen.screenNumber) continue;
        auto bounds = displays ? displays->bounds(*screen.screenNumber) : std::nullopt;
        // Screen frames count y upwards while the window list counts it downwards, so without
        // reported bounds the frame is flipped about the primary screen's top.
        const double top = bounds ? bounds->minY() : Displays::flipped(screen.frame, firstTop).minY();
        // The deepest of three: the rectangle's lower edge, the safe area, and the strip the
        // visible frame leaves free at the top. With 24, 38 and 37 it is 38, and the band becomes
        // 86 high.
        const double reach =
            std::max({rect->maxY(), screen.safeAreaTop, screen.frame.maxY() - screen.visibleFrame.maxY()});
        // Widens the stretch by 48 points on each side: 1000 to 1400 on the primary screen becomes
        // 952 to 1448.
        bands.push_back(Rect::make(rect->minX() + barOffset(screen, screens) - 48, top, rect->width() + 96, 48 + reach));
    }

    struct Counted {
        std::uint32_t number;
        Rect bounds;
    };
    std::vector<Counted> counted;
    for (const auto& entry : *list) {
        if (!entry.ownerPID || *entry.ownerPID == ownPID) continue;
        // Windows from the main menu's layer up are the ones windowsInBand looks at; here only
        // those below it count.
        if (!entry.number || !entry.layer || *entry.layer >= WindowLevel::mainMenu || !entry.bounds) continue;
        if (isNotificationCenterWindow(entry, centrePID) || isFullScreenDock(entry)) continue;
        // Touching one band is enough, and a window that touches several is still counted once.
        if (std::none_of(bands.begin(), bands.end(), [&](const Rect& band) { return intersects(*entry.bounds, band); }))
            continue;
        counted.push_back({*entry.number, *entry.bounds});
    }
    // Sorted by number so that a mere change in stacking order leaves the result equal, and only
    // windows that come, go, move or change size alter it.
    std::stable_sort(counted.begin(), counted.end(), [](const Counted& a, const Counted& b) { return a.number < b.number; });
    std::vector<std::int64_t> numbers;
    numbers.reserve(counted.size() * 5);
    for (const auto& window : counted)
        numbers.insert(numbers.end(), {std::int64_t{window.number}, truncated(window.bounds.minX()), truncated(window.bounds.minY()),
                                       truncated(window.bounds.width()), truncated(window.bounds.height())});
    return numbers;
}

// Returns two hashes: one of the appearance's name, one of the picture paths with the wallpaper
// store's time. A change of appearance name alone thus leaves the second as it was.
std::vector<std::int64_t> ConcealGhostOverlay::backdropSignature() {
    const auto* backdrop = services.desktop.backdrop;
    Hasher pictures;
    if (backdrop)
        for (const auto& path : backdrop->desktopPictures()) pictures.feed(path.value_or(""));
    pictures.feed(wallpaperStoreModified().value_or(0));
    return {hashOf(backdrop ? backdrop->appearanceName() : ""), pictures.value()};
}

// Turns a stretch in points into a half-open range of pixel columns, with 6 points of margin on
// each side. For a picture 2880 wide over a frame from 0 to 1440, the stretch 1000 to 1400 gives
// columns 1988 to 2812.
std::optional<std::pair<int, int>> ConcealGhostOverlay::BarSnapshot::cropColumns(int imageWidth, double minX,
                                                                                 double maxX, const Rect& frame) {
    if (!(frame.width() > 0) || imageWidth < 1) return std::nullopt;
    // The right margin must fit in the picture; the left one shrinks at the picture's edge.
    if (maxX + 6 > frame.maxX() + 0.5) return std::nullopt;
    const double left = std::max(minX - 6, frame.minX());
    const double s = imageWidth / frame.width();
    const auto lo = std::max<std::int64_t>(rounded(s * (left - frame.minX())), 0);
    // The margin test above tolerates half a point beyond the frame, which at two pixels per point
    // can round to one column too many; the limit keeps the range inside the picture.
    const auto hi = std::min<std::int64_t>(rounded(s * (maxX + 6 - frame.minX())), imageWidth);
    // Counted in pixels, not points; it also catches a range whose end lies before its start.
    if (hi - lo < 9) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(lo), static_cast<int>(hi)};
}

// All or nothing: one snapshot without a picture, a screen or usable columns empties the whole
// result, so a caller never gets crops for only some of the snapshots. The stretch is given in the
// primary screen's coordinates and shifted for each snapshot's screen.
std::vector<ConcealGhostOverlay::BarSnapshot> ConcealGhostOverlay::BarSnapshot::cropped(
    const std::vector<BarSnapshot>& snapshots, double minX, double maxX) {
    if (snapshots.empty() || !(maxX - minX > 8)) return {};
    const auto screens = screenList();
    if (screens.empty()) return {};
    std::vector<BarSnapshot> crops;
    for (const auto& snapshot : snapshots) {
        if (!snapshot.image) return {};
        const Rect& frame = snapshot.windowFrame;
        auto screen = std::find_if(screens.begin(), screens.end(),
                                   [&](const Screen& candidate) { return intersects(candidate.frame, frame); });
        if (screen == screens.end()) return {};
        const double offset = barOffset(*screen, screens);
        auto columns = cropColumns(snapshot.image->width, minX + offset, maxX + offset, frame);
        if (!columns) return {};
        const auto [lo, hi] = *columns;
        Bitmap part = snapshot.image->cropped(lo, 0, hi - lo, snapshot.image->height);
        if (part.isEmpty()) return {};
        const double s = pixelsPerPoint(snapshot.image->width, frame.width());
        // The frame is worked out back from the whole columns taken, not from the stretch asked
        // for, so that picture and frame agree after rounding. Columns 1988 to 2812 at two pixels
        // per point, in a frame starting at 0, give x 994 and width 412.
        crops.push_back({std::make_shared<const Bitmap>(std::move(part)),
                         Rect::make(lo / s + frame.minX(), frame.minY(), (hi - lo) / s, frame.height()),
                         snapshot.takenAt});
    }
    return crops;
}

} // namespace trelis
