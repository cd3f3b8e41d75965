#pragma once

// The kit every settings pane is built from: cards, rows, switches, a segmented picker, a menu
// picker, notes, info buttons, the Screen Recording notice, the status icon picker and chips. The
// controls hold no settings: each is given what it shows and a binding it writes through; the
// window that shows them draws them again when a setting changes. The accent colour is the
// window's environment accent (the accent store's tone for its scheme). Main thread only.

#include "core/model/StatusIconStyle.h"
#include "platform/DesktopServices.h"
#include "platform/view/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;
class ViewHost;
class ViewPopover;

// A value and the way to write it back.
template <typename T> struct Binding {
    T value{};
    std::function<void(T)> set;
};

namespace SettingsFonts {
inline constexpr Font headline = Font::of(13, FontWeight::semibold);
inline constexpr Font caption{10, false};
inline constexpr Font callout{12, false};
} // namespace SettingsFonts

// The FAQ's section on application launchers.
const std::string& appLaunchersFAQLink();

struct SettingsCard {
    std::optional<std::string> title;
    std::vector<View> content;
    View body() const;
};

struct SettingRow {
    View title;
    std::optional<std::string> caption;
    View control;
    bool attention = false;
    std::optional<View> detail;
    View body() const;
};

// A switch alone; `label` is what an assistive reader hears (the row's title).
struct SettingSwitch {
    Binding<bool> isOn;
    std::string label;
    View body() const;
};

struct SettingToggleRow {
    std::string title;
    std::optional<std::string> caption;
    Binding<bool> isOn;
    View body() const;
};

struct SettingNote {
    std::string text;
    View body() const;
};

struct TrelisSegmentButton {
    std::string label;
    bool selected = false;
    bool compact = false;
    std::function<void()> action;
    View body() const;
};

// The rounded track behind segments (shared with the status icon picker).
View segmentsTrack(std::vector<View> segments, bool compact);

// A picker's move to another choice: `chosen` names the choice, so a new one plays the spring.
// With the system's reduce motion on, the new choice shows at once.
View selectionSpring(View picker, std::string chosen, bool reduceMotion);
// The system's reduce-motion setting, as the windows' environments follow it.
bool reducesMotion(const AppState& appState);

template <typename T> struct TrelisSegments {
    Binding<T> selection;
    std::vector<std::pair<T, std::string>> options;
    bool compact = false;
    bool reduceMotion = false;  // the window's environment

    View body() const {
        std::vector<View> segments;
        std::string chosen = "none";
        for (std::size_t i = 0; i < options.size(); ++i) {
            const auto& [value, title] = options[i];
            const bool selected = value == selection.value;
            if (selected && chosen == "none") chosen = std::to_string(i);
            segments.push_back(TrelisSegmentButton{title, selected, compact, [set = selection.set, value] { set(value); }}
                                   .body()
                                   .id(std::to_string(i)));
        }
        return selectionSpring(segmentsTrack(std::move(segments), compact), std::move(chosen), reduceMotion);
    }
};

View menuPickerFace(std::string title, std::vector<MenuChoice> choices, bool borderless, bool accent);

template <typename T> struct TrelisMenuPicker {
    Binding<T> selection;
    std::vector<std::pair<T, std::string>> options;
    bool borderless = false;
    bool accent = false;
    std::string label;  // what an assistive reader hears

    View body() const {
        std::string face;
        bool found = false;
        std::vector<MenuChoice> choices;
        for (const auto& [value, title] : options) {
            const bool chosen = value == selection.value;
            if (chosen && !found) {
                face = title;
                found = true;
            }
            choices.push_back({title, [set = selection.set, value] { set(value); }, chosen});
        }
        auto picker = menuPickerFace(std::move(face), std::move(choices), borderless, accent);
        return label.empty() ? picker : picker.accessibilityLabel(label);
    }
};

// An info button whose text opens in a popover below it. The pane keeps it while it shows.
class SettingInfoButton {
public:
    SettingInfoButton(DesktopServices services, std::string text, std::string identifier);
    ~SettingInfoButton();
    View body() const;
    // The window that shows the button.
    void attach(const ViewHost* host) { this->host = host; }
    void toggle();
    bool showing() const;

private:
    DesktopServices services;
    std::string text;
    std::string identifier;
    const ViewHost* host = nullptr;
    std::unique_ptr<ViewPopover> popover;
    bool pointerOnButton = false;
};

// Asks for Screen Recording and, while shown, keeps the hub's reading of the grant current.
struct ScreenRecordingNeeded {
    AppState* appState = nullptr;
    std::string reason;
    View body() const;
};

// The settings window's way to Screen Recording: nothing while granted, the one-time request when
// it was never made, else the Screen Recording page of System Settings.
void openScreenRecordingSettings(AppState& appState);

// --- Status icon picker and chips ----------------------------------------------------------------

struct StatusIconTile {
    std::string glyph;  // a symbol name
    double size = 13;
    std::string name;
    bool selected = false;
    std::function<void()> action;
    // The wide chevron is drawn, as the program's item draws it, not a symbol: 8 by 16 pt.
    bool drawnWideChevron = false;
    View body() const;
};

struct StatusIconPicker {
    Binding<StatusIconStyle> selection;
    bool reduceMotion = false;  // the window's environment
    View body() const;
};

struct StatusChip {
    std::string text;
    std::string symbol;
    ViewColour tint;
    View body() const;
};

// The text colour on the accent fill is the window's to give (white, or near-black on light tones).
struct AccentChipButton {
    std::string text;
    std::string symbol;
    std::function<void()> action;
    std::uint32_t onAccent = 0xFFFFFFFF;
    View body() const;
};

struct ChipLabel {
    View text;
    View icon;
    ViewColour tint;
    View body() const;
};

struct TintChipButton {
    View text;
    View icon;
    ViewColour tint;
    std::function<void()> action;
    std::string label;  // what an assistive reader hears
    View body() const;
};

} // namespace trelis
