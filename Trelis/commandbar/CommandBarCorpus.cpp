/*
 * Four builders read the live program state and return entries in one shape: a folded search
 * candidate, the action for choosing it, and a glyph. Icons come first, because the launcher
 * builder takes the finished icon entries and leaves out applications they already cover.
 * Candidate ids carry a prefix such as "launcher:" or "command:", except for icons, which use
 * their raw roster key. Missing desktop services shorten the result or lead to a fallback symbol
 * instead of failing. Nothing is cached here, so a change of section, alias or reveal state shows
 * only after the entries are built again.
 */
#include "Trelis/commandbar/CommandBarCorpus.h"

#include "Trelis/AppState.h"
#include "Trelis/press/ItemImageCache.h"
#include "Trelis/press/ItemNaming.h"
#include "Trelis/settings/SettingsIndex.h"
#include "Trelis/settings/SettingsTab.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "core/search/Synonyms.h"
#include "platform/Images.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <set>

namespace trelis {

namespace {

// Case-insensitive equality of ASCII letters; other characters compare as they are.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Texts of different length are never equal. The comparison goes byte by byte, so accented
    // letters in UTF-8 match only when their bytes are identical.
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Works on its own copy and changes only the bytes A to Z, so multi-byte UTF-8 sequences come
// through intact.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Tries the names from nearest to furthest: the one observed with the item, the one found for its
// bundle identifier, then that of the main application ItemNaming finds for that identifier. An
// item without a bundle identifier can only use the first.
std::optional<std::string> ownerSubtitle(const DesktopServices& desktop, const ObservedItem& item) {
    if (auto name = ItemNaming::usableName(item.appName)) return name;
    auto bundleID = item.id.bundleID();
    if (!bundleID) return std::nullopt;
    if (auto name = ItemNaming::appName(desktop, *bundleID)) return name;
    if (auto shipping = ItemNaming::mainApp(desktop, *bundleID)) return shipping->name;
    return std::nullopt;
}

// Known system items get a fixed symbol before any image is looked up. Everything else tries the
// item's own cached picture, then its application's icon, and ends at a placeholder symbol, so a
// row is not left without a glyph.
CommandBarGlyph itemGlyph(const DesktopServices& desktop, const ItemID& id) {
    if (auto system = systemItem(id)) {
        switch (*system) {
        case SystemItem::battery: return CommandBarGlyph::ofSymbol("battery.75percent");
        case SystemItem::bluetooth:
            return CommandBarGlyph::ofSymbol(
                CommandBarEntry::firstAvailableSymbol(desktop, {"bluetooth", "antenna.radiowaves.left.and.right"}));
        case SystemItem::clock: return CommandBarGlyph::ofSymbol("clock");
        case SystemItem::displays: return CommandBarGlyph::ofSymbol("display");
        case SystemItem::keyboard: return CommandBarGlyph::ofSymbol("keyboard");
        case SystemItem::volume: return CommandBarGlyph::ofSymbol("speaker.wave.2");
        case SystemItem::wifi: return CommandBarGlyph::ofSymbol("wifi");
        case SystemItem::screenMirroring: return CommandBarGlyph::ofSymbol("rectangle.on.rectangle");
        // The switch has no default: a system item without a case here drops out of it and takes
        // the image lookups below.
        case SystemItem::primaryBentoBox:
            return CommandBarGlyph::ofSymbol(
                CommandBarEntry::firstAvailableSymbol(desktop, {"switch.2", "slider.horizontal.3"}));
        }
    }
    if (auto icon = ItemImageCache::icon(desktop, id)) return CommandBarGlyph::ofImage(*icon);
    if (auto bundleID = id.bundleID())
        if (auto icon = CommandBarEntry::appIcon(desktop, *bundleID)) return CommandBarGlyph::ofImage(*icon);
    return CommandBarGlyph::ofSymbol(
        CommandBarEntry::firstAvailableSymbol(desktop, {"questionmark.app.dashed", "app.dashed"}));
}

// The "command:" prefix keeps these ids apart from those of the other builders, since the
// controller files all entries in one map by id. "toggle" becomes "command:toggle". The last two
// fields stay empty because no application or bar item stands behind a command.
CommandBarEntry command(std::string id, std::string title, std::vector<std::string> keywords, std::string symbol,
                        CommandBarCommand command) {
    auto candidate = SearchCandidate::folding("command:" + std::move(id), SearchCandidate::Kind::command,
                                              std::move(title), std::nullopt, std::move(keywords), std::nullopt,
                                              std::nullopt, 0.8);
    return {std::move(candidate), CommandBarEntry::Command{command}, CommandBarGlyph::ofSymbol(std::move(symbol)),
            std::nullopt, std::nullopt};
}

std::string_view animationName(RevealAnimation animation) {
    switch (animation) {
    case RevealAnimation::instant: return "instant";
    case RevealAnimation::smooth: return "smooth";
    case RevealAnimation::fade: return "fade";
    }
    // Reached only by a value outside the three enumerators; it matches the default animation of
    // CommandBarCommand.
    return "smooth";
}

} // namespace

// For animations this text is also the entry id: commandEntries passes it on, so `fade` yields
// "command:animation.fade". Changing the wording here therefore changes those ids as well.
std::string CommandBarCommand::logName() const {
    switch (kind) {
    case Kind::animation: return "animation." + std::string(animationName(animation));
    case Kind::toggleHidden: return "toggle";
    case Kind::showAll: return "showAll";
    case Kind::editLayout: return "editLayout";
    case Kind::checkForUpdates: return "checkForUpdates";
    case Kind::settings: return "settings";
    case Kind::quit: return "quit";
    }
    return "toggle";
}

std::string_view kindName(const CommandBarEntry& entry) { return toRaw(entry.candidate.kind); }

// List the preferred name first and the fallback last. The last name is returned even if it cannot
// be drawn or there is no image service; an empty list gives an empty string.
std::string CommandBarEntry::firstAvailableSymbol(const DesktopServices& desktop, const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (desktop.images && desktop.images->symbol(name)) return name;
    return names.empty() ? std::string() : names.back();
}

// Empty when a service is missing or no application is found for the identifier, so callers need
// their own fallback.
std::optional<Image> CommandBarEntry::appIcon(const DesktopServices& desktop, const std::string& bundleID) {
    if (!desktop.workspace || !desktop.images) return std::nullopt;
    auto path = desktop.workspace->urlForApplication(bundleID);
    if (!path) return std::nullopt;
    return desktop.images->fileIcon(*path);
}

std::vector<CommandBarEntry> CommandBarEntry::itemEntries(const AppState& hub, bool glyphs) {
    RunLoop::assertMainThread();
    const auto& desktop = hub.environment().desktop;
    std::vector<CommandBarEntry> out;
    const auto board = hub.editorBoard();
    // This order is the order of the result. It also decides which entry the controller keeps when
    // two share a roster key, because its map accepts the first.
    for (Section section : {Section::hidden, Section::alwaysHidden, Section::visible}) {
        for (const auto& item : board.of(section)) {
            // The program's own chevron and separator are left out as search results; its other
            // kinds of item stay in.
            if (auto own = item.id.trelisItem();
                own && (own->kind == ItemID::TrelisItem::Kind::chevron || own->kind == ItemID::TrelisItem::Kind::separator))
                continue;
            // Two identities are in play. The roster key serves as candidate id, alias lookup and
            // action, matching how settings are stored, while the exact `item.id` picks the glyph
            // and is kept in `itemID`.
            const ItemID key = item.id.rosterKey();
            std::string title = ItemNaming::displayName(desktop, item.id, item.appName);
            auto subtitle = ownerSubtitle(desktop, item);
            // A subtitle that only repeats the title is dropped: title "Notes" with owner "notes"
            // shows one line of text.
            if (subtitle && equalIgnoringCase(*subtitle, title)) subtitle.reset();
            auto bundleID = item.id.bundleID();
            // Must come before the candidate is built, which moves `title` away. The view into
            // `bundleID` stays valid because that string lives until the end of this pass.
            std::vector<std::string> keywords = Synonyms::expand(title, bundleID ? std::optional<std::string_view>(*bundleID)
                                                                                  : std::nullopt);
            std::optional<std::string> alias;
            if (auto found = hub.settings->itemAliases.find(key.rawValue()); found != hub.settings->itemAliases.end())
                alias = found->second;
            auto candidate = SearchCandidate::folding(key.rawValue(), SearchCandidate::Kind::item, std::move(title),
                                                      std::move(subtitle), std::move(keywords), std::move(alias),
                                                      section, 1.0);
            out.push_back({std::move(candidate), Item{key},
                           glyphs ? itemGlyph(desktop, item.id) : CommandBarGlyph::ofSymbol("app.dashed"),
                           ItemMenuActions::ItemApp::make(desktop, item), item.id});
        }
    }
    return out;
}

std::vector<CommandBarEntry> CommandBarEntry::launcherEntries(const AppState& hub, const std::vector<CommandBarEntry>& icons,
                                                              bool glyphs) {
    RunLoop::assertMainThread();
    const auto& desktop = hub.environment().desktop;
    // Starts with the identifiers that already have an icon and grows in the loop below, so one
    // set both excludes those applications and removes duplicates.
    std::set<std::string> handled;
    for (const auto& entry : icons)
        if (const auto* key = entry.item())
            if (auto bundleID = key->bundleID()) handled.insert(*bundleID);
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::vector<CommandBarEntry> out;
    for (const auto& [placed, section] : hub.settings->sectionModel.assignments) {
        (void)section;
        auto bundleID = placed.bundleID();
        // The insert fails for an identifier seen before, so an application with two placed items
        // gets one launcher. It is recorded before the remaining checks, and one that fails them
        // is not tried again.
        if (!bundleID || !handled.insert(*bundleID).second) continue;
        if (own.contains(*bundleID) || *bundleID == "app.vesk9.Trelis") continue;
        // Hosts of system items are not applications a user would start, so they get no launcher.
        if (MenuBarPolicy::isSystemAgentHost(*bundleID, hub.learnedSystemHosts)) continue;
        if (!desktop.workspace) continue;
        const auto running = desktop.workspace->runningApplications();
        if (std::ranges::any_of(running, [&](const RunningApplication& app) { return app.bundleIdentifier == bundleID; }))
            continue;
        auto path = desktop.workspace->urlForApplication(*bundleID);
        // A placement can outlast its application; without an installed copy there is nothing to
        // launch.
        if (!path) continue;
        auto candidate = SearchCandidate::folding("launcher:" + *bundleID, SearchCandidate::Kind::launcher,
                                                  desktop.workspace->displayName(*path), std::string("Not running"), {},
                                                  std::nullopt, std::nullopt, 0.9);
        std::optional<Image> icon = glyphs && desktop.images ? desktop.images->fileIcon(*path) : std::nullopt;
        out.push_back({std::move(candidate), Launcher{*bundleID},
                       icon ? CommandBarGlyph::ofImage(*icon) : CommandBarGlyph::ofSymbol("app.dashed"), std::nullopt,
                       std::nullopt});
    }
    // Compares without ASCII case, so "alpha" comes before "Beta", where plain byte order would
    // reverse them. Equal titles keep the order of the assignments.
    std::ranges::stable_sort(out, [](const CommandBarEntry& a, const CommandBarEntry& b) {
        return lowered(a.candidate.title) < lowered(b.candidate.title);
    });
    return out;
}

std::vector<CommandBarEntry> CommandBarEntry::commandEntries(const AppState& hub) {
    RunLoop::assertMainThread();
    const auto& desktop = hub.environment().desktop;
    // Read once per build. The toggle's title, keywords and symbol follow it, while its id and
    // action stay the same in both states.
    const bool revealed = hub.isRevealed();
    using Kind = CommandBarCommand::Kind;
    const std::vector<std::string> animationWords{"reveal", "transition", "style", "speed"};
    const std::string star = CommandBarEntry::firstAvailableSymbol(desktop, {"wand.and.stars", "sparkles"});
    std::vector<CommandBarEntry> out;
    out.push_back(command("toggle", revealed ? "Hide Items" : "Show Hidden Items",
                          revealed ? std::vector<std::string>{"conceal", "collapse", "rehide"}
                                   : std::vector<std::string>{"reveal", "expand", "icons"},
                          revealed ? "eye.slash" : "eye", {Kind::toggleHidden}));
    out.push_back(command("showAll", "Show Always Hidden Too", {"reveal", "everything", "show all", "icons"},
                          CommandBarEntry::firstAvailableSymbol(desktop, {"eyes", "eye"}), {Kind::showAll}));
    out.push_back(command("editLayout", "Edit Layout", {"arrange", "order", "editor", "menu bar", "move"},
                          "slider.horizontal.3", {Kind::editLayout}));
    for (auto [animation, title] : {std::pair{RevealAnimation::instant, "Instant"}, std::pair{RevealAnimation::smooth, "Smooth"},
                                    std::pair{RevealAnimation::fade, "Fade"}}) {
        // The animation is part of the command, so one command kind covers all three rows and
        // their ids still differ.
        const CommandBarCommand chosen{Kind::animation, animation};
        out.push_back(command(chosen.logName(), std::string("Animation") + " ▸ " + title, animationWords, star, chosen));
    }
    out.push_back(command("checkForUpdates", "Check for Updates", {"update", "upgrade", "new version"},
                          "arrow.triangle.2.circlepath", {Kind::checkForUpdates}));
    out.push_back(command("settings", "Ambrel Settings", {"preferences", "prefs", "options"}, "gearshape", {Kind::settings}));
    out.push_back(command("quit", "Quit Ambrel", {"exit", "close"}, "power", {Kind::quit}));
    return out;
}

std::vector<CommandBarEntry> CommandBarEntry::settingEntries() {
    std::vector<CommandBarEntry> out;
    for (auto& row : SettingsIndex::entries()) {
        // The tab's title becomes the subtitle, which resultRow later speaks as "setting in …".
        // Only the candidate id has the prefix; the action keeps the plain row id.
        auto candidate = SearchCandidate::folding("setting:" + row.id, SearchCandidate::Kind::setting, row.title,
                                                  title(row.tab), row.keywords, std::nullopt,
                                                  std::nullopt, 0.7);
        out.push_back({std::move(candidate), Setting{row.tab, row.id}, CommandBarGlyph::ofSymbol("gearshape"),
                       std::nullopt, std::nullopt});
    }
    return out;
}

} // namespace trelis
