/*
 * Builds the settings card that lists the app launchers and the similar row for a shortcut button,
 * and carries out the edits made there. Rows are drawn from copies of the specs; their controls
 * keep a spec's id and pass it to the functions in AppLaunchersStrip, which change a copy of the
 * settings, store it and apply it. Hover flags, the icon popover and its search text live in
 * MenuBarPane, and the hover and search handlers ask the pane to redraw after a change. New
 * launchers take another path: the chooser menu calls addLauncher on the hub.
 */
#include "Trelis/editor/AppLaunchersStrip.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/EditorCards.h"
#include "Trelis/editor/LauncherIconPicker.h"
#include "Trelis/editor/MenuBarPane.h"
#include "Trelis/editor/TrelisItemsStrip.h"
#include "Trelis/extras/AppLauncher.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/Application.h"
#include "platform/Displays.h"
#include "platform/EventSystem.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <algorithm>

namespace trelis {

namespace AppLaunchersStrip {

namespace {

// Changes the spec with this id and applies the settings; a spec gone from the settings is left alone.
template <typename Edit> void editSpec(AppState& appState, const std::string& specID, Edit edit) {
    // The edit is made on a copy of the whole settings, so an unknown id leaves without storing
    // anything. applySettings takes no argument and so has to follow set, or it would run before
    // the change is in place.
    SettingsStore changed = appState.settings.get();
    auto found = std::ranges::find_if(changed.extraItems, [&](const ExtraItemSpec& spec) { return spec.id == specID; });
    if (found == changed.extraItems.end()) return;
    edit(*found);
    appState.settings.set(std::move(changed));
    appState.applySettings();
}

} // namespace

// Returns copies in the order of the settings, so a caller can go on using the list after an edit
// has replaced the settings it was read from.
std::vector<ExtraItemSpec> launchers(const AppState& appState) {
    std::vector<ExtraItemSpec> found;
    for (const auto& spec : appState.settings->extraItems)
        if (spec.kind == ExtraKind::appLauncher) found.push_back(spec);
    return found;
}

// Passing no symbol clears the chosen one, and launcherGlyph then falls back to the application's
// icon or the dashed outline.
void setSymbol(AppState& appState, const std::string& specID, std::optional<std::string> symbol) {
    editSpec(appState, specID, [&](ExtraItemSpec& spec) { spec.symbol = std::move(symbol); });
}

void setShowRule(AppState& appState, const std::string& specID, ExtraShowRule rule) {
    editSpec(appState, specID, [&](ExtraItemSpec& spec) { spec.showRule = rule; });
}

void removeSpec(AppState& appState, const std::string& specID) {
    // Does not use editSpec, which can alter an entry but not take it out of the list. An id that
    // matches nothing erases nothing, yet the settings are still stored and applied.
    SettingsStore changed = appState.settings.get();
    std::erase_if(changed.extraItems, [&](const ExtraItemSpec& spec) { return spec.id == specID; });
    appState.settings.set(std::move(changed));
    appState.applySettings();
}

Menu appChooserMenu(AppState& appState) {
    // An application whose icons already stand in the bar needs no launcher.
    std::set<std::string> excluded = appState.menuBarAppBundles();
    // Applications that already have a launcher are excluded too, which keeps the menu from
    // offering a second one. A launcher without a bundle id has nothing to exclude.
    for (const auto& spec : launchers(appState))
        if (spec.bundleID) excluded.insert(*spec.bundleID);
    std::set<std::string> known;
    // Only the bundle ids are passed on; the counts play no part in the chooser.
    for (const auto& [bundle, count] : appState.bundleCounts.get()) known.insert(bundle);
    std::weak_ptr<AppState> weak = appState.weak_from_this();
    return AppLauncher::appChooserMenu(
        known, excluded,
        [weak](const AppLauncher::PickableApp& app) {
            // The menu holds the hub weakly, so a choice made after the hub is gone does nothing.
            if (auto self = weak.lock()) self->addLauncher(app.bundleID, app.name, std::nullopt);
        },
        appState.environment().desktop);
}

void showAppChooser(AppState& appState) {
    Menu menu = appChooserMenu(appState);
    appState.log("extras: app picker (" + std::to_string(menu.items.size()) + " items)");
    const auto& desktop = appState.environment().desktop;
    // With no event source or no known pointer location the point falls back to the origin. Either
    // way it goes through screenPoint when displays are available, so the conversion has to come
    // after the fallback.
    Point at = desktop.events ? desktop.events->currentPointerLocation().value_or(Point{}) : Point{};
    if (desktop.displays) at = desktop.displays->screenPoint(at);
    Application* application = appState.environment().application;
    // Tested only after the log line, so the size of the menu is logged even when there is no
    // application to pop it up.
    if (!application) return;
    // Popped up on the next turn, after the click that asked for it has been handled.
    spawn(RunLoop::main(), [application, menu = std::move(menu), at]() mutable -> Task<void> {
        co_await application->popUpMenu(std::move(menu), at);
    }).detach();
}

} // namespace AppLaunchersStrip

namespace {

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour tertiary() { return ViewColour::of(ViewColour::Role::tertiaryLabel); }
ViewColour accent() { return ViewColour::of(ViewColour::Role::accent); }

View removeRowButton(std::function<void()> action, const std::string& label) {
    return Views::button(Views::symbol("xmark.circle.fill").foreground(secondary()), std::move(action), ButtonStyle::plain)
        .accessibilityLabel(label);
}

View rowDivider() {
    // The height is fixed and the maximum width unbounded, so the line can stretch across the box.
    // The 0.5 ends up as the label colour at opacity 0.05, because quaternary multiplies by 0.1.
    return Views::rectangle(EditorCards::quaternary(0.5))
        .frame(FrameSpec{.height = 1, .maxWidth = std::numeric_limits<double>::infinity()});
}

// The icon button of a launcher or Shortcuts button row; a click opens the icon picker below it.
View iconButton(AppState& hub, const ExtraItemSpec& spec, View glyph, bool offersAppIcon) {
    auto& pane = MenuBarPane::of(hub);
    // One key names both the hover entry in the pane's tiles and the popover. The anchor below is
    // given to showPopover and is also set as the button's accessibility identifier at the end of
    // the chain, so both uses must keep the same string.
    const std::string key = "icon." + spec.id;
    const std::string anchor = "trelis.rowIcon." + spec.id;
    const bool hovered = pane.tiles[ItemID(key)].hovered;
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    const std::string specID = spec.id;
    View label = Views::hStack({glyph.frame(26, 26).background(
                                    Views::roundedRectangle(7, secondary().withOpacity(hovered ? 0.2 : 0.1))),
                                Views::symbol("chevron.down").font(Font::of(8, FontWeight::semibold)).foreground(secondary())},
                               VerticalAlignment::center, 3);
    return Views::button(label,
                         [weak, key, anchor, specID, offersAppIcon] {
                             auto self = weak.lock();
                             if (!self) return;
                             auto& pane = MenuBarPane::of(*self);
                             // Cleared before the popover is shown, so text searched for in one
                             // row's picker does not filter the next one opened.
                             pane.iconQuery.clear();
                             AppState* hub = self.get();
                             pane.showPopover(key, anchor, ViewEdge::bottom, [hub, specID, offersAppIcon] {
                                 auto& pane = MenuBarPane::of(*hub);
                                 const auto& extras = hub->settings->extraItems;
                                 // The spec is looked up whenever the content is built rather than
                                 // captured at the click, so the picker gets the current symbol. A
                                 // spec removed in the meantime gives an empty view.
                                 auto spec = std::ranges::find_if(
                                     extras, [&](const ExtraItemSpec& each) { return each.id == specID; });
                                 if (spec == extras.end()) return View();
                                 return LauncherIconPicker{hub,
                                                           *spec,
                                                           offersAppIcon,
                                                           [hub, specID](std::optional<std::string> symbol) {
                                                               AppLaunchersStrip::setSymbol(*hub, specID,
                                                                                            std::move(symbol));
                                                           },
                                                           pane.iconQuery,
                                                           [hub](const std::string& text) {
                                                               auto& pane = MenuBarPane::of(*hub);
                                                               // A report of the text already held stops here and
                                                               // costs no redraw.
                                                               if (pane.iconQuery == text) return;
                                                               pane.iconQuery = text;
                                                               pane.redraw();
                                                           }}
                                     .body();
                             });
                         },
                         ButtonStyle::plain)
        .onHover([weak, key](bool inside) {
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            // Uses find rather than of, and gives up when the hub or its pane is gone. A repeated
            // report of the same hover state also ends here, so the pane is redrawn only when the
            // highlight really changes.
            if (!pane || pane->tiles[ItemID(key)].hovered == inside) return;
            pane->tiles[ItemID(key)].hovered = inside;
            pane->redraw();
        })
        .help("Change icon")
        .accessibilityLabel("Change icon")
        .accessibilityIdentifier(anchor);
}

View appLauncherRow(AppState& hub, const ExtraItemSpec& spec) {
    AppState* state = &hub;
    const std::string specID = spec.id;
    // Falls back from the stored name to the bundle id and then to a question mark, so the row and
    // its remove label have some text to show.
    const std::string name = spec.appName ? *spec.appName : spec.bundleID ? *spec.bundleID : "?";
    // A spec with no rule of its own is shown as always. That default is only displayed; a rule is
    // written to the settings when the user chooses one.
    Binding<ExtraShowRule> rule{spec.showRule.value_or(ExtraShowRule::always), [state, specID](ExtraShowRule chosen) {
                                    AppLaunchersStrip::setShowRule(*state, specID, chosen);
                                }};
    const std::vector<std::pair<ExtraShowRule, std::string>> options{{ExtraShowRule::always, "Always shows"},
                                                                      {ExtraShowRule::whenActive,
                                                                       "Only while app is running"}};
    // Both controls share one binding and one list of options, so it makes no difference to the
    // edit which of them the width allows: the segments are tried first, then the menu.
    View ruleControl = Views::firstThatFits(
        {TrelisSegments<ExtraShowRule>{rule, options, true, reducesMotion(hub)}.body(),
         TrelisMenuPicker<ExtraShowRule>{rule, options, true, false, name + " shows"}.body()},
        true, false);
    return Views::hStack({iconButton(hub, spec, launcherGlyph(hub, spec, 18), true),
                          Views::text(name).font(SettingsFonts::callout).lineLimit(1).truncation(Truncation::tail),
                          Views::spacer(10), ruleControl,
                          removeRowButton([state, specID] { AppLaunchersStrip::removeSpec(*state, specID); },
                                          "Remove " + name)},
                         VerticalAlignment::center, 8)
        .padding(EdgeInsets{4, 0, 4, 0});
}

View addLauncherRow(AppState& hub) {
    auto& pane = MenuBarPane::of(hub);
    const ItemID key("trelis.addLauncher");
    const bool hovered = pane.tiles[key].hovered;
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    View plus = Views::symbol("plus")
                    .font(Font::of(12, FontWeight::medium))
                    .foreground(accent())
                    .frame(26, 26)
                    .background(Views::roundedRectangle(7, accent().withOpacity(hovered ? 0.14 : 0)))
                    .overlay(Views::strokeBorder(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 1, .dash = {3.5, 3}},
                                                 hovered ? accent().withOpacity(0.6) : secondary().withOpacity(0.35), 7));
    View label = Views::hStack({plus, Views::text("Add a new app launcher").font(SettingsFonts::callout).foreground(accent()),
                                Views::symbol("chevron.down").font(Font::of(8, FontWeight::semibold)).foreground(accent().withOpacity(0.75)),
                                Views::spacer()},
                               VerticalAlignment::center, 10)
                     .padding(EdgeInsets{4, 0, 4, 0});
    // The chooser is built at the click and not with the row, so it leaves out applications that
    // gained a launcher since the row was drawn.
    return Views::button(label,
                         [weak] {
                             if (auto self = weak.lock()) AppLaunchersStrip::showAppChooser(*self);
                         },
                         ButtonStyle::plain)
        .onHover([weak, key](bool inside) {
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            if (!pane || pane->tiles[key].hovered == inside) return;
            pane->tiles[key].hovered = inside;
            pane->redraw();
        })
        .accessibilityLabel("Add a new app launcher");
}

View learnMore() {
    return Views::link("Learn more", appLaunchersFAQLink(), [](const std::string& url) { URLOpener::open(url); });
}

} // namespace

