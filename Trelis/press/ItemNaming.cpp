/*
 * Turns an item's identity into a readable name by trying sources from the most particular to the
 * most general. displayName first settles the items that need a name of their own, then hands over
 * to ownerName, which tries the process name, appName and mainApp in turn. usableName is the
 * filter between the steps: text it turns down makes the chain move on to the next source. appName
 * and mainApp share one set of caches, reached only through caches(), which also asserts the main
 * thread.
 */
#include "Trelis/press/ItemNaming.h"

#include "Trelis/press/CenterRegistration.h"
#include "Trelis/press/InputSourcePresentation.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace trelis::ItemNaming {
namespace {

// The process's name caches, for one desktop's run. The launch watch is registered with the first
// lookup (it only matters once a lookup has failed).
struct NameCaches {
    std::map<std::string, std::string> appNames;
    // Bundle identifiers whose lookup gave no usable name, held apart from appNames so that a
    // launch can clear the misses and keep the names.
    std::set<std::string> unnamed;
    // An empty value records that no shipping application was found; an absent key means nobody
    // has asked yet.
    std::map<std::string, std::optional<ShippingApp>> shippingApps;
    CenterRegistration launchWatch;
    const Workspace* workspace = nullptr;
};

// The caches start empty again when the desktop brings another workspace or the launch watch has
// lapsed, so a name found through one workspace is not handed out for another.
NameCaches& caches(const DesktopServices& desktop) {
    RunLoop::assertMainThread();
    static NameCaches shared;
    if (shared.workspace != desktop.workspace || shared.launchWatch.lapsed()) {
        shared = NameCaches{};
        shared.workspace = desktop.workspace;
        if (desktop.workspaceCenter)
            shared.launchWatch.add(*desktop.workspaceCenter, applicationDidLaunch, [] {
                RunLoop::assertMainThread();
                // Only the misses go, since the application that has just launched may be the
                // answer to one of them.
                shared.unnamed.clear();
                std::erase_if(shared.shippingApps, [](const auto& entry) { return !entry.second; });
            });
    }
    return shared;
}

// The first match in the workspace's order wins when several copies run. Without a workspace
// nothing counts as running.
std::optional<RunningApplication> firstRunning(const DesktopServices& desktop, const std::string& bundleID) {
    if (!desktop.workspace) return std::nullopt;
    for (auto& app : desktop.workspace->runningApplications())
        if (app.bundleIdentifier == bundleID) return app;
    return std::nullopt;
}

// Empty parts are kept, so there is at least one part: an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// "com.example.tool" gives "tool"; a text without a dot comes back whole.
std::string lastDotPart(const std::string& text) {
    auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

// First letter of each space-separated word upper case, the rest lower case.
std::string capitalisedWords(std::string text) {
    bool wordStart = true;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        // Bytes from 0x80 up are pieces of longer UTF-8 characters, which changing one byte could
        // break, so they pass unchanged. They still count as the word's first letter.
        if (byte < 0x80) c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return text;
}

// Kinds that answer none here go on to the later steps of displayName.
std::optional<std::string> fixedOwnName(ItemID::TrelisItem::Kind kind) {
    using Kind = ItemID::TrelisItem::Kind;
    switch (kind) {
    case Kind::separator: return "Separator";
    case Kind::mediaControls: return "Media";
    case Kind::cameraMic: return "Camera";
    case Kind::airdrop: return "AirDrop";
    case Kind::timer: return "Timer";
    case Kind::userSwitching: return "Users";
    case Kind::shortcutsMenu: return "Shortcuts";
    case Kind::timeMachine: return "Time Machine";
    case Kind::siri: return "Siri";
    case Kind::focus: return "Focus";
    case Kind::quickNote: return "Quick Note";
    case Kind::liveActivity: return "Live Activities";
    case Kind::chevron:
    case Kind::shortcut:
    case Kind::appLauncher:
    case Kind::other: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> usableName(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    if (text->starts_with("Item-") && text->size() > 5) {
        std::string_view rest = std::string_view(*text).substr(5);
        // from_chars accepts a leading minus but no plus, so the plus is taken off by hand.
        // "Item-0", "Item-+3" and "Item--3" are all refused as numbers, while "Item-3a" is not
        // read to its end and stays a name.
        if (rest.front() == '+') rest.remove_prefix(1);
        std::int64_t number = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        // A lone sign is not a number; "+-3" is not one either.
        bool whole = !rest.empty() && error == std::errc() && end == rest.data() + rest.size() &&
                     !(text->at(5) == '+' && rest.front() == '-');
        if (whole) return std::nullopt;
    }
    // White space is looked for before dots are counted: "a.b.c d" passes, "a.b.c" fails with two
    // dots, and "tool.app" passes with one.
    for (unsigned char c : *text)
        if (std::isspace(c)) return text;
    if (std::ranges::count(*text, '.') >= 2) return std::nullopt;
    return text;
}

// Only a usable answer is stored as a name. Anything else goes into unnamed, which spares later
// calls the walk through the running applications.
std::optional<std::string> appName(const DesktopServices& desktop, const std::string& bundleID) {
    auto& cache = caches(desktop);
    if (auto found = cache.appNames.find(bundleID); found != cache.appNames.end()) return found->second;
    if (cache.unnamed.contains(bundleID)) return std::nullopt;

    std::optional<std::string> candidate;
    auto running = firstRunning(desktop, bundleID);
    if (running && running->localizedName) {
        // A running application's own name is final, usable or not.
        candidate = running->localizedName;
    } else if (desktop.workspace) {
        if (auto path = desktop.workspace->urlForApplication(bundleID)) candidate = desktop.workspace->displayName(*path);
    }
    if (auto name = usableName(candidate)) {
        cache.appNames[bundleID] = *name;
        return name;
    }
    cache.unnamed.insert(bundleID);
    return std::nullopt;
}

// Judges by the helper's place on disk alone, preferring the path of a running copy to the
// installed one. The answer is cached whether or not one was found.
std::optional<ShippingApp> mainApp(const DesktopServices& desktop, const std::string& helperBundleID) {
    auto& cache = caches(desktop);
    if (auto found = cache.shippingApps.find(helperBundleID); found != cache.shippingApps.end()) return found->second;

    auto find = [&]() -> std::optional<ShippingApp> {
        if (!desktop.workspace) return std::nullopt;
        std::optional<std::string> location;
        if (auto running = firstRunning(desktop, helperBundleID); running && running->bundlePath)
            location = running->bundlePath;
        else
            location = desktop.workspace->urlForApplication(helperBundleID);
        if (!location) return std::nullopt;
        std::vector<std::string> parts;
        for (const auto& part : std::filesystem::path(*location)) parts.push_back(part.string());
        while (parts.size() > 1 && parts.back().empty()) parts.pop_back();  // a trailing "/"
        // /Applications/Example.app/Contents/Library/LoginItems/Helper.app has 7 parts, counting
        // the root: parts 5, 4 and 3 are the expected folders and part 2 is the shipping bundle.
        // The test for n <= 4 comes first because parts[n - 5] needs at least five.
        const auto n = parts.size();
        if (n <= 4 || parts[n - 2] != "LoginItems" || parts[n - 3] != "Library" || parts[n - 4] != "Contents" ||
            !parts[n - 5].ends_with(".app"))
            return std::nullopt;
        std::filesystem::path shipping;
        // Joins all but the last four parts; with n at 7 these are parts 0 to 2,
        // /Applications/Example.app.
        for (std::size_t i = 0; i + 4 < n; ++i) shipping /= parts[i];
        const auto path = shipping.string();
        return ShippingApp{desktop.workspace->displayName(path), desktop.workspace->bundleIdentifier(path)};
    };
    auto result = find();
    cache.shippingApps[helperBundleID] = result;
    return result;
}

// Without a bundle identifier the owner's text is the only source.
std::optional<std::string> ownerName(const DesktopServices& desktop, const std::optional<std::string>& owner,
                                     const std::optional<std::string>& bundleID) {
    if (auto name = usableName(owner)) return name;
    if (!bundleID) return std::nullopt;
    if (auto name = appName(desktop, *bundleID)) return name;
    if (auto shipping = mainApp(desktop, *bundleID)) return shipping->name;
    return std::nullopt;
}

std::optional<std::string> ownerAppName(const DesktopServices& desktop, const std::optional<std::string>& owner,
                                        const std::string& bundleID) {
    if (auto name = usableName(owner)) return name;
    if (auto name = appName(desktop, bundleID)) return name;
    // appName does not look at the bundle of a running application whose own name is unusable, so
    // that is done here.
    if (auto running = firstRunning(desktop, bundleID); running && running->bundlePath && desktop.workspace)
        return usableName(desktop.workspace->displayName(*running->bundlePath));
    return std::nullopt;
}

// The order of the steps decides the name: the particular cases must come before ownerName, which
// would otherwise answer with the name of the owning process.
std::string displayName(const DesktopServices& desktop, const ItemID& item, const std::optional<std::string>& owner) {
    RunLoop::assertMainThread();
    const auto bundleID = item.bundleID();

    if (bundleID == TrelisBundle::textInputMenuAgentID) return InputSourcePresentation::shared(desktop).name.get();

    if (auto own = item.trelisItem())
        if (auto name = fixedOwnName(own->kind)) return *name;

    if (bundleID == TrelisBundle::systemUIServerID) {
        // A title may list several extras: "TimeMachine, Item-0" becomes "Time Machine, System".
        // An item of this server without a status form falls through to the steps below.
        auto parsed = item.parsed();
        if (auto* status = std::get_if<ItemID::Parsed::Status>(&parsed.form)) {
            auto parts = split(status->title, ", ");
            std::string joined;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0) joined += ", ";
                if (parts[i] == "TimeMachine")
                    joined += "Time Machine";
                else if (parts[i] == "Item-0")
                    joined += "System";
                else
                    joined += parts[i];
            }
            return joined;
        }
    }

    if (systemItem(item) == SystemItem::primaryBentoBox) return "Control Center";

    if (item.rawValue().find("::com.apple.menuextra.") != std::string::npos) {
        // A raw value ending in "::com.apple.menuextra.focus-mode" gives "focus-mode" and then
        // "Focus Mode". "wifi" is caught first, as capitalising would make it "Wifi".
        auto last = lastDotPart(item.rawValue());
        if (last == "wifi") return "Wi-Fi";
        std::ranges::replace(last, '-', ' ');
        return capitalisedWords(last);
    }

    // Here the shipping application is asked before the owner's name, the reverse of the order in
    // ownerName.
    if (bundleID && MenuBarPolicy::isAppleAppBundle(*bundleID))
        if (auto shipping = mainApp(desktop, *bundleID)) return shipping->name;

    if (auto name = ownerName(desktop, owner, bundleID)) return *name;

    return bundleID ? lastDotPart(*bundleID) : "?";
}

} // namespace trelis::ItemNaming
