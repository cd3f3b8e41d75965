/*
 * Works out, from a few flags about one menu bar icon, what its card says and which actions it
 * offers. body() draws it: explanation() gives the headline and sentences, replacementTitle() the
 * title of an optional button. Both read the missing list through replacementsOf(), so the
 * sentence that says to turn a replacement on and the button that does it name the same icons.
 * Nothing is cached, so a changed flag shows at the next body().
 */
#include "Trelis/editor/InactiveIconCard.h"

#include "Trelis/settings/SettingsView.h"
#include "platform/URLOpener.h"

namespace trelis {

namespace {

enum class Replacements { none, siri, timeMachine, both };

// Compares whole vectors, so order and length count: {siri, timeMachine} gives both, while
// {timeMachine, siri} or an empty list gives none.
Replacements replacementsOf(const std::vector<ExtraKind>& missing) {
    if (missing == std::vector<ExtraKind>{ExtraKind::siri}) return Replacements::siri;
    if (missing == std::vector<ExtraKind>{ExtraKind::timeMachine}) return Replacements::timeMachine;
    if (missing == std::vector<ExtraKind>{ExtraKind::siri, ExtraKind::timeMachine}) return Replacements::both;
    return Replacements::none;
}

} // namespace

// The first matching case wins, so the order is the rule: a launcher outranks a system pin, a pin
// outranks an immovable icon, and what is left counts as incompatible. An icon with both
// hasLauncher and pinnedBySystem set is told about its launcher.
InactiveIconCard::Explanation InactiveIconCard::explanation() const {
    if (hasLauncher)
        return {"Its launcher is ready", "Turn this icon off in " + name + "'s settings. The launcher takes over from there."};
    if (pinnedBySystem) {
        const std::string pinned = "Pinned by macOS";
        switch (replacementsOf(missingReplacements)) {
        case Replacements::siri:
            return {pinned, "Siri is a locked macOS system icon. Turn on Ambrel's Siri below for an icon you can move."};
        case Replacements::timeMachine:
            return {pinned, "Time Machine is a locked macOS system icon. Turn on Ambrel's Time Machine below for an icon "
                            "you can move."};
        case Replacements::both:
            return {pinned, "Siri and Time Machine are locked macOS system icons. Turn on Ambrel's Siri and Time Machine "
                            "below for separate icons you can move."};
        // No replacement on offer: control leaves the switch for the texts about Control Center,
        // the clock or another pinned icon.
        case Replacements::none: break;
        }
        if (pinnedSystemItem == SystemItem::primaryBentoBox)
            return {pinned, "Control Center always sits next to the clock, so it can't be moved. Drop it in a hidden "
                            "section to hide it."};
        if (pinnedSystemItem == SystemItem::clock)
            return {pinned, "The clock always sits at the right edge, so it can't be moved. Drop it in a hidden section "
                            "to hide it."};
        return {pinned, "Ambrel can hide " + name + ", but macOS keeps it in its own spot, so the editor can't move it."};
    }
    if (immovable)
        return {"Stays where its app put it", name + " ignores the moves Ambrel makes in the bar, so it keeps its own spot. "
                                                     "Hold ⌘ and drag it yourself, or give it a launcher."};
    std::string reason;
    // One reason is picked. A destroyed icon gets the advice about the Applications folder only
    // when outsideApplications is set too; the last branch covers an icon that is neither
    // helper-hosted nor destroyed.
    if (helperHosted) reason = name + " runs its menu bar icon from a helper macOS doesn't count as an app, so it won't show.";
    else if (destroyed && outsideApplications)
        reason = "macOS takes " + name + " off the bar while anything is hidden, because it runs from outside "
                 "Applications. Open it from the Applications folder instead.";
    else if (destroyed)
        reason = "macOS takes " + name + " off the bar while anything is hidden, even though Ambrel leaves it visible.";
    else reason = "macOS kept it in the bar when Ambrel asked to hide it.";
    return {"Incompatible app", reason + " An app launcher fixes that: a Ambrel icon that opens " + name +
                                    " and works like any other menu bar item."};
}

std::optional<std::string> InactiveIconCard::replacementTitle() const {
    switch (replacementsOf(missingReplacements)) {
    case Replacements::siri: return "Use Ambrel's Siri";
    case Replacements::timeMachine: return "Use Ambrel's Time Machine";
    case Replacements::both: return "Use Ambrel's Siri and Time Machine";
    case Replacements::none: break;
    }
    return std::nullopt;
}

View InactiveIconCard::body() const {
    const auto told = explanation();
    std::vector<View> actions;
    // An empty addLauncher would leave a button with nothing to call, so the function itself is
    // tested along with the flag.
    if (!hasLauncher && addLauncher)
        actions.push_back(Views::button("Add a launcher", addLauncher, ButtonStyle::prominent));
    if (auto title = replacementTitle()) actions.push_back(Views::button(*title, useTrelisReplacements, ButtonStyle::prominent));
    if (!pinnedBySystem)
        actions.push_back(Views::link("Learn more", appLaunchersFAQLink(), [](const std::string& url) { URLOpener::open(url); }));
    std::vector<View> rows{Views::text(told.headline).font(SettingsFonts::headline),
                           Views::text(told.sentences).fixedSize(false, true)};
    // The same actions are laid out twice, with the row first and the column as the fallback for
    // titles too wide together. With no actions the block is left out, top padding included.
    if (!actions.empty())
        rows.push_back(Views::firstThatFits({Views::hStack(actions, VerticalAlignment::center, 12),
                                             Views::vStack(actions, HorizontalAlignment::leading, 8)},
                                            true, false)
                           .padding(EdgeInsets{2, 0, 0, 0}));
    // Skipped with a launcher, whose text already says this, and for an immovable icon, whose text
    // offers dragging by hand as well.
    if (!hasLauncher && !immovable)
        rows.push_back(Views::text("Then turn the original off in " + name + "'s settings.")
                           .foreground(ViewColour::of(ViewColour::Role::tertiaryLabel))
                           .fixedSize(false, true));
    return Views::vStack(std::move(rows), HorizontalAlignment::leading, 8)
        .font(SettingsFonts::callout)
        .frame(FrameSpec{.width = 260, .alignment = Alignment::leading})
        .padding(14);
}

} // namespace trelis
