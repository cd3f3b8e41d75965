/*
 * Finds applications through the desktop's workspace service, reads their icons through its image
 * service, and builds the menu for choosing one. An icon request goes from a launcher spec through
 * `appURL` to a path, then to a file icon, which `appIcon` caches; `iconPicture` turns such an
 * icon into PNG data held in a second cache. Both caches are unlocked statics that keep their
 * entries until `clearIconCache`. On the choosing side, `runningPickableApps` and `pickApp` both
 * produce a `PickableApp`, and `appChooserMenu` passes the selected one to its callback.
 */
#include "Trelis/extras/AppLauncher.h"

#include "core/model/TrelisBundle.h"
#include "core/search/CaseInsensitiveOrder.h"
#include "platform/AmbrelHome.h"
#include "platform/OpenPanel.h"
#include "platform/PixelImage.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace trelis::AppLauncher {

namespace {

// Icons by "<bundle>@<size>". Being a function-local static, the map exists from the first call
// on, and nothing here locks it.
std::map<std::string, Image>& iconCache() {
    static std::map<std::string, Image> cache;
    return cache;
}

// The icons' pictures for the bar, by icon path and pixel size.
std::map<std::string, StatusImage>& pictureCache() {
    static std::map<std::string, StatusImage> cache;
    return cache;
}

// A size as the platform writes a double: "18.0", "16.5".
std::string sizeText(double size) {
    std::ostringstream text;
    text << size;
    auto written = text.str();
    if (written.find_first_of(".e") == std::string::npos) written += ".0";
    return written;
}

// Candidates for `launcherSymbolChoices`, which keeps this order.
constexpr const char* symbolList[] = {
    "star.fill", "heart.fill", "bolt.fill", "flame.fill", "sparkles", "moon.fill", "sun.max.fill", "cloud.fill",
    "drop.fill", "leaf.fill", "circle.fill", "square.fill", "triangle.fill", "diamond.fill", "hexagon.fill",
    "seal.fill", "app.fill", "capsule.fill", "bell.fill", "flag.fill", "tag.fill", "bookmark.fill", "pin.fill",
    "paperclip", "link", "key.fill", "lock.fill", "shield.fill", "gearshape.fill", "hammer.fill",
    "wrench.and.screwdriver.fill", "slider.horizontal.3", "terminal.fill", "cpu", "network", "wifi",
    "antenna.radiowaves.left.and.right", "globe", "message.fill", "envelope.fill", "phone.fill", "video.fill",
    "camera.fill", "mic.fill", "headphones", "music.note", "play.fill", "waveform", "folder.fill", "doc.fill",
    "tray.fill", "archivebox.fill", "externaldrive.fill", "cart.fill", "creditcard.fill", "chart.bar.fill",
    "calendar", "clock.fill", "eye.fill", "magnifyingglass", "person.fill", "brain.head.profile",
    "paintbrush.fill", "paintpalette.fill", "wand.and.stars", "scissors", "pencil", "checkmark.circle.fill",
    "command", "option",
};

} // namespace

std::optional<std::string> appURL(const ExtraItemSpec& launcher, const DesktopServices& desktop) {
    if (!launcher.bundleID || !desktop.workspace) return std::nullopt;
    // Only the first running copy with a matching identifier counts. If it reports no path, the
    // scan ends there and the workspace's own lookup answers, even when a later copy has a path.
    for (const auto& app : desktop.workspace->runningApplications())
        if (app.bundleIdentifier == launcher.bundleID) {
            if (app.bundlePath) return app.bundlePath;
            break;
        }
    return desktop.workspace->urlForApplication(*launcher.bundleID);
}

std::optional<Image> appIcon(const ExtraItemSpec& launcher, double size, const DesktopServices& desktop) {
    if (!launcher.bundleID) return std::nullopt;
    const std::string key = *launcher.bundleID + "@" + sizeText(size);
    auto& cache = iconCache();
    // A hit returns before `appURL` runs, so an application that moved keeps its old icon until
    // the cache is cleared.
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    auto path = appURL(launcher, desktop);
    if (!path || !desktop.images) return std::nullopt;
    auto icon = desktop.images->fileIcon(*path);
    // Failures leave before the cache is written, so the next call tries again instead of
    // remembering the miss.
    if (!icon) return std::nullopt;
    icon->size = {size, size};
    icon->isTemplate = false;
    cache[key] = *icon;
    return icon;
}

