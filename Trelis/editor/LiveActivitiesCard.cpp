/*
 * Builds the Live Activities card from the hub's settings and observed values, and writes changes
 * back. Each switch goes through one helper that copies the settings, edits the copy, stores it
 * and then applies it. The card holds no state of its own: a switch shows what the settings said
 * when the card was drawn. Screen Recording comes before everything else, since without it the
 * main switch is disabled and the list is left out.
 */
#include "Trelis/editor/LiveActivitiesCard.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/EditorCards.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsView.h"
#include "Trelis/settings/SettingsWindowController.h"

#include <algorithm>

namespace trelis {

// A name both running and turned off is listed once, at its running place. With B and A running
// and C and A turned off, the result is B, A, C.
std::vector<std::string> listedLiveActivities(const AppState& appState) {
    std::vector<std::string> names = appState.liveActivityNames.get();
    std::vector<std::string> off(appState.settings->hiddenLiveActivities.begin(),
                                 appState.settings->hiddenLiveActivities.end());
    // Sorted here so that the order does not depend on how the settings hold the names.
    std::ranges::sort(off);
    for (auto& name : off)
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    return names;
}

View liveActivitiesCard(AppState& appState) {
    std::weak_ptr<AppState> weak = appState.weak_from_this();
    const bool granted = appState.screenRecordingGranted.get();
    // Without the permission the switch shows off whatever is stored; the stored setting is not
    // changed, so it counts again once the permission is there.
    const bool enabled = granted && appState.settings->showLiveActivities;

    // Takes any edit of the settings. The hub is held weakly because a switch's handler can
    // outlive it, and the new settings are set first so that they are in place when
    // applySettings() runs.
    auto writeSetting = [weak](auto edit) {
        auto self = weak.lock();
        if (!self) return;
        SettingsStore changed = self->settings.get();
        edit(changed);
        self->settings.set(std::move(changed));
        self->applySettings();
    };

    std::optional<View> detail;
    if (!granted)
        detail = ScreenRecordingNeeded{&appState, "Ambrel needs Screen Recording to show the pill."}.body();
    View mainSwitch = SettingSwitch{{enabled,
                                     [writeSetting](bool on) {
                                         writeSetting([on](SettingsStore& s) { s.showLiveActivities = on; });
                                     }},
                                    "Show Live Activities"}
                          .body()
                          .disabled(!granted);
    std::vector<View> rows{SettingRow{Views::text("Show Live Activities"),
                                      "Their pills show next to the «, and hidden system icons come back.", mainSwitch,
                                      false, detail}
                               .body()};
    if (enabled) {
        const auto names = listedLiveActivities(appState);
        std::vector<View> list{Views::text(names.empty() ? "Nothing running right now."
                                                         : "Running now, plus any you've turned off.")
                                   .font(SettingsFonts::caption)
                                   .foreground(ViewColour::of(ViewColour::Role::tertiaryLabel))};
        for (const auto& name : names) {
            // The settings hold the names turned off, so a name not found there is on, including
            // one that has just appeared for the first time.
            const bool on = !appState.settings->hiddenLiveActivities.contains(name);
            list.push_back(Views::hStack({Views::text(name).font(SettingsFonts::callout).lineLimit(1), Views::spacer(8),
                                          SettingSwitch{{on,
                                                         [writeSetting, name](bool show) {
                                                             // Captures by reference, which holds because
                                                             // writeSetting calls the edit before it returns.
                                                             writeSetting([&](SettingsStore& s) {
                                                                 if (show) s.hiddenLiveActivities.erase(name);
                                                                 else s.hiddenLiveActivities.insert(name);
                                                             });
                                                         }},
                                                        name}
                                              .body()},
                                         VerticalAlignment::center, 8)
                               .padding(EdgeInsets{2, 0, 2, 0})
                               .id(name));
        }
        rows.push_back(Views::vStack(std::move(list), HorizontalAlignment::leading, 10).padding(EdgeInsets{0, 10, 0, 0}));
    }
    View box = Views::vStack(std::move(rows), HorizontalAlignment::leading, 14)
                   .padding(14)
                   .background(Views::roundedRectangle(12, EditorCards::quaternary(0.35)));
    // The tooltip goes on the whole box, not just on the disabled switch.
    if (!granted) box = box.help("Needs Screen Recording. Ambrel draws the pill from a picture of the menu bar.");
    return Views::vStack({EditorCards::cardHeader("platter.filled.top.iphone", "Live Activities",
                                                  "Pills your iPhone sends to the menu bar", View()),
                          settingAnchor(box.accessibilityIdentifier("liveActivities"), "liveActivities",
                                        SettingsWindowController::shared().highlightedRow())},
                         HorizontalAlignment::leading, 8);
}

} // namespace trelis
