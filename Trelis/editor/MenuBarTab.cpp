/*
 * Draws the Menu Bar pane from the hub's settings and live state and, as views of their own, the
 * apply bar and the overflow notice. Each drawing works out a tile's facts afresh with factsOf(),
 * and badges, menu, dimming, hover card and click popover are decided from them. What must last
 * between drawings, such as hover, frames and the drag, sits in MenuBarPane. Handlers hold the hub
 * weakly and look up the pane when they run, because either can be gone by then. A dropped tile
 * goes through its strip's delegate to MenuBarPane::drop().
 */
#include "Trelis/editor/MenuBarTab.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/EditorCards.h"
#include "Trelis/editor/AppLaunchersStrip.h"
#include "Trelis/editor/EditorFlowLayout.h"
#include "Trelis/editor/InactiveIconCard.h"
#include "Trelis/editor/SeparatorOptions.h"
#include "Trelis/editor/TrelisItemsStrip.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/press/ItemImageCache.h"
#include "Trelis/settings/ShowWhenEditors.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "Trelis/editor/LiveActivitiesCard.h"
#include "Trelis/editor/MenuBarPane.h"
#include "Trelis/press/ItemMenuActions.h"
#include "Trelis/press/ItemNaming.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/SettingsView.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "platform/AsyncStream.h"
#include "platform/Clock.h"
#include "platform/Workspace.h"

#include <cstdio>
#include <functional>
#include <string_view>
#include <variant>