std::optional<Image> activityIcon(const LiveActivity& activity, double size, const DesktopServices& desktop) {
    // The standalone test comes before `appIcon`, so it runs even when the icon is already cached.
    // A bundle can fail here for want of an identifier, a path, standalone status or an icon, and
    // all four give the same empty result.
    auto iconOf = [&](const std::optional<std::string>& bundle) -> std::optional<Image> {
        if (!bundle) return std::nullopt;
        // The lookups read only the bundle, so the spec made on the spot needs no identifier.
        ExtraItemSpec spec;
        spec.kind = ExtraKind::liveActivity;
        spec.bundleID = bundle;
        auto path = appURL(spec, desktop);
        if (!path || !isStandaloneApp(*path)) return std::nullopt;
        return appIcon(spec, size, desktop);
    };
    // The host is tried whenever the requester gives no icon, for whichever reason.
    if (auto icon = iconOf(activity.bundleID)) return icon;
    return iconOf(activity.hostBundleID);
}

StatusImage iconPicture(const Image& icon, double side, const DesktopServices& desktop) {
    StatusImage picture{"icon:" + icon.name, std::nullopt, false};
    // Guards the divisions below against a zero size; the result then carries just the name.
    if (icon.size.width <= 0 || icon.size.height <= 0 || side <= 0 || !desktop.images) return picture;
    constexpr double pixelsPerPoint = 2;
    // The 1.0 caps the scale, so a small icon is never enlarged. A 32 × 16 icon with side 16 gets
    // min(1, 0.5, 1) = 0.5 and becomes 32 × 16 pixels; a 16 × 16 icon with side 20 keeps scale 1
    // and becomes 32 × 32.
    const double scale = std::min({1.0, side / icon.size.width, side / icon.size.height});
    // At least one pixel each way: a very flat icon of 100 × 0.5 with side 10 would otherwise
    // round to a height of zero.
    const int width = std::max(1, static_cast<int>(std::lround(icon.size.width * scale * pixelsPerPoint)));
    const int height = std::max(1, static_cast<int>(std::lround(icon.size.height * scale * pixelsPerPoint)));
    // Keyed by the rounded pixel size, so two sides that round alike share one entry.
    const std::string key = icon.name + "@" + std::to_string(width) + "x" + std::to_string(height);
    auto& cache = pictureCache();
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    auto pixels = desktop.images->pixels(icon, width, height);
    // A picture without pixels is returned but not cached, so a later call can still succeed.
    if (!pixels) return picture;
    auto png = PNGCoding::encode(*pixels);
    if (!png) return picture;
    picture.png = std::move(*png);
    cache[key] = picture;
    return picture;
}

// Both caches go together: the pictures are made from the icons and keyed by icon name, so
// clearing the icons alone would leave the old PNG data in use.
void clearIconCache() {
    iconCache().clear();
    pictureCache().clear();
}

// The keys come out sorted, as the map is ordered.
std::vector<std::string> cachedIconKeys() {
    std::vector<std::string> keys;
    for (const auto& [key, icon] : iconCache()) keys.push_back(key);
    return keys;
}

const std::vector<std::string>& launcherSymbolChoices(const DesktopServices& desktop) {
    // Filtered once, with the services of the first call; later calls return the same list
    // whatever they pass. Without an image service no name can be tested and all are kept.
    static const std::vector<std::string> choices = [&] {
        std::vector<std::string> kept;
        for (const char* name : symbolList)
            if (!desktop.images || desktop.images->symbol(name)) kept.emplace_back(name);
        return kept;
    }();
    return choices;
}

// Works on the path text alone and never looks at the disk. Trailing slashes are trimmed first,
// since a bundle path may be written "/Applications/A.app/" and would then fail the suffix test.
bool isStandaloneApp(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (!trimmed.ends_with(".app") || trimmed.starts_with("/System/Library/")) return false;
    const auto slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : trimmed.substr(0, slash);
    // The added slash lets one search find an enclosing bundle at any depth. For
    // "/Applications/A.app/B.app" the parent is "/Applications/A.app", which contains ".app/" only
    // once the slash is appended.
    return (parent + "/").find(".app/") == std::string::npos;
}

