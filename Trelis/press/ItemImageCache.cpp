/*
 * Picks an icon for a menu-bar item by testing its identity against one source after another, the
 * first match deciding. `icon` is the entry point: it tries the input source, then the registered
 * images and symbols, then the system extras through `systemExtraIcon`, and last the running
 * application's icon. Icons that came from the workspace are kept in `WorkspaceIcons` until the
 * desktop changes, while the two registered tables stay for the whole process and are filled from
 * outside.
 */
#include "Trelis/press/ItemImageCache.h"

#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/press/CenterRegistration.h"
#include "Trelis/press/InputSourcePresentation.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <array>

namespace trelis::ItemImageCache {
namespace {

constexpr Size iconSize{20, 20};
constexpr const char* bluetoothExtension = "/System/Library/ExtensionKit/Extensions/Bluetooth.appex";
constexpr const char* fallbackSymbol = "circle.dashed";

// What the workspace gave, kept for one desktop's run (see CenterRegistration).
struct WorkspaceIcons {
    std::map<std::string, Image> appIcons;
    // An empty outer value means not tried; an outer value holding none means tried without
    // success, which is not repeated.
    std::optional<std::optional<Image>> bluetoothIcon;  // outer: made yet
    CenterRegistration registration;
    const ImageServices* images = nullptr;
};

WorkspaceIcons& workspaceIcons(const DesktopServices& desktop) {
    static WorkspaceIcons shared;
    if (shared.images != desktop.images || shared.registration.lapsed()) {
        shared = WorkspaceIcons{};
        shared.images = desktop.images;
        // The block is empty because the launch notification itself does not matter here: the
        // registration is added only so that `lapsed()` turns true when this desktop's centre
        // goes.
        if (desktop.workspaceCenter) shared.registration.add(*desktop.workspaceCenter, applicationDidLaunch, [] {});
    }
    return shared;
}

std::optional<Image> symbolImage(const DesktopServices& desktop, const std::string& name) {
    return desktop.images ? desktop.images->symbol(name) : std::nullopt;
}

bool endsWith(const std::string& text, std::string_view ending) { return text.ends_with(ending); }
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

} // namespace

std::map<std::string, Image>& ownImages() {
    static std::map<std::string, Image> table;
    return table;
}

std::map<std::string, std::string>& ownSymbols() {
    static std::map<std::string, std::string> table;
    return table;
}

// Removes the image only; a symbol registered under the same name then takes over in `icon`.
void forgetImage(const std::string& autosaveName) { ownImages().erase(autosaveName); }

std::optional<Image> fileIcon(const DesktopServices& desktop, const std::string& path) {
    if (!desktop.images) return std::nullopt;
    auto icon = desktop.images->fileIcon(path);
    // Sets the size in points at which the image shows; the returned copy carries it, so callers
    // need not.
    if (icon) icon->size = iconSize;
    return icon;
}

std::optional<Image> systemExtraIcon(const DesktopServices& desktop, const ItemID& item) {
    const auto& id = item.rawValue();
    std::optional<std::string> symbol;
    if (endsWith(id, "menuextra.bluetooth")) {
        auto& cache = workspaceIcons(desktop);
        if (!cache.bluetoothIcon) cache.bluetoothIcon = fileIcon(desktop, bluetoothExtension);
        // When the extension's icon is missing, the item goes on to the symbol tests below.
        if (*cache.bluetoothIcon) return *cache.bluetoothIcon;
    }
    if (endsWith(id, "menuextra.siri")) return ExtraGlyphs::siriGlyph(desktop);
    if (endsWith(id, "menuextra.airdrop")) return ExtraGlyphs::airDropGlyph();
    // Tested in this order; the first that holds decides.
    static const std::array<std::pair<std::string_view, std::string_view>, 6> containing{{
        {"wifi", "wifi"},
        {"battery", "battery.75percent"},
        {"screen-mirroring", "rectangle.on.rectangle"},
        {"clock", "clock"},
        {"audiovideo", "video"},
        {"controlcenter", "switch.2"},
    }};
    static const std::array<std::pair<std::string_view, std::string_view>, 4> ending{{
        {"menuextra.display", "display"},
        {"menuextra.user", "person.crop.circle"},
        {"menuextra.now-playing", "play.fill"},
        {"menuextra.focusmode", "moon.fill"},
    }};
    // The `!symbol` test makes the first match stick while the loop runs on. An id holding both
    // "battery" and "controlcenter" gets "battery.75percent", because "controlcenter" stands last;
    // moving it up would give such items the general switch symbol.
    for (const auto& [part, name] : containing)
        if (!symbol && contains(id, part)) symbol = std::string(name);
    if (!symbol && contains(id, "sound")) symbol = "speaker.wave.2";
    for (const auto& [end, name] : ending)
        if (!symbol && endsWith(id, end)) symbol = std::string(name);
    if (!symbol && endsWith(id, "menuextra.TimeMachine")) symbol = ExtraGlyphs::timeMachineSymbol(desktop);
    // Asks whether the system has the shield symbol before choosing it, and otherwise settles for
    // the plainer lock.
    if (!symbol && endsWith(id, "menuextra.vpn"))
        symbol = symbolImage(desktop, "network.badge.shield.half.filled") ? "network.badge.shield.half.filled"
                                                                          : "lock.shield";
    // An item that matched nothing and a symbol the system lacks both end at the dashed circle, so
    // none comes back only when that cannot be made either.
    if (auto image = symbolImage(desktop, symbol.value_or(fallbackSymbol))) return image;
    return symbolImage(desktop, fallbackSymbol);
}

std::optional<Image> icon(const DesktopServices& desktop, const ItemID& item) {
    RunLoop::assertMainThread();
    auto bundleID = item.bundleID();
    if (bundleID == TrelisBundle::textInputMenuAgentID) return InputSourcePresentation::shared(desktop).icon.get();
    // Keys match as endings of the id, in sorted order. With "Clock" and "WorldClock" both
    // registered, an id ending in "WorldClock" takes the image of "Clock", which sorts first, so
    // no key should be the ending of another.
    for (const auto& [key, image] : ownImages())
        if (item.rawValue().ends_with(key)) return image;
    for (const auto& [key, symbol] : ownSymbols())
        if (item.rawValue().ends_with(key)) return symbolImage(desktop, symbol);
    if (!bundleID) return std::nullopt;
    // Tested before the application lookup, since the system's extras share one agent's bundle
    // identifier and would otherwise all get that agent's icon.
    if (*bundleID == TrelisBundle::menuBarAgentID) return systemExtraIcon(desktop, item);
    auto& cache = workspaceIcons(desktop);
    if (auto found = cache.appIcons.find(*bundleID); found != cache.appIcons.end()) return found->second;
    if (!desktop.workspace || !desktop.images) return std::nullopt;
    for (const auto& app : desktop.workspace->runningApplications()) {
        if (app.bundleIdentifier != bundleID) continue;
        auto image = desktop.images->applicationIcon(app.processIdentifier);
        // Neither this miss nor an application that is not running is kept, so a later call can
        // still find the icon. Once kept, an icon is returned even after its application quits.
        if (!image) return std::nullopt;
        image->size = iconSize;
        cache.appIcons[*bundleID] = *image;
        return image;
    }
    return std::nullopt;
}

} // namespace trelis::ItemImageCache