// Symbols are set at 0.8 of the asked size, while an application icon is asked for at the full
// size. For the 18 used in the launcher rows that gives a 14.4 font, the same figure
// shortcutButtonRow sets for its own glyph.
View launcherGlyph(AppState& appState, const ExtraItemSpec& spec, double size) {
    if (spec.symbol) return Views::symbol(*spec.symbol).font(Font{0.8 * size});
    if (auto icon = AppLauncher::appIcon(spec, size, appState.environment().desktop))
        return iconGlyph(appState, *icon, size);
    return Views::symbol("app.dashed").font(Font{0.8 * size}).foreground(secondary());
}

// Shares the icon button and removal with the launcher rows but has no control for when it shows.
// The false given to iconButton tells the picker not to offer an application icon.
View shortcutButtonRow(AppState& appState, const ExtraItemSpec& spec) {
    AppState* state = &appState;
    const std::string specID = spec.id;
    const std::string name = spec.shortcutName.value_or("Shortcut");
    View glyph = Views::symbol(ExtraGlyphs::symbolName(spec, appState.environment().desktop)).font(Font{14.4});
    return Views::hStack({iconButton(appState, spec, glyph, false),
                          Views::text(name).font(SettingsFonts::callout).lineLimit(1).truncation(Truncation::tail),
                          Views::text("Runs the shortcut.").font(SettingsFonts::caption).foreground(tertiary()).lineLimit(1),
                          Views::spacer(10),
                          removeRowButton([state, specID] { AppLaunchersStrip::removeSpec(*state, specID); },
                                          "Remove " + name)},
                         VerticalAlignment::center, 8)
        .padding(EdgeInsets{4, 0, 4, 0});
}

