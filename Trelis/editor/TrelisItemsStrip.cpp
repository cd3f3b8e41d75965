/*
 * Builds the card that switches the program's own menu bar extras on and off, and the shared row
 * and icon drawing it uses. Drawing walks a fixed table of rows, reads the settings for each, and
 * then adds the user's shortcut buttons and the note on system extras. Controls reach the settings
 * through small bindings that hold a value read at drawing time and a setter that looks the extra
 * up again when used. Edits are made on a copy of the settings, which is stored before it is
 * applied. The shortcut menu is the one asynchronous part: it lists the library in a task and
 * redraws the pane when the names differ.
 */
#include "Trelis/editor/TrelisItemsStrip.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/AppLaunchersStrip.h"
#include "Trelis/editor/EditorCards.h"
#include "Trelis/editor/MenuBarPane.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/extras/ShortcutsTool.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsWindowController.h"

#include "platform/Images.h"
#include "platform/text/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace TrelisItemsStrip {

namespace {

// The pointer leads into the settings' own list, so it holds only until that list changes or
// moves. With several extras of one kind the earliest in the list wins; with none the result is
// null.
ExtraItemSpec* firstOfKind(SettingsStore& settings, ExtraKind kind) {
    auto found = std::ranges::find_if(settings.extraItems, [&](const ExtraItemSpec& spec) { return spec.kind == kind; });
    return found == settings.extraItems.end() ? nullptr : &*found;
}

// The cast only lets both overloads share one search: the other overload writes nothing, and the
// result goes back out as a pointer to const.
const ExtraItemSpec* firstOfKind(const SettingsStore& settings, ExtraKind kind) {
    return firstOfKind(const_cast<SettingsStore&>(settings), kind);
}

// Changes the first extra of the kind and applies the settings; with none of the kind, nothing.
template <typename Edit> void editFirstOfKind(AppState& appState, ExtraKind kind, Edit edit) {
    SettingsStore changed = appState.settings.get();
    // The pointer leads into the local copy, so the edit has to be finished before that copy is
    // moved into the settings.
    ExtraItemSpec* spec = firstOfKind(changed, kind);
    if (!spec) return;
    edit(*spec);
    appState.settings.set(std::move(changed));
    appState.applySettings();
}

} // namespace

bool hasExtra(const SettingsStore& settings, ExtraKind kind) { return firstOfKind(settings, kind) != nullptr; }

// The lookup before adding keeps a repeated "on" from creating a second extra of the kind. The
// settings are applied in either direction, even when the extra was there already.
void toggleExtra(AppState& appState, ExtraKind kind, bool on) {
    if (on) {
        if (!hasExtra(appState.settings.get(), kind)) {
            ExtraItemSpec spec;
            spec.id = AppState::newIdentifier();
            spec.kind = kind;
            appState.addExtra(spec, std::nullopt);
        }
    } else {
        appState.removeExtras(kind);
    }
    appState.applySettings();
}

// The value is read now, but the setter keeps the hub and the kind rather than the found extra,
// since that pointer could be stale by the time the person picks a style. The hub must outlive the
// binding.
Binding<ExtraStyle> styleBinding(AppState& appState, ExtraKind kind) {
    const ExtraItemSpec* spec = firstOfKind(appState.settings.get(), kind);
    AppState* hub = &appState;
    return {spec ? spec->effectiveStyle() : ExtraStyle::staticGlyph,
            [hub, kind](ExtraStyle style) { editFirstOfKind(*hub, kind, [&](ExtraItemSpec& s) { s.style = style; }); }};
}

Binding<ExtraShowRule> showRuleBinding(AppState& appState, ExtraKind kind) {
    const ExtraItemSpec* spec = firstOfKind(appState.settings.get(), kind);
    // An extra with no stored rule shows its kind's default. Picking an entry stores that rule
    // outright, even when it equals the default, so the extra no longer follows the fallback.
    const ExtraShowRule fallback = showsWhileActiveByDefault(kind) ? ExtraShowRule::whenActive : ExtraShowRule::always;
    AppState* hub = &appState;
    return {spec && spec->showRule ? *spec->showRule : fallback, [hub, kind](ExtraShowRule rule) {
                editFirstOfKind(*hub, kind, [&](ExtraItemSpec& s) { s.showRule = rule; });
            }};
}

