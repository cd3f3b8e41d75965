/*
 * Builds the card and the tile popover from the current settings each time they are drawn. Their
 * controls keep a copy of a `ShowWhenRule` and write through it, so no view holds a rule's state.
 * Both ask for the availability first: unless the rule applies, the controls are disabled, the
 * rule is drawn as off and `ShowWhenUnavailable` adds the reason. The card's rows also wait for
 * the end of an item's grace period, since availability can change then without any setting being
 * touched.
 */
#include "Trelis/settings/ShowWhenEditors.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/EditorCards.h"
#include "Trelis/editor/MenuBarTab.h"
#include "Trelis/editor/TrelisItemsStrip.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace trelis {

namespace {

ViewColour accent() { return ViewColour::of(ViewColour::Role::accent); }
ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour tertiary() { return ViewColour::of(ViewColour::Role::tertiaryLabel); }

// The plain button style leaves the accent-coloured text as the sole sign that this can be
// clicked, so it reads as a link within a sentence.
View accentLink(std::string title, std::function<void()> action) {
    return Views::button(Views::text(title).foreground(accent()), std::move(action), ButtonStyle::plain);
}

} // namespace

View ShowWhenUnavailable::body() const {
    RunLoop::assertMainThread();
    const auto name = title(subject);
    switch (availability) {
    // A rule that applies needs no explanation, so callers may ask for this view in that state and
    // get an empty one.
    case ShowRuleAvailability::applies: return View();
    case ShowRuleAvailability::notInMenuBar:
        // The item is switched off outside this program, so the link can just open the right
        // settings pane; there is no handler to call here.
        return Views::vStack({Views::text(name + " is off in System Settings › Menu Bar."),
                              accentLink("Open Menu Bar Settings",
                                         [] { URLOpener::open("x-apple.systempreferences:com.apple.ControlCenter-Settings.extension"); })},
                             HorizontalAlignment::leading, 2);
    case ShowRuleAvailability::inVisible: {
        std::vector<View> parts{Views::text(name + " is in Visible, so it's always on the bar.")};
        // Without a handler the explanation stands alone, because a link over an empty function
        // would throw when clicked.
        if (moveToHidden) parts.push_back(accentLink("Move to Hidden", moveToHidden));
        return Views::vStack(std::move(parts), HorizontalAlignment::leading, 2);
    }
    }
    return View();
}

// The hub is kept by reference and must outlive the card. `redraw` may be empty; it is tested
// before it is called.
ShowWhenCard::ShowWhenCard(AppState& appState, std::function<void()> redraw) : appState(appState), redraw(std::move(redraw)) {}

// Asks the settings at each call, so a Focus or Time Machine row comes and goes with its extra.
// The rows keep the order of `allShowWhenSubjects`.
std::vector<ShowWhenSubject> ShowWhenCard::subjects() const {
    std::vector<ShowWhenSubject> listed;
    for (auto subject : allShowWhenSubjects)
        if (isAvailable(subject, appState.settings->extraItems)) listed.push_back(subject);
    return listed;
}

View ShowWhenCard::row(ShowWhenSubject subject) {
    const ShowWhenRule rule{subject, &appState};
    const auto availability = rule.availability();
    const bool applies = availability == ShowRuleAvailability::applies;
    const auto name = title(subject);
    (void)graceOver[subject];  // read at every drawing: a bump draws the row again

    View conditionControl;
    const auto offered = conditions(subject);
    // Battery and Wi-Fi get a picker. Focus and Time Machine offer a single condition, so a picker
    // would have nothing to choose and the title is shown as plain text.
    if (offered.size() >= 2) {
        std::vector<std::pair<ShowWhenCondition, std::string>> options;
        for (const auto& condition : offered) options.emplace_back(condition, condition.title());
        conditionControl = TrelisMenuPicker<ShowWhenCondition>{
            {rule.condition(), [rule](ShowWhenCondition chosen) { rule.set(std::nullopt, chosen); }},
            std::move(options), true, true, name + " condition"}
                               .body();
    } else {
        conditionControl = Views::text(offered.front().title()).font(SettingsFonts::caption).foreground(secondary());
    }
    // A rule stored as on is drawn as off while it cannot apply. The stored value is not changed,
    // so the switch shows on again once the item is back or hidden.
    auto toggle = SettingSwitch{{rule.isOn() && applies, [rule](bool on) { rule.set(on, std::nullopt); }}, name}.body();
    View detail;
    if (!applies) detail = ShowWhenUnavailable{subject, availability, [rule] { rule.moveToHidden(); }}.body();
    auto shell = itemRowShell(appState, symbolName(subject), std::nullopt, name, std::move(detail),
                              Views::hStack({conditionControl.opacity(applies ? 1 : 0.5).disabled(!applies),
                                             toggle.disabled(!applies)},
                                            VerticalAlignment::center, 8));

    // A recently seen item stops counting as on the bar at a moment the row waits for.
    std::optional<WallClock::time_point> deadline;
    if (subject == ShowWhenSubject::battery || subject == ShowWhenSubject::wifi)
        deadline = appState.showWhenGraceEnd(subject == ShowWhenSubject::battery ? batteryItemID() : wifiItemID());
    // The key is the deadline's tick count, so it stays the same across redraws until the deadline
    // itself moves. Rows with no deadline share the key "none".
    const std::string key = deadline ? std::to_string(deadline->time_since_epoch().count()) : "none";
    // The hub is captured weakly, so a row that is still waiting does not keep it alive.
    return shell.task(key, [this, subject, deadline, alive = std::weak_ptr<AppState>(appState.weak_from_this())]() -> Task<void> {
        if (!deadline) co_return;
        // A deadline that has already passed gives a negative rest, such as -2 seconds; it is
        // raised to zero so the row updates without a wait.
        const auto left = std::max(*deadline - WallClock::now(), WallClock::duration::zero());
        // A sleep that reports false did not run its course, so the row is left alone.
        if (!co_await sleepFor(std::chrono::duration_cast<std::chrono::nanoseconds>(left))) co_return;
        // The hub may have gone during the sleep. This must come before the lines below, which use
        // the card's members.
        if (alive.expired()) co_return;
        // Counted up before the redraw is asked for, so the new drawing already reads the changed
        // number.
        ++graceOver[subject];
        if (redraw) redraw();
    });
}