View appLaunchersStrip(AppState& appState) {
    std::vector<View> box;
    const auto launchers = AppLaunchersStrip::launchers(appState);
    // Dividers go between rows, and one more follows the last launcher to set off the add row. Two
    // launchers give row, divider, row, divider, add row; with none, the add row stands first
    // without a divider.
    for (std::size_t i = 0; i < launchers.size(); ++i) {
        if (i > 0) box.push_back(rowDivider());
        // The spec's id becomes the row's id, so a row is identified by its launcher and not by
        // its position, which shifts when an earlier one is removed.
        box.push_back(appLauncherRow(appState, launchers[i]).id(launchers[i].id));
    }
    if (!launchers.empty()) box.push_back(rowDivider());
    box.push_back(addLauncherRow(appState));
    const char* footer = "Incompatible app not showing up in the menu bar? Add an app launcher.";
    // The footer is offered on one line first, and with the link below the text when that is too
    // wide.
    box.push_back(
        Views::firstThatFits({Views::hStack({Views::text(footer).foreground(tertiary()), learnMore(), Views::spacer()},
                                            VerticalAlignment::center, 6),
                              Views::vStack({Views::text(footer).foreground(tertiary()), learnMore()},
                                            HorizontalAlignment::leading, 3)},
                             true, false)
            .font(SettingsFonts::caption)
            .padding(EdgeInsets{9, 0, 0, 0}));
    return Views::vStack({EditorCards::cardHeader("app.dashed", "App launchers", "Add any app to your menu bar", View()),
                          Views::vStack(std::move(box), HorizontalAlignment::leading, 0)
                              .padding(14)
                              .background(Views::roundedRectangle(12, EditorCards::quaternary(0.35)))},
                         HorizontalAlignment::leading, 8);
}

} // namespace trelis
