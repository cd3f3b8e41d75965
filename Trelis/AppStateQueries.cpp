// The hub's small pure reads: screens, items and titles; applications, bundles and sections.

#include "Trelis/AppState.h"

#include "Trelis/settings/SystemShortcuts.h"
#include "TrelisEngine/ItemEnumerator.h"
#include "core/bar/BarAdoption.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/TrelisBundle.h"
#include "platform/AmbrelHome.h"
#include "platform/Displays.h"
#include "platform/MainBundle.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

namespace trelis {

namespace {

// The first screen's frame: its right edge bounds the primary bar, its height flips points.
std::optional<Rect> primaryScreen(const Displays* displays) {
    if (!displays) return std::nullopt;
    auto all = displays->activeDisplays();
    // The list is checked before front() is read, since front() on an empty list is undefined.
    if (all.empty()) return std::nullopt;
    return displays->screenRect(all.front().bounds);
}

// With no screen to measure, the edge is the largest double, so a comparison against it rules out
// no ordinary position.
double primaryRightEdge(const Displays* displays) {
    auto screen = primaryScreen(displays);
    return screen ? screen->maxX() : std::numeric_limits<double>::max();
}

// The modifiers must be equal, not merely included: a shortcut with one modifier more does not
// match. An empty spec matches nothing.
bool matches(const std::optional<HotkeySpec>& spec, std::uint32_t keyCode, std::uint32_t modifiers) {
    return spec && spec->keyCode == keyCode && spec->modifiers == modifiers;
}

// Works on the text alone, so "/a/./b/../c" becomes "/a/c" without touching the disk. Symbolic
// links are not followed and a trailing slash is kept, so two spellings of one place can still
// differ.
std::string standardized(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().generic_string();
}

} // namespace

// --- Screens, items and titles ----------------------------------------------------------------

std::optional<ObservedItem> AppState::ownStatusItemInSnapshot(const EngineSnapshot& taken) const {
    std::vector<const ObservedItem*> candidates;
    for (const auto& item : taken.items)
        if (MenuBarPolicy::isOwnChevron(item.id, TrelisBundle::ownID())) candidates.push_back(&item);
    if (candidates.empty()) return std::nullopt;
    double rightEdge = primaryRightEdge(env.desktop.displays);
    for (const auto* item : candidates) {
        if (!item->frame) continue;
        const Rect& frame = *item->frame;
        // Picks the copy whose middle lies on the primary bar. With a right edge of 1512, a middle
        // at 1400 passes, while 1600 or -200 belongs to a neighbouring screen and is passed over.
        if (MenuBarGeometry::isAtBarHeight(frame) && frame.midX() > 0 && frame.midX() < rightEdge) return *item;
    }
    // When no candidate sits on the primary bar, the first one is returned as it is, possibly
    // without a frame, so callers must check the frame before using it.
    return *candidates.front();
}

std::optional<ItemID> AppState::itemUnderPoint(Point point, const std::vector<ObservedItem>& items,
                                               const std::optional<std::string>& preferring) const {
    // If the preferred bundle has exactly one item, that item is the answer wherever the point is,
    // even if it has no frame. With none or several, the position decides below.
    if (preferring) {
        const ObservedItem* only = nullptr;
        int count = 0;
        for (const auto& item : items)
            if (item.id.bundleID() == *preferring) {
                only = &item;
                ++count;
            }
        if (count == 1) return only->id;
    }
    auto screen = primaryScreen(env.desktop.displays);
    // The point counts y upwards from the bottom of the first screen, while the frames count it
    // downwards from the top. On a screen 900 high, a point at y 890 becomes 10, which is inside
    // the bar.
    Point q{point.x, (screen ? screen->height() : 0) - point.y};
    std::optional<ItemID> best;
    double bestScore = 0;
    for (const auto& item : items) {
        if (!item.frame) continue;
        const Rect& frame = *item.frame;
        // Eight points of slack on each side let a near miss count: a frame from x 100 to 124
        // accepts points from about 92 to 132.
        Rect grown = Rect::make(frame.minX() - 8, frame.minY() - 8, frame.width() + 16, frame.height() + 16);
        if (!grown.contains(q)) continue;
        double score = std::abs(frame.midX() - point.x);
        // The bonus outweighs any real horizontal distance: a preferred item 30 points away scores
        // -9970 and beats another at 2. Among several preferred items the nearest still wins, and
        // on a tie the earlier one stays.
        if (preferring && item.id.bundleID() == *preferring) score -= 10000;
        if (!best || score < bestScore) {
            best = item.id;
            bestScore = score;
        }
    }
    return best;
}

// Finds the display holding the middle of the rectangle and pairs it with the left edge of the
// area to the right of its camera housing. The result is empty both when no display holds the
// middle and when the display has no such area.
std::optional<std::pair<Display, double>> AppState::screenOfFrame(Rect rect) const {
    if (!env.desktop.displays) return std::nullopt;
    const Point centre{rect.midX(), rect.midY()};
    for (const auto& display : env.desktop.displays->activeDisplays()) {
        if (!env.desktop.displays->screenRect(display.bounds).contains(centre)) continue;
        if (!display.auxiliaryTopRightArea) return std::nullopt;
        return std::pair{display, display.auxiliaryTopRightArea->minX()};
    }
    return std::nullopt;
}

std::vector<ObservedItem> AppState::screenFramesForItems(const EngineSnapshot& taken,
                                                         const std::map<ItemID, std::vector<Rect>>& copies,
                                                         std::optional<Rect> display) const {
    std::vector<std::pair<ItemID, std::optional<Rect>>> pairs;
    for (const auto& item : taken.items) pairs.emplace_back(item.id, item.frame);
    auto chosen = BarAdoption::barFrames(pairs, copies, display, primaryRightEdge(env.desktop.displays));
    std::vector<ObservedItem> result = taken.items;
    // Frames are matched to items by position, so barFrames must keep the order of the pairs it
    // was given. Only the frame is replaced; the rest of each item stays as the snapshot had it.
    for (std::size_t i = 0; i < result.size() && i < chosen.size(); ++i) result[i].frame = chosen[i].second;
    return result;
}

std::vector<ObservedItem> AppState::placedItems(const std::vector<ObservedItem>& items) {
    std::vector<ObservedItem> placed;
    std::ranges::copy_if(items, std::back_inserter(placed), [](const ObservedItem& item) { return item.frame.has_value(); });
    return placed;
}

std::vector<ObservedItem> AppState::placedItemsWithoutModules(const std::vector<ObservedItem>& items) {
    std::vector<ObservedItem> placed;
    std::ranges::copy_if(items, std::back_inserter(placed), [](const ObservedItem& item) {
        return item.frame.has_value() && !item.id.isModule();
    });
    return placed;
}

// Every item must have a frame, because the comparison reads it unchecked; filter with placedItems
// or placedItemsWithoutModules first. The sort is stable, so items with the same left edge keep
// their order.
void AppState::sortLeftToRight(std::vector<ObservedItem>& items) {
    std::ranges::stable_sort(items, [](const ObservedItem& a, const ObservedItem& b) {
        return a.frame->minX() < b.frame->minX();
    });
}

bool AppState::seenRecently(const ItemID& item) const {
    const auto& seen = lastSeenAt.get();
    auto found = seen.find(item.rosterKey());
    if (found == seen.end()) return false;
    // The limit is exclusive: an item seen 14.9 seconds ago counts, one seen 15 seconds ago does
    // not.
    return Seconds(WallClock::now() - found->second).count() < 15.0;
}

// Gives the first conflict found, in the order of the program's own shortcuts, other items'
// shortcuts, then the system's. An empty result means no conflict was found.
std::optional<AppState::ItemHotkeyRefusal> AppState::hotkeyRefusal(std::uint32_t keyCode, std::uint32_t modifiers,
                                                                   const std::string& key) const {
    const auto& s = settings.get();
    const std::pair<const std::optional<HotkeySpec>*, const char*> own[] = {
        {&s.hotkey, "Show Hidden Items"},
        {&s.alwaysHiddenHotkey, "Show Always Hidden Too"},
        {&s.alwaysHiddenOnlyHotkey, "Show Always Hidden Only"},
        {&s.searchHotkey, "Search the menu bar"},
        {&s.settingsHotkey, "Open Settings"},
        {&s.notificationCenterHotkey, "Open Notification Center"},
    };
    for (const auto& [spec, title] : own)
        if (matches(*spec, keyCode, modifiers)) return ItemHotkeyRefusal{ItemHotkeyRefusal::Trelis{title}};
    for (const auto& [item, spec] : s.itemHotkeys)
        if (item != key && spec.keyCode == keyCode && spec.modifiers == modifiers)
            return ItemHotkeyRefusal{ItemHotkeyRefusal::Item{ItemID{item}}};
    if (env.desktop.preferences && SystemShortcuts::isSystemShortcut(*env.desktop.preferences, keyCode, modifiers))
        return ItemHotkeyRefusal{ItemHotkeyRefusal::System{}};
    return std::nullopt;
}

// A missing session dictionary counts as unlocked. Without a lock flag set to true, a session that
// is off the console, as after switching users, counts as locked.
bool isScreenLocked(const SessionState& session) {
    auto dictionary = session.currentSessionDictionary();
    if (!dictionary) return false;
    if (dictionary->screenIsLocked == true) return true;
    if (dictionary->onConsole) return !*dictionary->onConsole;
    return false;
}

// --- Applications, bundles and sections -------------------------------------------------------

std::string AppState::extrasBarCheck(const ItemID& item) const {
    // Builds a line of text for people to read. Only the first running application with the item's
    // bundle is described, even if several copies run.
    auto bundle = item.bundleID();
    if (!bundle || !env.desktop.workspace) return "not running";
    std::optional<RunningApplication> app;
    for (const auto& running : env.desktop.workspace->runningApplications())
        if (running.bundleIdentifier == *bundle) {
            app = running;
            break;
        }
    if (!app) return "not running";
    auto lists = ItemEnumerator::listsStatusItem(env.desktop, app->processIdentifier);
    // The answer has three states: empty means the list could not be read, which is kept apart
    // from a list that was read and holds no icon.
    std::string verdict = !lists ? "unreadable" : *lists ? "lists its icon" : "lists none";
    std::string place = "?";
    if (app->bundlePath) {
        place = *app->bundlePath;
        auto home = ambrelHome().generic_string();
        // The slash is part of the test, so with the home "/Users/me" a path under "/Users/me2" is
        // left alone, while "/Users/me/Tools/A.app" becomes "~/Tools/A.app".
        if (!home.empty() && place.starts_with(home + "/")) place = "~" + place.substr(home.size());
    }
    return "pid " + std::to_string(app->processIdentifier) + " at " + place + ", its extras bar " + verdict;
}

std::set<std::string> AppState::coreServicesBundleIDs(const std::vector<RunningApplication>& apps) {
    std::set<std::string> result;
    for (const auto& app : apps)
        if (app.bundleIdentifier && app.bundlePath && MenuBarPolicy::isCoreServicesPath(standardized(*app.bundlePath)))
            result.insert(*app.bundleIdentifier);
    return result;
}

// Compares the running executable with the one the bundle declares. It answers false only when
// both are known and differ; a missing path, a path that is no directory or a bundle declaring no
// executable gives true.
bool AppState::runsBundleExecutable(const RunningApplication& app) {
    if (!app.bundlePath || !app.executablePath) return true;
    std::error_code error;
    if (!std::filesystem::is_directory(*app.bundlePath, error)) return true;  // no bundle to ask
    auto declared = MainBundle::executable(*app.bundlePath);
    if (!declared) return true;
    return standardized(declared->generic_string()) == standardized(*app.executablePath);
}

bool AppState::runsOutsideApplicationFolders(const ItemID& item) const {
    auto bundle = item.bundleID();
    if (!bundle || !env.desktop.workspace) return false;
    for (const auto& app : env.desktop.workspace->runningApplications()) {
        // The first running copy of the bundle decides, and later copies are not looked at. A copy
        // without a path gives false, as does a bundle that is not running.
        if (app.bundleIdentifier != *bundle) continue;
        if (!app.bundlePath) return false;
        const std::string& path = *app.bundlePath;
        auto userApplications = ambrelHome().generic_string() + "/Applications/";
        // Each prefix ends in a slash, so subfolders count as inside, but a folder such as
        // "/Applications2" does not.
        return !(path.starts_with("/Applications/") || path.starts_with("/System/Applications/") ||
                 path.starts_with(userApplications));
    }
    return false;
}

bool AppState::isPrereleaseVersion() const {
    // A hyphen anywhere marks a prerelease: "2.1.0-beta" does, "2.1.0" does not, and neither does
    // a missing version.
    return env.shortVersion && env.shortVersion->find('-') != std::string::npos;
}

std::vector<ItemID> AppState::manageableForeignItems(const std::vector<ItemID>& items,
                                                     const MenuBarPolicy::LearnedHosts& learned) {
    std::vector<ItemID> result;
    for (const auto& id : items)
        if (MenuBarPolicy::isForeignManageable(id, learned)) result.push_back(id);
    return result;
}

std::vector<ItemID> AppState::itemsOfOwner(const std::string& bundle, const std::map<ItemID, Section>& assignments,
                                           const std::set<std::string>& knownBundles,
                                           const MenuBarPolicy::LearnedHosts& learned) {
    // A bundle that is neither a system agent host nor already known gives an empty list, even if
    // assignments name items of it.
    if (!MenuBarPolicy::isSystemAgentHost(bundle, learned) && !knownBundles.contains(bundle)) return {};
    std::vector<ItemID> owned;
    for (const auto& [id, section] : assignments)
        if (id.bundleID() == bundle) owned.push_back(id);
    return manageableForeignItems(owned, learned);
}

std::set<std::string> AppState::markSystemHostsKnown(const std::vector<ItemID>& items, SectionModel& model,
                                                     const MenuBarPolicy::LearnedHosts& learned) {
    // An empty set of known bundles is left empty: adding hosts here would make it look as though
    // bundles had already been recorded.
    if (model.knownBundles.empty()) return {};
    std::set<std::string> added;
    for (const auto& id : items) {
        auto bundle = id.bundleID();
        if (!bundle || !MenuBarPolicy::isSystemAgentHost(*bundle, learned) || model.knownBundles.contains(*bundle)) continue;
        added.insert(*bundle);
    }
    // The model is changed only after the loop, and the result holds just the bundles that were
    // new, so an empty result tells the caller nothing changed.
    model.knownBundles.insert(added.begin(), added.end());
    return added;
}

std::set<Section> AppState::unseededSections() const {
    // Starts from all three sections and strikes out those the stored list names. With nothing
    // stored, all three are returned; a stored name that matches no section is ignored.
    std::set<Section> sections{Section::visible, Section::hidden, Section::alwaysHidden};
    if (auto seeded = env.defaults->stringArray("trelis.seededOrderFromBar"))
        for (const auto& name : *seeded)
            if (auto section = fromRaw<Section>(name)) sections.erase(*section);
    return sections;
}

} // namespace trelis