Binding<ExtraShowRule> onlyWhileActiveBinding(AppState& appState, ExtraKind kind) {
    // The extras manager hides a Focus or Time Machine extra while idle when either field asks for
    // it, so the row reads both; "Always shows" clears both, or the row would claim a rule the bar
    // does not follow.
    const ExtraItemSpec* spec = firstOfKind(appState.settings.get(), kind);
    const bool conditional = spec && spec->isConditionalTimeMachineOrFocus();
    AppState* hub = &appState;
    return {conditional ? ExtraShowRule::whenActive : ExtraShowRule::always, [hub, kind](ExtraShowRule rule) {
                editFirstOfKind(*hub, kind, [&](ExtraItemSpec& s) {
                    // Setting one field is enough here, because either one makes the extra
                    // conditional; the show rule is left as it was. Going back must undo both.
                    if (rule == ExtraShowRule::whenActive) {
                        s.onlyWhileActive = true;
                    } else {
                        s.onlyWhileActive.reset();
                        s.showRule.reset();
                    }
                });
            }};
}

// Unlike toggleExtra, this looks for no existing extra first, because a user may have several
// shortcut buttons. The new identifier is what tells them apart, also as rows in the card.
void addShortcutButton(AppState& appState, const std::string& name) {
    ExtraItemSpec spec;
    spec.id = AppState::newIdentifier();
    spec.kind = ExtraKind::shortcut;
    spec.shortcutName = name;
    spec.symbol = "bolt.fill";
    appState.addExtra(spec, std::nullopt);
    appState.applySettings();
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// Live Activities, Siri, Time Machine and single shortcut buttons are absent, so switching those
// on does not bring up the note's sentence.
const std::vector<std::pair<ExtraKind, std::string>>& noteExtraTitles() {
    static const std::vector<std::pair<ExtraKind, std::string>> titles{
        {ExtraKind::mediaControls, "Media controls"}, {ExtraKind::cameraMicIndicator, "Camera & mic indicator"},
        {ExtraKind::quickNote, "Quick Note"},         {ExtraKind::timer, "Timer"},
        {ExtraKind::focus, "Focus"},                  {ExtraKind::airdrop, "AirDrop"},
        {ExtraKind::userSwitching, "Fast user switching"}, {ExtraKind::shortcutsMenu, "Shortcuts"}};
    return titles;
}

// Titles come in the table's order, not in the order the extras were added. With Focus added
// before Timer, an English locale still gives "Timer and Focus", and two titles select " are on.";
// a single one selects " is on."
std::optional<std::string> systemExtrasSentence(const SettingsStore& settings) {
    std::vector<std::string> on;
    for (const auto& [kind, title] : noteExtraTitles())
        if (hasExtra(settings, kind)) on.push_back(title);
    if (on.empty()) return std::nullopt;
    // The locale's list form: "A", "A and B", "A, B, and C".
    const std::string joined = TextFormat::list(on, TextFormat::currentLocale());
    return "Apple's Now Playing, camera controls, AirDrop, Focus and Timer stay hidden while Ambrel's " + joined +
           (on.size() == 1 ? " is on." : " are on.");
}

} // namespace TrelisItemsStrip