View ShowWhenCard::body() {
    RunLoop::assertMainThread();
    std::vector<View> rows;
    // The subject titles differ from one another, so each row has an id of its own that does not
    // depend on its position when another row appears or goes.
    for (auto subject : subjects()) rows.push_back(row(subject).id(title(subject)));
    return Views::vStack({EditorCards::cardHeader("bolt.fill", "Show when it matters",
                                                  "Hidden icons that come back on their own", View()),
                          Views::vStack(std::move(rows), HorizontalAlignment::leading, 12)
                              .padding(14)
                              .frame({.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading})
                              .background(Views::roundedRectangle(12, EditorCards::quaternary(0.35)))},
                         HorizontalAlignment::leading, 8);
}

// A tile gets a rule under the same test that gives its subject a row in the card. A Focus tile
// gets none if the sole Focus extra shows only while active.
std::optional<ShowWhenRule> tileRule(AppState& appState, const ItemID& item) {
    auto subject = showWhenSubject(item);
    if (!subject || !isAvailable(*subject, appState.settings->extraItems)) return std::nullopt;
    return ShowWhenRule{*subject, &appState};
}

// Shortcuts are stored under the item's roster key, so the lookup must use the same raw value.
// Without a hub the answer is no.
bool TilePopover::hasShortcut() const {
    return appState && appState->settings->itemHotkeys.contains(id.rosterKey().rawValue());
}

View TilePopover::body() const {
    RunLoop::assertMainThread();
    // The popover can be drawn without a hub; the glyph is then left empty and the name still
    // shows.
    std::vector<View> parts{Views::hStack({appState ? tileGlyph(*appState, id, false) : View(),
                                           Views::text(name).font(SettingsFonts::headline).lineLimit(1).truncation(Truncation::tail)},
                                          VerticalAlignment::center, 8)};
    if (rule) {
        const auto availability = rule->availability();
        const bool applies = availability == ShowRuleAvailability::applies;
        // Whenever the rule is off or cannot apply, this is false and the mark goes to "Never".
        const bool on = rule->isOn() && applies;
        auto choice = [](const std::string& title, bool current, std::function<void()> action) {
            // The checkmark is laid out for every choice and merely made transparent when not
            // current, so the titles stay aligned and do not shift when the choice changes.
            return Views::button(Views::hStack({Views::symbol("checkmark").font(Font::of(10, FontWeight::semibold)).foreground(accent()).opacity(current ? 1 : 0),
                                                Views::text(title), Views::spacer(0)},
                                               VerticalAlignment::center, 6)
                                     .padding({3, 0, 3, 0}),
                                 std::move(action), ButtonStyle::plain)
                .accessibilityLabel(title);
        };
        // The closures below can run after this call has returned, so they take a copy of the rule
        // and not a reference into the popover.
        const ShowWhenRule held = *rule;
        std::vector<View> choices{Views::text("Shows up on the bar").font(SettingsFonts::caption).foreground(secondary()).padding({0, 0, 2, 0}),
                                  choice("Never", !on, [held] { held.set(false, std::nullopt); })};
        for (const auto& condition : conditions(rule->subject))
            choices.push_back(choice(condition.title(), on && rule->condition() == condition,
                                     [held, condition] { held.set(true, condition); }));
        parts.push_back(Views::vStack(std::move(choices), HorizontalAlignment::leading, 2).disabled(!applies));
        if (!applies)
            parts.push_back(ShowWhenUnavailable{rule->subject, availability, [held] { held.moveToHidden(); }}.body()
                                .font(SettingsFonts::caption)
                                .foreground(secondary()));
        if (rule->subject == ShowWhenSubject::wifi)
            parts.push_back(Views::text("Waits 5 seconds, so a wake or a roam doesn't flash it.")
                                .font(SettingsFonts::caption)
                                .foreground(tertiary()));
    }
    // Both labels run the same handler; the text alone depends on whether a shortcut exists.
    parts.push_back(accentLink(hasShortcut() ? "Change shortcut…" : "Add a shortcut…", editAlias));
    return Views::vStack(std::move(parts), HorizontalAlignment::leading, 10)
        .padding(12)
        .frame({.width = 240, .alignment = Alignment::leading});
}

} // namespace trelis