std::optional<PickableApp> pickApp(const DesktopServices& desktop) {
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.allowedContentTypes = {"com.apple.application-bundle"};
    request.directory = "/Applications";
    request.message = "Choose an app to launch";
    auto path = OpenPanel::run(request);
    if (!path || !desktop.workspace) return std::nullopt;
    auto bundle = desktop.workspace->bundleIdentifier(*path);
    if (!bundle) return std::nullopt;
    // The display name is preferred, then the bundle name, then the file name without its
    // extension, so a pick always has a name to show.
    auto name = desktop.workspace->bundleInfoString(*path, "CFBundleDisplayName");
    if (!name) name = desktop.workspace->bundleInfoString(*path, "CFBundleName");
    if (!name) name = std::filesystem::path(*path).stem().string();
    Image icon;
    // A missing icon does not reject the pick, unlike in `runningPickableApps`; the entry then
    // carries an empty image of the same size.
    if (desktop.images)
        if (auto found = desktop.images->fileIcon(*path)) icon = *found;
    icon.size = {16, 16};
    return PickableApp{*bundle, *name, icon};
}

Menu appChooserMenu(const std::set<std::string>& menuBarBundleIDs, const std::set<std::string>& excluded,
                    std::function<void(const PickableApp&)> chosen, const DesktopServices& desktop) {
    Menu menu;
    std::vector<PickableApp> candidates;
    for (auto& app : runningPickableApps(menuBarBundleIDs, desktop))
        if (!excluded.contains(app.bundleID)) candidates.push_back(std::move(app));
    // With no candidates the heading and the separator are left out too, and the menu holds just
    // the open panel's entry.
    if (!candidates.empty()) {
        MenuItem header;
        header.title = "Active applications";
        header.isSectionHeader = true;
        header.enabled = false;
        menu.items.push_back(std::move(header));
        for (const auto& app : candidates) {
            MenuItem entry;
            entry.title = app.name;
            entry.action = "fire";
            entry.representedObject = app.bundleID;
            entry.image = app.icon;
            // Copies of the callback and the application, because `candidates` is gone once this
            // function returns.
            entry.perform = [chosen, app](const MenuItem&) { chosen(app); };
            menu.items.push_back(std::move(entry));
        }
        menu.items.push_back(MenuItem::separator());
    }
    MenuItem choose;
    choose.title = "Choose an app…";
    choose.action = "fire";
    // `desktop` is copied, as the closure runs after this call, when the reference may no longer
    // hold. A cancelled panel leaves `chosen` uncalled.
    choose.perform = [chosen, desktop](const MenuItem&) {
        if (auto app = pickApp(desktop)) chosen(*app);
    };
    menu.items.push_back(std::move(choose));
    return menu;
}

std::vector<PickableApp> runningPickableApps(const std::set<std::string>& menuBarBundleIDs,
                                             const DesktopServices& desktop) {
    std::vector<PickableApp> kept;
    if (!desktop.workspace) return kept;
    std::set<std::string> seen;
    // The trailing slash makes the prefix test match whole folder names, so "/Applications Old/"
    // does not pass.
    const std::string userApplications = ambrelHome().string() + "/Applications/";
    for (const auto& app : desktop.workspace->runningApplications()) {
        if (!app.bundleIdentifier || *app.bundleIdentifier == TrelisBundle::ownID()) continue;
        // An identifier enters `seen` only once a copy is accepted, so a rejected copy does not
        // hide a later one that qualifies.
        if (seen.contains(*app.bundleIdentifier)) continue;
        if (!app.bundlePath || !isStandaloneApp(*app.bundlePath)) continue;
        // One reason is enough: an ordinary application, an entry in the given menu bar set, or a
        // place in one of the two Applications folders. The last two let in applications whose
        // activation policy is not regular.
        const bool offered = app.activationPolicy == ActivationPolicy::regular ||
                             menuBarBundleIDs.contains(*app.bundleIdentifier) ||
                             app.bundlePath->starts_with("/Applications/") || app.bundlePath->starts_with(userApplications);
        if (!offered || !app.localizedName || app.localizedName->empty()) continue;
        auto icon = desktop.images ? desktop.images->fileIcon(*app.bundlePath) : std::nullopt;
        if (!icon) continue;
        icon->size = {16, 16};
        seen.insert(*app.bundleIdentifier);
        kept.push_back({*app.bundleIdentifier, *app.localizedName, *icon});
    }
    const CaseInsensitiveOrder order;
    // Stable, so names that compare equal keep the order in which the workspace listed them.
    std::ranges::stable_sort(kept, [&](const PickableApp& a, const PickableApp& b) { return order(a.name, b.name); });
    return kept;
}

} // namespace trelis::AppLauncher