namespace {

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour tertiary() { return ViewColour::of(ViewColour::Role::tertiaryLabel); }

// One fixed row of the card. An empty symbol or caption means extraRow supplies it when drawing,
// so a new row with either left empty needs its own branch there.
struct ExtraRowSpec {
    const char* title;
    ExtraKind kind;
    const char* symbol;
    const char* caption;
    // Chooses which binding feeds the row's show picker: showRule works on that single field,
    // onlyWhileActive on the pair of fields that Focus and Time Machine use. With none, the row
    // has no such picker.
    enum class Rule { none, showRule, onlyWhileActive } rule = Rule::none;
    // The picker's wording for the active-only choice; it has no effect while the rule is none.
    const char* whileActive = "While playing";
    // Adds the Static or Animated picker to the row; of the rows below only Media controls asks
    // for it.
    bool style = false;
};

// Rows are drawn in this order. The title also serves as the row's view identifier, so two rows
// must not share one.
const ExtraRowSpec extraRowSpecs[] = {
    {"Media controls", ExtraKind::mediaControls, "playpause.fill",
     "Play, pause and switch tracks without leaving the bar.", ExtraRowSpec::Rule::showRule, "While playing", true},
    {"Camera & mic indicator", ExtraKind::cameraMicIndicator, "video.fill", ""},
    {"Live Activities", ExtraKind::liveActivity, "platter.filled.top.iphone",
     "See when a Live Activity is running and bring it back in a click."},
    {"Siri", ExtraKind::siri, "siri", "Siri, as an icon you can move. Replaces Apple's while it's on."},
    {"Quick Note", ExtraKind::quickNote, "note.text", "Start a Quick Note in a click."},
    {"Timer", ExtraKind::timer, "timer", "A countdown that stays in view and rings when it ends.",
     ExtraRowSpec::Rule::showRule, "While a timer runs"},
    {"Focus", ExtraKind::focus, "", "See which Focus is on and switch it in a click.",
     ExtraRowSpec::Rule::onlyWhileActive, "While a Focus is on"},
    {"Time Machine", ExtraKind::timeMachine, "",
     "Your last backup at a glance, back up now. Replaces Apple's while it's on.",
     ExtraRowSpec::Rule::onlyWhileActive, "While backing up"},
    {"AirDrop", ExtraKind::airdrop, "", "AirDrop one click away."},
    {"Fast user switching", ExtraKind::userSwitching, "person.crop.circle",
     "Switch user or lock the screen in a click."},
    {"Shortcuts", ExtraKind::shortcutsMenu, "square.2.layers.3d.top.filled", "Your whole Shortcuts library in one menu."},
};

// Settles the glyph and caption first, then gathers the trailing controls from left to right: show
// picker, style picker, switch. The pickers appear only while the extra is on, since their setters
// change nothing when no extra of the kind exists.
View extraRow(AppState& hub, const ExtraRowSpec& row) {
    const auto& desktop = hub.environment().desktop;
    const SettingsStore& settings = hub.settings.get();
    std::string symbol = row.symbol;
    std::optional<Image> image;
    if (row.kind == ExtraKind::focus || row.kind == ExtraKind::timeMachine) {
        // A blank extra of the kind is enough to ask for the symbol, so the row has a glyph even
        // while the extra is off, and the user's stored extra plays no part in it.
        ExtraItemSpec spec;
        spec.kind = row.kind;
        symbol = ExtraGlyphs::symbolName(spec, desktop);
    }
    // itemRowShell prefers an image to a symbol, so with this picture the row's empty symbol is
    // never drawn.
    if (row.kind == ExtraKind::airdrop) image = ExtraGlyphs::airDropGlyph();
    std::string caption = row.caption;
    // The caption depends on a permission that can change while the program runs, so it is chosen
    // at each drawing instead of standing in the table.
    if (row.kind == ExtraKind::cameraMicIndicator)
        caption = hub.screenRecordingGranted.get()
                      ? "Know when your camera, mic or SharePlay is on."
                      : "Know when your camera, mic or SharePlay is on. Without Screen Recording the hidden icons flash "
                        "by for an instant when you click it.";
    const bool isOn = TrelisItemsStrip::hasExtra(settings, row.kind);
    std::vector<View> trailing;
    if (isOn && row.rule != ExtraRowSpec::Rule::none) {
        auto binding = row.rule == ExtraRowSpec::Rule::showRule ? TrelisItemsStrip::showRuleBinding(hub, row.kind)
                                                                : TrelisItemsStrip::onlyWhileActiveBinding(hub, row.kind);
        trailing.push_back(TrelisMenuPicker<ExtraShowRule>{
            binding, {{ExtraShowRule::whenActive, row.whileActive}, {ExtraShowRule::always, "Always shows"}}, true, false,
            std::string(row.title) + " shows"}
                               .body());
    }
    if (isOn && row.style)
        trailing.push_back(TrelisMenuPicker<ExtraStyle>{TrelisItemsStrip::styleBinding(hub, row.kind),
                                                        {{ExtraStyle::staticGlyph, "Static"}, {ExtraStyle::animated, "Animated"}},
                                                        true, false, std::string(row.title) + " style"}
                               .body());
    AppState* state = &hub;
    const ExtraKind kind = row.kind;
    // The switch is added last and unconditionally, so it keeps its place at the row's end while
    // the pickers come and go before it.
    trailing.push_back(
        SettingSwitch{{isOn, [state, kind](bool on) { TrelisItemsStrip::toggleExtra(*state, kind, on); }}, row.title}.body());
    return itemRowShell(hub, symbol, image, row.title, Views::text(caption),
                        Views::hStack(std::move(trailing), VerticalAlignment::center, 8))
        .id(row.title);
}

// The menu is filled from the names the pane already holds, so it opens at once with the previous
// listing, or with a single line that does nothing while there are no names. The task below
// refreshes those names.
View shortcutButtonMenu(AppState& hub) {
    auto& pane = MenuBarPane::of(hub);
    std::vector<MenuChoice> choices;
    if (pane.shortcutNames.empty()) choices.push_back({"No shortcuts in your library", {}});
    // The menu actions and the task can run after the hub is gone; a weak pointer lets them notice
    // that and neither keeps the hub alive.
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    for (const auto& name : pane.shortcutNames)
        choices.push_back({name, [weak, name] {
                               if (auto self = weak.lock()) TrelisItemsStrip::addShortcutButton(*self, name);
                           }});
    return Views::pullDown(EditorCards::addTrigger("Shortcut button", false), std::move(choices),
                           PullDownStyle::borderless)
        .fixedSize()
        .accessibilityLabel("Shortcut button")
        // Each time the menu comes on screen the library is listed again; a listing that ends
        // after the pane went is dropped.
        .task([weak]() -> Task<void> {
            std::vector<std::string> list{"list"};
            auto listed = co_await ShortcutsTool::run(std::move(list));
            // Locked only after the wait, so a slow listing does not hold the hub in memory. The
            // pane is looked up again for the same reason, not carried across the wait.
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            // An unchanged listing ends here without a redraw. Otherwise a redraw that brought the
            // menu up anew would list again and redraw again without end.
            if (!pane || pane->shortcutNames == listed.lines) co_return;
            // The names have to be in place before the redraw, because the rebuilt menu reads them
            // from the pane.
            pane->shortcutNames = std::move(listed.lines);
            pane->redraw();
        });
}

// The note takes one of two forms: the sentence while one of the listed replacement extras is on,
// otherwise the picker. The sentence leaves the stored choice alone, so the picker returns with it
// once the last of those extras is off.
View systemExtrasNote(AppState& hub) {
    const SettingsStore& settings = hub.settings.get();
    if (auto sentence = TrelisItemsStrip::systemExtrasSentence(settings))
        return Views::text(*sentence)
            .font(SettingsFonts::caption)
            .foreground(tertiary())
            .fixedSize(false, true)
            .accessibilityIdentifier("systemExtras");
    AppState* state = &hub;
    Binding<bool> hidden{settings.hideSystemExtras, [state](bool hide) {
                             // Copies the settings at the moment of the choice, not those read for
                             // drawing, so changes made in between are not undone.
                             SettingsStore changed = state->settings.get();
                             changed.hideSystemExtras = hide;
                             state->settings.set(std::move(changed));
                             state->applySettings();
                         }};
    return SettingRow{Views::text("Now Playing, camera controls, AirDrop, Focus, Timer"),
                      "macOS hides these whenever any icons are concealed. They can only appear while the whole bar is "
                      "revealed.",
                      TrelisMenuPicker<bool>{hidden, {{true, "Always hidden"}, {false, "Show while revealed"}}, false,
                                             false, "System extras"}
                          .body(),
                      false, std::nullopt}
        .body()
        .padding(14)
        .background(Views::roundedRectangle(12, EditorCards::quaternary(0.35)))
        .accessibilityIdentifier("systemExtras");
}

} // namespace