namespace trelis {

namespace {

struct SectionCard {
    Section section;
    const char* title;
    const char* caption;
    const char* symbol;
};

constexpr SectionCard sectionCards[] = {
    {Section::visible, "Visible", "Always there when you need them", "eye"},
    {Section::hidden, "Hidden", "Out of the way, back with a hover or a click", "eye.slash"},
    {Section::alwaysHidden, "Always Hidden", "Gone for good, unless you double-click or ⌥-click the chevron",
     "moon"},
};

// One string serves as the chip's view id, its drag text and its mark in dragShown().
constexpr const char* newItemsMarker = "trelis.new-items-marker";
constexpr std::uint32_t orange = 0xFFFF9500;
constexpr std::uint32_t green = 0xFF34C759;

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour tertiary() { return ViewColour::of(ViewColour::Role::tertiaryLabel); }
ViewColour accent() { return ViewColour::of(ViewColour::Role::accent); }
// What a drag shows in the strips: the dragged payload and the place it is over. A change of
// either plays with the drag feedback's spring.
std::string dragShown(const EditorDragSession& session) {
    // The text has the form id@home/index, followed by an arrow and section/index while there is a
    // target. Only its equality between two drawings matters, as the trigger of the strip's
    // animation.
    std::string shown = "none";
    if (const auto& payload = session.payload()) {
        if (const auto* item = std::get_if<EditorDragSession::ItemPayload>(&*payload))
            shown = item->item.rawValue() + "@" + std::string(toRaw(item->home)) + "/" + std::to_string(item->homeIndex);
        else
            shown = newItemsMarker;
    }
    if (const auto& target = session.target())
        shown += " → " + std::string(toRaw(target->section)) + "/" + std::to_string(target->index);
    return shown;
}

// The section model as a short value that changes whenever the model does.
std::string sectionModelValue(const SectionModel& model) {
    // Starts from the destination of new items, so moving only that marker changes the value too.
    std::size_t seed = static_cast<std::size_t>(model.newItemsDestination);
    const auto mix = [&seed](std::string_view text) {
        // The shifts make each step depend on those before it, so the order of the ids counts.
        // std::hash may differ between runs, so the value is for comparing within one run and not
        // for storing.
        seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (const auto& [id, section] : model.assignments) {
        mix(id.rawValue());
        mix(toRaw(section));
    }
    // Assignments alone do not show a reorder within a section, so the order lists are mixed in as
    // well.
    for (const auto& [section, ids] : model.order) {
        mix(toRaw(section));
        for (const auto& id : ids) mix(id.rawValue());
    }
    return std::to_string(seed);
}

// The format must take exactly one long long, as %lld does. A result longer than 127 bytes is cut.
std::string formatted(const char* format, long long value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// ---- Small building blocks of the pane's cards ----

// ---- Tiles ----

struct TileFacts {
    std::string name;
    std::optional<std::string> bundle;
    std::optional<ItemID::TrelisItem> own;
    // Hiding does not work on this icon; factsOf() never sets it for a launcher.
    bool unhideable = false;
    bool immovable = false;
    bool pinned = false;
    bool hasLauncher = false;
    // The icon is an original whose launcher exists, not the launcher itself.
    bool launcherBacked = false;
    bool sharedApp = false;
    bool systemIcon = false;
    bool notInPlace = false;
    // Position in the settings' separators; empty for other tiles and for a separator no longer in
    // the settings.
    std::optional<std::size_t> separatorIndex;
    bool isKind(ItemID::TrelisItem::Kind kind) const { return own && own->kind == kind; }
};

// Gathers a tile's checks in one go from the settings and the hub's live sets. The result is a
// snapshot, so the contents of cards and popovers call this again at each drawing rather than keep
// it.
TileFacts factsOf(const AppState& hub, const ObservedItem& item) {
    using Kind = ItemID::TrelisItem::Kind;
    TileFacts facts;
    facts.own = item.id.trelisItem();
    facts.bundle = item.id.bundleID();
    const ItemID key = item.id.rosterKey();
    const auto system = systemItem(item.id);
    const bool launcher = item.id.isAppLauncher();
    const bool clockOrBento = system && (*system == SystemItem::clock || *system == SystemItem::primaryBentoBox);
    const bool uiServer = MenuBarPolicy::isSystemUIServer(facts.bundle);
    if (facts.isKind(Kind::separator)) {
        const auto& separators = hub.settings->separators;
        // The settings are searched by rebuilding each separator's id from the own bundle
        // identifier and its autosave name, then comparing roster keys.
        for (std::size_t i = 0; i < separators.size(); ++i)
            if (ItemID::status(TrelisBundle::ownID(), separators[i].autosaveName()).rosterKey() == key)
                facts.separatorIndex = i;
    }
    // Three grounds, each enough: the icon's key is listed, its bundle is one of the bundleless
    // hosts, or its key is among the destroyed. Launchers are exempt from all three.
    facts.unhideable = !launcher && (hub.unhideableKeys->contains(key) ||
                                     (facts.bundle && hub.bundlelessHosts->contains(*facts.bundle)) ||
                                     hub.destroyedKeys->contains(key));
    // Without a bundle identifier this stays false, even for the clock; the clock's pinned flag
    // below does not ask for one.
    facts.immovable = !launcher && facts.bundle &&
                      (hub.immovableBundles.contains(*facts.bundle) || uiServer || clockOrBento);
    facts.pinned = uiServer || clockOrBento;
    // One matching launcher is enough. It is found by bundle identifier, so a second icon of the
    // same app counts as having one too.
    if (facts.bundle)
        for (const auto& extra : hub.settings->extraItems)
            if (extra.kind == ExtraKind::appLauncher && extra.bundleID == facts.bundle) facts.hasLauncher = true;
    facts.launcherBacked = facts.hasLauncher && !launcher;
    facts.systemIcon = system.has_value();
    // System items and the program's own bundles never count as shared; for the rest, a count
    // above one under the bundle identifier sets the flag.
    if (!system && facts.bundle && !TrelisBundle::allOwnBundleIDs().contains(*facts.bundle))
        if (auto count = hub.bundleCounts->find(*facts.bundle); count != hub.bundleCounts->end() && count->second > 1)
            facts.sharedApp = true;
    facts.notInPlace = hub.sitsAcrossChevron(item.id);
    facts.name = ItemNaming::displayName(hub.environment().desktop, item.id, item.appName);
    return facts;
}

struct Badge {
    std::string symbol;
    std::optional<std::string> tooltip;
};

// At most one badge, the first that fits: an unhideable icon shows the exclamation mark even when
// it is pinned too. That badge has no tooltip, because such tiles are card-worthy and the hover
// card gives the reason.
std::optional<Badge> badgeOf(const TileFacts& facts) {
    if (facts.launcherBacked || facts.unhideable) return Badge{"exclamationmark", std::nullopt};
    if (facts.pinned) return Badge{"lock.fill", "Pinned by macOS — Ambrel can hide it, but not move it"};
    if (facts.isKind(ItemID::TrelisItem::Kind::appLauncher))
        return Badge{"sparkles", "Ambrel app launcher — click opens the app; hides like any Ambrel item"};
    if (facts.sharedApp) return Badge{"link", "Icons from the same app hide together"};
    return std::nullopt;
}

View badge(const std::string& symbol, std::optional<std::string> tooltip, double x, double y) {
    View mark = Views::symbol(symbol)
                    .font(Font{7, true})
                    .foreground(secondary())
                    .padding(2)
                    .background(Views::circle(ViewColour::of(ViewColour::Role::windowBackground)))
                    .offset(x, y);
    return tooltip ? mark.help(*tooltip) : mark;
}

// Builds the menu when it is asked for, from the facts of the tile's last drawing. Actions hold
// the hub weakly and copy the id, since the tile may be redrawn or gone before one is chosen. A
// separator gets its removal in place of the press, show, move, shortcut and quit entries.
std::vector<MenuChoice> tileMenu(const std::weak_ptr<AppState>& weak, const ObservedItem& item, Section section,
                                 const TileFacts& facts) {
    using Kind = ItemID::TrelisItem::Kind;
    auto hub = weak.lock();
    if (!hub) return {};
    std::vector<MenuChoice> choices;
    const ItemID id = item.id;
    if (!facts.isKind(Kind::separator)) {
        choices.push_back({"Open Menu", [weak, id] {
                               if (auto self = weak.lock()) self->pressItem(id, ItemPress::Button::primary, std::nullopt);
                           }});
        choices.push_back({"Show in Menu Bar", [weak, id] {
                               if (auto self = weak.lock()) {
                                   self->log("editor: show " + id.rawValue() + " in the bar");
                                   self->showItem(id, false);
                               }
                           }});
        auto moves = ItemMenuActions::moveChoices(id, *hub);
        // The dividing line goes in only with something after it, so an item with no moves shows
        // no stray line.
        if (!moves.empty()) choices.push_back(MenuChoice::separator());
        for (auto to : moves)
            choices.push_back({ItemMenuActions::moveTitle(to), [weak, id, to] {
                                   if (auto self = weak.lock()) self->editorDrop(id, to, std::nullopt, true);
                               }});
        if (!facts.isKind(Kind::chevron)) {
            choices.push_back(MenuChoice::separator());
            choices.push_back({ItemMenuActions::shortcutTitle(id, *hub), [weak, id] {
                                   if (auto self = weak.lock()) {
                                       self->log("editor: shortcut for " + id.rawValue());
                                       self->openShortcutSettings(id);
                                   }
                               }});
        }
        if (auto app = ItemMenuActions::ItemApp::make(hub->environment().desktop, item)) {
            // runningApp() wants a cache to work with; a fresh one per menu means no answer is
            // carried over from an earlier opening.
            std::map<std::string, std::optional<RunningApplication>> cache;
            if (hub->runningApp(app->bundleID, cache)) {
                choices.push_back(MenuChoice::separator());
                choices.push_back({"Quit " + app->name, [weak, bundle = app->bundleID] {
                                       if (auto self = weak.lock()) ItemMenuActions::quit(*self, bundle, "editor");
                                   }});
            }
        }
    } else {
        choices.push_back({"Remove separator", [weak, index = facts.separatorIndex] {
                               auto self = weak.lock();
                               // The index was taken at the last drawing, so it is checked against
                               // the list as it is now; one past the end does nothing.
                               if (!self || !index || *index >= self->settings->separators.size()) return;
                               self->removeSeparator(self->settings->separators[*index].id);
                           }});
    }
    if ((facts.unhideable || facts.launcherBacked) && facts.bundle) {
        choices.push_back(MenuChoice::separator());
        if (facts.hasLauncher) {
            // An entry with an empty action: it only tells the user what to do next.
            choices.push_back({"Launcher added — now turn this icon off in " + facts.name + "'s settings", {}});
        } else {
            choices.push_back({"Add a launcher for " + facts.name, [weak, bundle = *facts.bundle, name = facts.name,
                                                                    section] {
                                   if (auto self = weak.lock()) self->addLauncher(bundle, name, section);
                               }});
        }
        choices.push_back({"Why can't Ambrel hide this?", [] { URLOpener::open(appLaunchersFAQLink()); }});
    }
    return choices;
}

// The mark of a show-when rule at work: the bolt on the accent, ringed in the strip's own fill
// (the window's background under the strip's tint), which lies behind the mark.
View ruleMark(double stripFill, ColourScheme scheme) {
    // The symbol's colour follows both the chosen accent and the window's scheme; the OR with
    // 0xFF000000 below makes it opaque.
    auto& accents = AccentStore::shared();
    return Views::symbol("bolt.fill")
        .font(Font{7, true})
        .foreground(ViewColour::fixed(0xFF000000 | accents.onAccentColor(accents.choice.get(), scheme)))
        .frame(13, 13)
        .background(Views::circle(accent()))
        .padding(2)
        .background(Views::circle(ViewColour::of(ViewColour::Role::windowBackground))
                        .overlay(Views::circle(EditorCards::quaternary(stripFill))))
        .accessibilityLabel("bolt.fill");
}

// The prefixes keep a tile's three popovers apart: asking to close card.X leaves options.X open,
// since the pane compares whole keys.
std::string cardKey(const ItemID& id) { return "card." + id.rawValue(); }
std::string optionsKey(const ItemID& id) { return "options." + id.rawValue(); }
std::string popoverKey(const ItemID& id) { return "popover." + id.rawValue(); }
std::string tileAnchor(const ItemID& id) { return "trelis.tile." + id.rawValue(); }
// The hover card's arrow points here: the glyph's top raised above the badges that stand over it.
std::string cardAnchor(const ItemID& id) { return "trelis.tileCard." + id.rawValue(); }

// The three grounds for a card. The same test decides whether the tile gets a tooltip and whether
// scheduleCard() acts, so a tile has one or the other.
bool cardWorthy(const TileFacts& facts) { return facts.unhideable || facts.launcherBacked || facts.immovable; }

bool hasTilePopover(AppState& hub, const ObservedItem& item, const TileFacts& facts) {
    using Kind = ItemID::TrelisItem::Kind;
    // A rule comes before the other tests, so a rule set on an icon that now cannot be moved or
    // hidden is still within reach.
    if (tileRule(hub, item.id)) return true;
    return !facts.unhideable && !facts.launcherBacked && !facts.immovable && !facts.isKind(Kind::separator) &&
           !facts.isKind(Kind::chevron);
}

// Translates tile facts and live state into the card's inputs. It is called at each drawing of the
// card, so a launcher added while the card is open changes its text at the next one.
InactiveIconCard inactiveCard(AppState& hub, const ObservedItem& item, Section section, const TileFacts& facts) {
    InactiveIconCard card;
    card.name = facts.name;
    card.hasLauncher = facts.hasLauncher;
    card.helperHosted = facts.bundle && hub.bundlelessHosts->contains(*facts.bundle);
    card.destroyed = hub.destroyedKeys->contains(item.id.rosterKey());
    card.outsideApplications = hub.runsOutsideApplicationFolders(item.id);
    // explanation() tests immovable before the incompatible cases, so it is cleared for an
    // unhideable icon; otherwise the card would tell only of the move and not of the hiding.
    card.immovable = facts.immovable && !facts.unhideable;
    card.pinnedBySystem = facts.pinned;
    // Left empty for other icons, which makes replacementTitle() give no button.
    if (MenuBarPolicy::isSystemUIServer(facts.bundle)) card.missingReplacements = hub.replaceableAppleExtras();
    if (auto system = systemItem(item.id); system == SystemItem::clock || system == SystemItem::primaryBentoBox)
        card.pinnedSystemItem = system;
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    card.useTrelisReplacements = [weak] {
        if (auto self = weak.lock()) self->addOwnAppleExtras();
    };
    // Left unset for system icons, Apple's own apps and icons without a bundle identifier; the
    // card takes an empty function as no launcher to offer.
    if (facts.bundle && !facts.systemIcon && !MenuBarPolicy::isAppleAppBundle(facts.bundle))
        card.addLauncher = [weak, bundle = *facts.bundle, name = facts.name, section] {
            if (auto self = weak.lock()) self->addLauncher(bundle, name, section);
        };
    return card;
}

// Declared ahead because cardContent() and scheduleCard() refer to each other.
void scheduleCard(const std::weak_ptr<AppState>& weak, const ObservedItem& item, Section section);

// The hover card's content, drawn again with the pane; the pointer over it keeps it open.
View cardContent(const std::weak_ptr<AppState>& weak, const ObservedItem& item, Section section) {
    auto self = weak.lock();
    if (!self) return View();
    const ItemID id = item.id;
    return inactiveCard(*self, item, section, factsOf(*self, item))
        .body()
        .onHover([weak, item, section](bool inside) {
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            // A report that changes nothing is dropped, so it does not start the pending step's
            // wait again.
            if (!pane || pane->tiles[item.id].cardHovered == inside) return;
            pane->tiles[item.id].cardHovered = inside;
            scheduleCard(weak, item, section);
        });
}

// The card opens after the pointer rests on the tile and closes a moment after it left both the
// tile and the card; each change of either replaces the pending step.
void scheduleCard(const std::weak_ptr<AppState>& weak, const ObservedItem& item, Section section) {
    auto self = weak.lock();
    auto pane = self ? MenuBarPane::find(*self) : nullptr;
    if (!pane || !cardWorthy(factsOf(*self, item))) return;
    auto& tile = pane->tiles[item.id];
    // The pending step is dropped before the test below. Say the pointer leaves the tile, which
    // starts the 250 ms close, and reaches the card after 100 ms: wanted is true, the card is
    // shown, and the function returns with the close gone.
    tile.cardWork = {};
    const bool wanted = tile.hovered || tile.cardHovered;
    if (wanted == pane->popoverShown(cardKey(item.id))) return;
    tile.cardWork = spawn(RunLoop::main(), [weak, item, section, wanted]() -> Task<void> {
        using namespace std::chrono_literals;
        // Opening waits longer than closing. A false result ends the step; hub and pane are looked
        // up again afterwards, since both may have gone during the wait.
        if (!co_await sleepFor(wanted ? 450ms : 250ms)) co_return;
        auto self = weak.lock();
        auto pane = self ? MenuBarPane::find(*self) : nullptr;
        if (!pane) co_return;
        if (!wanted) {
            pane->closePopover(cardKey(item.id));
            co_return;
        }
        pane->showPopover(cardKey(item.id), cardAnchor(item.id), ViewEdge::top,
                          [weak, item, section] { return cardContent(weak, item, section); });
    });
}

// The separator is followed by its id, not its index, so changes elsewhere in the list do not
// switch the popover to another one. Each drawing reads the current entry; once that is removed,
// the content is an empty view.
void openSeparatorOptions(const std::weak_ptr<AppState>& weak, const ItemID& id, std::string separatorID) {
    auto self = weak.lock();
    if (!self) return;
    MenuBarPane::of(*self).showPopover(optionsKey(id), tileAnchor(id), ViewEdge::bottom, [weak, id, separatorID] {
        auto self = weak.lock();
        if (!self) return View();
        const auto& separators = self->settings->separators;
        auto entry = std::ranges::find_if(separators, [&](const SeparatorSpec& s) { return s.id == separatorID; });
        if (entry == separators.end()) return View();
        AppState* hub = self.get();
        // The setter copies the settings and replaces the entry with this id; if none is left, the
        // list is stored unchanged.
        Binding<SeparatorSpec> binding{*entry, [hub, separatorID](SeparatorSpec changed) {
                                           SettingsStore settings = hub->settings.get();
                                           for (auto& each : settings.separators)
                                               if (each.id == separatorID) each = changed;
                                           hub->settings.set(std::move(settings));
                                       }};
        return SeparatorOptions{hub, binding, [weak, id, separatorID] {
                                    auto self = weak.lock();
                                    if (!self) return;
                                    // Closed first, so the popover is not drawn again for a
                                    // separator that no longer exists.
                                    MenuBarPane::of(*self).closePopover(optionsKey(id));
                                    self->removeSeparator(separatorID);
                                }}
            .body();
    });
}

void openTilePopover(const std::weak_ptr<AppState>& weak, const ObservedItem& item) {
    auto self = weak.lock();
    if (!self) return;
    const ItemID id = item.id;
    MenuBarPane::of(*self).showPopover(popoverKey(id), tileAnchor(id), ViewEdge::bottom, [weak, item] {
        auto self = weak.lock();
        if (!self) return View();
        const ItemID id = item.id;
        // Name and rule are read at each drawing, so an edit of the rule shows while the popover
        // is open.
        return TilePopover{self.get(), id, factsOf(*self, item).name, tileRule(*self, id), [weak, id] {
                               auto self = weak.lock();
                               if (!self) return;
                               MenuBarPane::of(*self).closePopover(popoverKey(id));
                               self->log("editor: shortcut for " + id.rawValue());
                               self->openShortcutSettings(id);
                           }}
            .body();
    });
}

// Builds one tile: the glyph with its badges, the name, then the handlers. The order of wrapping
// matters: badges and the rule mark are laid over the glyph area only, while the dimming for icons
// that cannot be hidden covers the name as well.
View itemTile(AppState& hub, const ObservedItem& item, Section section, int index) {
    const TileFacts facts = factsOf(hub, item);
    auto& pane = MenuBarPane::of(hub);
    // The subscript makes an entry at the first drawing, so a new tile starts as not hovered.
    const auto& state = pane.tiles[item.id];
    const bool hovered = state.hovered;
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    const ItemID id = item.id;
    std::optional<std::string> separatorID;
    // Handlers carry the separator's id because its index can shift when another separator is
    // removed.
    if (facts.separatorIndex) separatorID = hub.settings->separators[*facts.separatorIndex].id;
    // A separator just added opens its options by itself, once.
    if (separatorID && hub.newlyAddedSeparatorID.get() == separatorID)
        RunLoop::main().post([weak, id, separatorID] {
            // Left to the next turn because opening a popover asks for a redraw, and the tile is
            // being drawn right now. Two drawings before that turn post two tasks; the first
            // clears the id, so the second stops at the test.
            auto self = weak.lock();
            if (!self || self->newlyAddedSeparatorID.get() != separatorID) return;
            self->newlyAddedSeparatorID.set(std::nullopt);
            openSeparatorOptions(weak, id, *separatorID);
        });

    // 20 points of glyph and 7 of padding on each side make a 34 point square, the size
    // slotPlaceholder() uses for the gap.
    View glyph = tileGlyph(hub, item.id, MenuBarPolicy::isSystemUIServer(facts.bundle))
                     .frame(20, 20)
                     .opacity(facts.pinned && !hovered ? 0.55 : 1.0)
                     .padding(7)
                     .background(Views::roundedRectangle(9, ViewColour::of(ViewColour::Role::windowBackground)
                                                                .withOpacity(facts.pinned ? 0.35 : hovered ? 1.0 : 0.65)));
    // A pinned tile lies flat; the others rise a little, more under the pointer.
    if (!facts.pinned)
        glyph = glyph.shadow(ViewColour::fixed(0xFF000000).withOpacity(hovered ? 0.18 : 0.08), hovered ? 4 : 2, 0, 1);
    std::vector<View> area{glyph};
    // A system icon's badge takes the corner; a status badge of the same icon (the clock's lock)
    // stands beside it, so both show and each answers the pointer with its own tooltip.
    constexpr double besideSystemBadge = 12;
    // With a system icon the badge moves from 4 to 4 - 12 = -8, clear of the Apple mark added at
    // 4.
    if (auto mark = badgeOf(facts))
        area.push_back(badge(mark->symbol, mark->tooltip, facts.systemIcon ? 4 - besideSystemBadge : 4, -4));
    if (facts.notInPlace)
        area.push_back(badge("arrow.left.arrow.right",
                             "Not in place yet — it hides with this section, but sits on the other side of the chevron "
                             "until Apply moves it",
                             -4, -4));
    if (facts.systemIcon)
        area.push_back(badge("apple.logo",
                             "System icon. Ambrel places it. Whether it's in the bar is set in System Settings › Menu "
                             "Bar.",
                             4, -4));
    View glyphArea = Views::zStack(std::move(area), Alignment::topTrailing);
    const bool carded = cardWorthy(facts);
    // Adds an unseen view that serves only as the place the card's arrow points to. It takes no
    // clicks, so the tile under it still gets the pointer.
    if (carded) {
        constexpr double aboveTheBadges = 6;
        glyphArea = glyphArea.overlay(View()
                                          .frame({.maxWidth = std::numeric_limits<double>::infinity(), .maxHeight = std::numeric_limits<double>::infinity()})
                                          .accessibilityIdentifier(cardAnchor(id))
                                          .accessibilityHidden()
                                          .offset(0, -aboveTheBadges)
                                          .allowsHitTesting(false));
    }
    // A rule that is off, or on but without the availability to apply, leaves no mark.
    if (auto rule = tileRule(hub, item.id); rule && rule->isOn() && rule->availability() == ShowRuleAvailability::applies)
        glyphArea = glyphArea.overlay(ruleMark(pane.stripFill(section), pane.scheme).offset(-5, -5).allowsHitTesting(false),
                                      Alignment::topLeading);
    View name = Views::text(facts.name)
                    .font(Font{9})
                    .foreground(hovered ? secondary() : tertiary())
                    .lineLimit(1)
                    .truncation(Truncation::tail)
                    .frame(FrameSpec{.maxWidth = 52});
    const bool clickable = separatorID || hasTilePopover(hub, item, facts);
    View tile = Views::vStack({glyphArea, name}, HorizontalAlignment::center, 3)
                    .opacity(facts.launcherBacked || facts.unhideable ? 0.4 : 1.0);
    // A tile with a hover card says what it is there; a tooltip would stand beside the card.
    if (!carded) tile = tile.help(facts.name);
    tile = tile.onHover([weak, item, section](bool inside) {
                        auto self = weak.lock();
                        auto pane = self ? MenuBarPane::find(*self) : nullptr;
                        if (!pane) return;
                        auto& tile = pane->tiles[item.id];
                        // Without this test each repeated report would redraw the pane and start
                        // the card's wait again.
                        if (tile.hovered == inside) return;
                        tile.hovered = inside;
                        scheduleCard(weak, item, section);
                        pane->redraw();
                    });
    if (clickable)
        tile = tile.onTapGesture([weak, item, separatorID] {
            // The separator's options win over the tile popover, even if the separator has a rule.
            if (separatorID) openSeparatorOptions(weak, item.id, *separatorID);
            else openTilePopover(weak, item);
        });
    return tile.contextMenu([weak, item, section, facts] { return tileMenu(weak, item, section, facts); })
        .onDrag([weak, id, section, index] {
            auto self = weak.lock();
            if (!self) return id.rawValue();
            auto& pane = MenuBarPane::of(*self);
            // A drag closes the tile's card and popovers and forgets its hover.
            auto& tile = pane.tiles[id];
            // With both flags cleared and the pending step dropped, a card about to open does not
            // appear in the middle of the drag.
            tile.hovered = tile.cardHovered = false;
            tile.cardWork = {};
            // closePopover() ignores a key that is not the open one, so all three can be tried.
            for (const auto& key : {cardKey(id), optionsKey(id), popoverKey(id)}) pane.closePopover(key);
            // Section and index go in as the item's home, where placeholderIndex() puts the gap
            // until the drag has a target.
            pane.session->begin(EditorDragSession::ItemPayload{id, section, index});
            return id.rawValue();
        })
        .accessibilityIdentifier(tileAnchor(id))
        // A tile that comes or goes while the strip's spring plays fades, as the platform's
        // inserted views do, rather than stand over the neighbours still sliding aside.
        .transition(Transition::opacity())
        .id(id.rawValue());
}

// The editor's dashed outlines: 4 on, 3 off.
StrokeStyle dashedBorder(double lineWidth) { return StrokeStyle{.lineWidth = lineWidth, .miterLimit = 10, .dash = {4, 3}}; }

// Drags like a tile but carries NewItemsChip, so MenuBarPane::drop() changes the destination of
// new items and moves no icon. It stands first in its strip and takes no tile index.
View newItemsChip(AppState& hub) {
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    return Views::vStack({Views::symbol("sparkle")
                              .font(Font{11})
                              .foreground(tertiary())
                              .frame(20, 20)
                              .padding(7)
                              .overlay(Views::strokeBorder(ShapeKind::roundedRectangle, dashedBorder(1), tertiary().withOpacity(0.6), 9)),
                          Views::text("New items")
                              .font(Font{9})
                              .foreground(tertiary())
                              .lineLimit(1)
                              .frame(FrameSpec{.maxWidth = 52})},
                         HorizontalAlignment::center, 3)
        .help("New menu bar icons land in this section. Drag this marker to another section to change where they go.")
        .onDrag([weak] {
            if (auto self = weak.lock()) MenuBarPane::of(*self).session->begin(EditorDragSession::NewItemsChip{});
            return std::string(newItemsMarker);
        })
        .accessibilityIdentifier(newItemsMarker)
        .id(newItemsMarker);
}

// Holds the dragged tile's place at about its size: 34 points square, with a line of blank text in
// the name's font below, so the gap takes the same kind of room as a tile.
View slotPlaceholder() {
    return Views::vStack({Views::roundedRectangle(9, accent().withOpacity(0.18))
                              .overlay(Views::strokeBorder(ShapeKind::roundedRectangle, dashedBorder(1.5), accent().withOpacity(0.7), 9))
                              .frame(34, 34),
                          Views::text(" ").font(Font{9})},
                         HorizontalAlignment::center, 3)
        .transition(Transition::opacity().combined(Transition::scale(0.6)))
        .accessibilityIdentifier("trelis.editor.placeholder")
        .id("trelis.editor.placeholder");
}

// Lays out one section: the chip if new items land here, then the tiles with the gap among them,
// or an invitation if there are neither tiles nor gap. The same shown list feeds the tiles, the
// gap's range and the delegate's order, so they agree on which items are in the strip.
View sectionCard(AppState& hub, const SectionCard& card) {
    auto& pane = MenuBarPane::of(hub);
    const Section section = card.section;
    const auto shown = pane.shownItems(section);
    const auto gap = pane.placeholderIndex(section, shown.size());

    std::vector<View> children;
    // Runs parallel to children, with an empty entry for the chip and the gap, so the layout's
    // callback can tell which rectangles belong to items.
    std::vector<std::optional<ItemID>> childIDs;
    std::optional<std::size_t> gapChild;
    if (hub.settings->sectionModel.newItemsDestination == section) {
        children.push_back(newItemsChip(hub));
        childIDs.push_back(std::nullopt);
    }
    // With two tiles and the gap at 1, the slots are tile, gap, tile; next moves on only for
    // tiles, so the second tile gets slot 2.
    const std::size_t slots = shown.size() + (gap ? 1 : 0);
    for (std::size_t slot = 0, next = 0; slot < slots; ++slot) {
        if (gap && slot == *gap) {
            gapChild = children.size();
            children.push_back(slotPlaceholder());
            childIDs.push_back(std::nullopt);
            continue;
        }
        const auto& item = shown[next++];
        children.push_back(itemTile(hub, item, section, static_cast<int>(slot)));
        childIDs.push_back(item.id);
    }
    std::optional<std::size_t> invitation;
    // The chip does not count as a slot, so an otherwise empty strip still shows the text beside
    // it. No id is added to childIDs; the callback's bounds check covers that.
    if (slots == 0) {
        invitation = children.size();
        children.push_back(Views::text("Drop icons here")
                               .font(Font{12})
                               .foreground(tertiary())
                               .padding(EdgeInsets{8, 0, 8, 0})
                               .frame(FrameSpec{.maxWidth = std::numeric_limits<double>::infinity()}));
    }

    std::weak_ptr<AppState> weak = hub.weak_from_this();
    constexpr double inset = 8;
    // The tiles are measured where they rest without the gap, and a strip keeps the room it took
    // during a drag: a pointer held still then keeps one target however the gap and strips moved.
    auto flow = std::make_shared<const EditorFlowLayout>(
        6, true,
        [weak, section, childIDs](const std::vector<Rect>& resting, double height) {
            // The layout reports places inside the padding; adding inset turns them into the
            // strip's own coordinates. An item resting at 0, 0 is stored at 8, 8.
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            if (!pane) return;
            auto& frames = pane->frames[section];
            for (std::size_t i = 0; i < resting.size() && i < childIDs.size(); ++i)
                if (childIDs[i])
                    frames[*childIDs[i]] = Rect{{resting[i].minX() + inset, resting[i].minY() + inset}, resting[i].size};
            if (pane->session->payload()) {
                double& held = pane->heldHeights[section];
                // Only grows while a drag is under way: a strip that stood 100 high and now needs
                // 60 stays at 100. The inset is counted twice, for top and bottom.
                held = std::max(held, height + 2 * inset);
            }
        },
        gapChild, invitation);
    std::vector<ItemID> order;
    // The dragged item is already out of this list, and drop() takes it out too, so an index means
    // the same place in both.
    for (const auto& item : shown) order.push_back(item.id);
    auto delegate = std::make_shared<StripDropDelegate>(
        section, pane.session, [order] { return order; },
        [weak, section] {
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            if (!pane) return StripDropDelegate::Frames{};
            return pane->frames[section];
        },
        [weak, section](const EditorDragSession::Payload& payload, int index) {
            if (auto self = weak.lock()) MenuBarPane::of(*self).drop(section, payload, index);
        },
        [weak](const std::string& line) {
            if (auto self = weak.lock()) self->log(line);
        });
    const std::string space = "trelis.strip." + std::string(toRaw(section));
    // Without a held height the subscript below gives 0, and the strip stands at least 48 high.
    View strip = Views::layout(flow, std::move(children))
                     .padding(inset)
                     .frame(FrameSpec{.maxWidth = std::numeric_limits<double>::infinity(),
                                      .minHeight = std::max(48.0, pane.heldHeights[section]),
                                      .alignment = Alignment::topLeading})
                     // The fill's strength is the view's opacity, so a change of target fades it.
                     .background(Views::roundedRectangle(12, EditorCards::quaternary(1)).opacity(pane.stripFill(section)))
                     .animation(Animation::spring(0.25, 1), dragShown(*pane.session))
                     .coordinateSpace(space)
                     .onDrop(delegate)
                     .id(space);

    View header = Views::hStack({Views::symbol(card.symbol).font(Font{11}).foreground(secondary()),
                                 Views::text(card.title).font(SettingsFonts::headline).lineLimit(1).fixedSize(true, false),
                                 Views::text(card.caption).font(Font{11}).foreground(tertiary()).fixedSize(false, true),
                                 Views::spacer(0)},
                                VerticalAlignment::center, 6);
    return Views::vStack({header, strip}, HorizontalAlignment::leading, 8);
}

// Runs while the pane is in a window; when the pane leaves it, its state goes and the bar settles
// for the pointer again.
Task<void> paneLifetime(std::weak_ptr<AppState> weak, std::weak_ptr<MenuBarPane> shownPane) {
    // Nothing is sent on this stream, so next() only waits. Both pointers are weak because the
    // wait lasts as long as the pane is shown and would otherwise keep hub and pane alive.
    AsyncStream<int> never;
    co_await never.next();  // ends only when the pane's task is cancelled
    auto self = weak.lock();
    if (!self) co_return;
    // lock() gives null if the pane has already gone, and discard() then does nothing; a newer
    // pane that took its place does not match either.
    MenuBarPane::discard(*self, shownPane.lock());
    self->revealAtPointer();
}

} // namespace

// The show-when card keeps its own state beside the pane's and draws again with it.
View showWhenCard(AppState& appState) {
    auto& pane = MenuBarPane::of(appState);
    // Made at the first drawing and then kept, so what the card remembers lasts between drawings.
    // It is stored as a void pointer; this function fills it with a ShowWhenCard, so the cast
    // below names the right type.
    if (!pane.showWhenCard) {
        std::weak_ptr<AppState> weak = appState.weak_from_this();
        pane.showWhenCard = std::make_shared<ShowWhenCard>(appState, [weak] {
            auto self = weak.lock();
            if (auto pane = self ? MenuBarPane::find(*self) : nullptr) pane->redraw();
        });
    }
    return std::static_pointer_cast<ShowWhenCard>(pane.showWhenCard)->body();
}

// The tile's picture: the system UI server's extras glyph, else the item's icon, else a dashed app.
View tileGlyph(AppState& appState, const ItemID& id, bool drawsPinnedGlyph) {
    if (drawsPinnedGlyph) {
        // An id in another form than Status has no title and asks for the glyph with an empty one.
        const auto parsed = id.parsed();
        const auto* status = std::get_if<ItemID::Parsed::Status>(&parsed.form);
        const std::string title = status ? status->title : std::string();
        return iconGlyph(appState, ExtraGlyphs::systemExtrasGlyph(title, appState.environment().desktop), 20).foreground(secondary());
    }
    if (auto icon = ItemImageCache::icon(appState.environment().desktop, id)) return iconGlyph(appState, *icon, 20);
    return Views::symbol("app.dashed").foreground(secondary()).frame(20, 20);
}

// ---- The pane ----

View menuBarTab(AppState& appState, ColourScheme scheme) {
    // Stored before the strips are drawn, because itemTile() reads it for the rule mark. This
    // first call also makes the pane if there is none.
    MenuBarPane::of(appState).scheme = scheme;
    // The popover's content reads the settings and the bar as the pane does.
    MenuBarPane::of(appState).refreshPopover();
    std::vector<View> rows;
    if (!appState.engineCanHide.get())
        rows.push_back(Views::hStack({Views::symbol("exclamationmark.triangle"),
                                      Views::text("Hiding is unavailable on this macOS build — reordering still works.")},
                                     VerticalAlignment::center, 6)
                           .font(Font{12})
                           .foreground(ViewColour::fixed(orange)));
    std::vector<View> cards;
    for (const auto& card : sectionCards) cards.push_back(sectionCard(appState, card));
    // An apply under way disables and dims the strips only, not the cards below them.
    const bool applying = appState.applying.get();
    rows.push_back(Views::vStack(std::move(cards), HorizontalAlignment::leading, 30)
                       .disabled(applying)
                       .opacity(applying ? 0.5 : 1.0)
                       .animation(Animation::easeOut(0.2), applying ? "applying" : "idle"));
    rows.push_back(liveActivitiesCard(appState));
    rows.push_back(showWhenCard(appState).id("trelis.card.showWhen"));
    rows.push_back(appLaunchersStrip(appState).id("trelis.card.appLaunchers"));
    rows.push_back(trelisItemsStrip(appState).id("trelis.card.trelisItems"));
    std::weak_ptr<AppState> weak = appState.weak_from_this();
    // Weak, so the pane's own task does not keep it alive; the pane exists by now, made by the
    // first call above.
    std::weak_ptr<MenuBarPane> shown = MenuBarPane::find(appState);
    return Views::vStack(std::move(rows), HorizontalAlignment::leading, 30)
        .animation(Animation::spring(0.3, 1), sectionModelValue(appState.settings->sectionModel))
        .task([weak, shown] { return paneLifetime(weak, shown); })
        .id("trelis.menuBarTab");
}

// Does not make a pane, so the counter can be watched before the first drawing.
Observed<std::uint64_t>& menuBarTabRevision(AppState& appState) { return MenuBarPane::revision(appState); }

void attachMenuBarTab(AppState& appState, const ViewHost* host) { MenuBarPane::attach(appState, host); }

// Draws a row with the separator button, a note of how many icons were not moved, and the apply
// button. The note comes from the last report and is hidden during an apply, whose outcome is
// still open.
View applyBarButton(AppState& appState) {
    std::weak_ptr<AppState> weak = appState.weak_from_this();
    const bool applying = appState.applying.get();
    const bool pending = appState.applyHasWork();
    const auto& report = appState.applyReport.get();
    (void)appState.applyCountTick.get();
    const int count = appState.updateApplyButtonCount(MonotonicClock::now());
    // Only failures turn the button into Retry; skipped icons alone do not.
    const bool retry = report && !report->failed.empty();

    std::vector<View> row;
    row.push_back(Views::button(EditorCards::addTrigger("Separator", false),
                                [weak] {
                                    if (auto self = weak.lock()) self->addSeparator();
                                },
                                ButtonStyle::plain)
                      .disabled(applying)
                      .help("Add a divider to the bar — click its tile to pick a style"));
    if (!applying && report) {
        // Failed moves plus those skipped as not on screen. With 2 failed and 3 skipped, 1 of them
        // off screen, the text says 3 not moved.
        long long notMoved = static_cast<long long>(report->failed.size());
        for (const auto& skipped : report->skipped)
            if (skipped.why == MovePlan::Skip::notOnScreen) ++notMoved;
        if (notMoved >= 1)
            row.push_back(Views::text(formatted("%lld not moved", notMoved))
                              .font(Font{12})
                              .foreground(secondary())
                              .help("Icons behind macOS's « have no place to be dragged from yet"));
    }
    if (applying || pending) {
        // The cases run in order: an apply under way hides Retry, and Retry hides the count. With
        // pending work and a count of 0 the title is plain Apply; with 3 it is Apply (3).
        std::string title = applying ? "Applying…" : retry ? "Retry" : count < 1 ? "Apply" : formatted("Apply (%lld)", count);
        const char* icon = retry && !applying ? "arrow.clockwise" : "wand.and.stars";
        const ViewColour tint = retry && !applying ? ViewColour::fixed(orange)
                                : pending          ? ViewColour::fixed(green)
                                                   : secondary();
        // Shown but disabled while applying. When idle, the button is there only with work
        // pending, so it can then be pressed whenever it is seen.
        row.push_back(TintChipButton{Views::text(title), Views::symbol(icon), tint,
                                     [weak] {
                                         if (auto self = weak.lock()) (void)self->startApply(false, true, false);
                                     },
                                     title}
                          .body()
                          .disabled(!pending || applying)
                          .transition(Transition::opacity())
                          .help("Move the bar to match the editor: your order, and every icon on its section's side "
                                "of the chevron. Each icon is dragged once with the cursor hidden; nothing moves until "
                                "you press this."));
    }
    // An unseen chip keeps the row as tall as one, so that the header under the title does not
    // move when the button comes and goes.
    auto chipHeight = ChipLabel{Views::text("Apply"), Views::symbol("wand.and.stars"), secondary()}
                          .body()
                          .frame({.width = 0})
                          .opacity(0)
                          .accessibilityHidden();
    // Both share the trailing edge; the unseen chip has no width, so it adds height only.
    return Views::zStack({Views::hStack(std::move(row), VerticalAlignment::center, 10), std::move(chipHeight)},
                         Alignment::trailing)
        .animation(Animation::easeOut(0.2), pending || applying ? "on" : "off")
        .task([weak]() -> Task<void> {
            // Waits until the task is cancelled, then resets the count, so the next showing does
            // not start from the old one.
            AsyncStream<int> never;
            co_await never.next();
            if (auto self = weak.lock()) self->resetApplyCount();
        })
        .id("trelis.applyBar");
}

View overflowHint(AppState& appState) {
    const int count = appState.overflowNoticeCount.get();
    // An overflow count outranks the icons taken out: the made-room notice appears only when the
    // count is 0.
    const bool yielded = count == 0 && !appState.chevronYielded->empty();
    const bool trapped = appState.chevronTrapped.get();
    // A trapped chevron alone shows nothing; it only changes the wording while count is above 0.
    const bool shown = count > 0 || yielded;
    // The notice fades in and out inside a stack that stays, which carries the fade's timing.
    const auto fading = [shown](std::vector<View> notice) {
        return Views::hStack(std::move(notice), VerticalAlignment::center, 0)
            .animation(Animation::easeOut(0.2), shown ? "on" : "off");
    };
    if (!shown) return fading({});
    // yielded implies a count of 0, so the later cases deal with a count of at least 1. With 3
    // icons and a trapped chevron, the title names the chevron and not the number.
    std::string title = yielded   ? "Made room for the chevron"
                        : trapped ? "The chevron doesn't fit"
                        : count == 1 ? "1 icon doesn't fit"
                                     : formatted("%lld icons don't fit", count);
    std::string help =
        yielded ? "Your menu bar is full: Ambrel took some of its own icons out so the chevron stays on the bar. They "
                  "come back when there's room."
        : !trapped ? formatted("Your menu bar is full: %lld icons sit behind macOS's « until there's room. Ambrel "
                               "leaves them where they are.",
                               count)
                   : std::string("Your menu bar is full: the chevron sits behind macOS's « until there's room. Move "
                                 "an icon to Hidden to bring it back.");
    return fading({Views::hStack({Views::symbol("rectangle.compress.vertical"), Views::text(title)}, VerticalAlignment::center, 4)
                       .font(Font{12})
                       .foreground(secondary())
                       .lineLimit(1)
                       .truncation(Truncation::tail)
                       .help(help)
                       .id("trelis.overflowHint")
                       .transition(Transition::opacity())});
}

} // namespace trelis
