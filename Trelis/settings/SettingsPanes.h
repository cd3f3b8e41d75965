#pragma once

// The panes of the settings window and what they keep while the window shows them (the accent
// swatches with their popover, the animation showcase). Each pane reads the hub when it is drawn
// and writes through it: a control stores its value into the settings document, runs its own
// follow-up, then applies the settings, which push the values into their owners and save the
// document shortly after. No pane saves the document itself. Made with the window, dropped with
// it. Main thread only.

#include "Trelis/settings/SettingsTab.h"
#include "Trelis/settings/SettingsView.h"
#include "Trelis/settings/ShortcutRecorderView.h"
#include "core/model/SettingsStore.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AboutPane;
class AccentSwatches;
class AnimationShowcase;
class ThanksPane;
class ChevronMenuCard;
class PanelPane;
class SearchPane;
class AppState;
class ViewHost;

// A two-way binding onto one field of the hub's settings document: writing stores the value,
// runs `after` with it, then applies the settings.
template <typename T>
Binding<T> documentBinding(AppState& hub, std::function<T(const SettingsStore&)> read,
                           std::function<void(SettingsStore&, const T&)> write,
                           std::function<void(const T&)> after = {});

// The Hide again choice: after some seconds, or never.
struct RehideChoice {
    std::optional<double> after;  // none: never
    bool operator==(const RehideChoice&) const = default;
};

// The offered value nearest to `value`; ties go to the larger offered value; an empty list gives
// the value itself.
double nearestChoice(double value, std::vector<double> offered);

class SettingsPanes {
public:
    SettingsPanes(AppState& hub, std::function<void()> redraw);
    ~SettingsPanes();
    SettingsPanes(const SettingsPanes&) = delete;
    SettingsPanes& operator=(const SettingsPanes&) = delete;

    // The pane of a tab; `highlighted` is the row a jump lights.
    View pane(SettingsTab tab, const std::optional<std::string>& highlighted, ColourScheme scheme);
    void attach(ViewHost* host);

    View generalPane(const std::optional<std::string>& highlighted, ColourScheme scheme);
    View behaviorPane(const std::optional<std::string>& highlighted, ColourScheme scheme);
    // One row per screen: whether its bar hides icons or shows them all, and where revealed icons
    // show on it.
    View displaysPane();
    // The icon spacing row: a slider over the presets, reset and Apply, and the applications
    // still on the old spacing.
    View iconSpacingRow();

    // The switch of Launch at login: registers or unregisters the program with the login items,
    // and keeps the switch on what the service reports when that fails.
    void launchAtLoginChanged(bool on);
    // The alert that tells how to reach the settings without the icon.
    void confirmIconHidden();
    void languageChanged(int index);

    // The recorder chip kept under `key` while the window stands; made on first use with the
    // binding, fallback and vetting hook given then.
    ShortcutRecorderView& recorder(const std::string& key, ShortcutRecorderView::ShortcutBinding shortcut,
                                   std::optional<HotkeySpec> fallback, ShortcutRecorderView::Accept accept = {});
    // Drops the recorders whose keys no longer show (a row taken out of a list).
    void keepRecorders(const std::function<bool(const std::string&)>& shown);

private:
    AppState& hub;
    std::function<void()> redraw;
    std::unique_ptr<AccentSwatches> swatches;
    std::unique_ptr<AnimationShowcase> showcase;
    std::unique_ptr<ChevronMenuCard> chevronMenu;
    std::unique_ptr<AboutPane> about;
    std::unique_ptr<ThanksPane> thanks;
    std::unique_ptr<SearchPane> search;
    std::unique_ptr<PanelPane> panel;
    const ViewHost* host = nullptr;
    std::map<std::string, std::unique_ptr<ShortcutRecorderView>> recorders;
    // The spacing row's slider position (an index into the presets) and stale applications, read
    // when the row first shows and again whenever an application launches or quits.
    std::optional<double> spacingDraft;
    std::vector<std::string> staleApps;
    int applicationsObserver = 0;
    std::unique_ptr<SettingInfoButton> spacingInfo;
};

} // namespace trelis