namespace {

// A picture no drawing of the program or the system covers stands as a faint mark named for it.
View missingPicture(const Image& image, double side) {
    // Each dimension is capped separately: a 30 by 12 picture with a side of 16 gives a 16 by 12
    // mark, so a wide icon does not keep its proportions.
    return Views::roundedRectangle(4, ViewColour::of(ViewColour::Role::secondaryLabel).withOpacity(0.45))
        .frame(std::min(image.size.width, side), std::min(image.size.height, side))
        .accessibilityLabel(image.name);
}

} // namespace

// Tries the cheapest form first: a symbol by name, then an outline, then a picture made at a given
// pixel size. A drawn image with no outline of its own falls through to the picture path, and a
// picture that cannot be had ends as the faint mark.
View iconGlyph(AppState& appState, const Image& image, double side) {
    if (image.kind == Image::Kind::symbol) return Views::symbol(image.name).frame(side, side);
    // The program's own glyphs no extra hands over as a picture are outlines, sharp at any size, in
    // the foreground's colour.
    if (image.kind == Image::Kind::drawn)
        if (auto drawing = ExtraGlyphs::drawnGlyph(image.name))
            return Views::fillPath(std::move(*drawing)).frame(side, side).accessibilityLabel(image.name);
    // Drawn at twice the points, for the sharper displays.
    const int pixels = static_cast<int>(std::ceil(side * 2));
    // The pixel size is rounded up so the picture is never smaller than the space it fills: a side
    // of 17.3 doubles to 34.6 and asks for 35.
    auto picture = MenuBarPane::of(appState).iconPictures.get(appState.environment().desktop, image, pixels);
    // The mark itself stays within 16 points, and the outer frame still takes the full side, so
    // the layout does not shift when a picture is missing.
    if (!picture) return missingPicture(image, 16).frame(side, side);
    ImageOptions options;
    options.isTemplate = image.isTemplate;
    options.resizable = true;
    // Goes with the doubling above: 36 pixels at scale 2 make the 18 points asked for. Changing
    // one without the other would give the picture the wrong natural size.
    options.scale = 2;
    return Views::image(std::move(picture), options).frame(side, side).accessibilityLabel(image.name);
}

View itemRowShell(AppState& appState, const std::string& symbol, const std::optional<Image>& image,
                  const std::string& title, View detail, View trailing) {
    // The longer edge sets the side, up to 18 points: a 24 by 12 image is drawn in 18, while a 10
    // by 14 one stays at 14 and is not blown up.
    View glyph = image ? iconGlyph(appState, *image, std::min(18.0, std::max(image->size.width, image->size.height)))
                       : Views::symbol(symbol);
    // The glyph's column is 18 points wide whatever the glyph's own size, so the titles of stacked
    // rows line up.
    return Views::hStack({glyph.foreground(secondary()).frame(FrameSpec{.width = 18}),
                          Views::vStack({Views::text(title).font(SettingsFonts::callout).lineLimit(1).fixedSize(false, true),
                                         detail.font(SettingsFonts::caption).foreground(tertiary()).fixedSize(false, true)},
                                        HorizontalAlignment::leading, 1),
                          Views::spacer(), trailing},
                         VerticalAlignment::center, 8)
        .padding(EdgeInsets{2, 0, 2, 0});
}

View trelisItemsStrip(AppState& appState) {
    const SettingsStore& settings = appState.settings.get();
    // All three conditions must hold for the Live Activities row to be left out. A single hidden
    // activity, or the missing permission, brings the row back. The test does not ask whether the
    // extra itself is on.
    const bool liveRowHidden =
        appState.screenRecordingGranted.get() && settings.showLiveActivities && settings.hiddenLiveActivities.empty();
    std::vector<View> rows;
    for (const auto& row : extraRowSpecs) {
        if (row.kind == ExtraKind::liveActivity && liveRowHidden) continue;
        rows.push_back(extraRow(appState, row));
    }
    // Shortcut buttons follow the fixed rows in the order they are stored. They are identified by
    // the extra's own identifier, because they share one kind and could share a name.
    for (const auto& spec : settings.extraItems)
        if (spec.kind == ExtraKind::shortcut) rows.push_back(shortcutButtonRow(appState, spec).id(spec.id));
    return Views::vStack({EditorCards::cardHeader("sparkles", "Ambrel items", "System features as icons you can hide and move",
                                                  shortcutButtonMenu(appState)),
                          Views::vStack(std::move(rows), HorizontalAlignment::leading, 12)
                              .padding(14)
                              .background(Views::roundedRectangle(12, EditorCards::quaternary(0.35))),
                          // The settings search leads here under "System extras".
                          settingAnchor(systemExtrasNote(appState), "systemExtras",
                                        SettingsWindowController::shared().highlightedRow())},
                         HorizontalAlignment::leading, 8);
}

} // namespace trelis
