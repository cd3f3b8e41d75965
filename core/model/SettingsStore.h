#pragma once

// The whole user configuration in one value: loaded once at start, handed by value to whoever
// needs a setting, and written back whole after every change under
// "app.vesk9.Trelis.settings.v1". Reading is tolerant key by key; what a tolerant read could not
// take in is kept aside (`Kept`) and written back unchanged, so a save never destroys stored data
// that this build failed to understand.

#include "core/model/ChevronMenu.h"
#include "core/model/DisplayBehavior.h"
#include "core/model/ExtraItemSpec.h"
#include "core/model/HotkeySpec.h"
#include "core/model/JSONTypes.h"
#include "core/model/OrderEdits.h"
#include "core/panel/PanelOptions.h"
#include "core/bar/RehideStateMachine.h"
#include "core/bar/RevealAnimation.h"
#include "core/bar/RevealTarget.h"
#include "core/bar/RevealTriggers.h"
#include "core/model/Section.h"
#include "core/model/SectionModel.h"
#include "core/model/SeparatorSpec.h"
#include "core/model/SettingsStorage.h"
#include "core/model/ShowRuleSettings.h"
#include "core/model/StatusIconStyle.h"
#include "core/model/TextEquality.h"

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

// Maps and sets keyed by user-visible text: canonically equivalent spellings are one key.
template <class Value> using TextKeyedMap = std::map<std::string, Value, TextEquality::Less>;
using TextSet = std::set<std::string, TextEquality::Less>;

struct SettingsStore {
    bool onboardingCompleted = false;
    bool launchAtLogin = false;
    bool showStatusItem = true;
    StatusIconStyle statusIconStyle = StatusIconStyle::chevron;
    std::optional<HotkeySpec> hotkey = SettingsDefaults::hotkey;
    std::optional<HotkeySpec> settingsHotkey = SettingsDefaults::settingsHotkey;
    std::optional<HotkeySpec> alwaysHiddenHotkey = SettingsDefaults::alwaysHiddenHotkey;
    std::optional<HotkeySpec> searchHotkey = SettingsDefaults::searchHotkey;
    std::optional<HotkeySpec> alwaysHiddenOnlyHotkey;
    TextKeyedMap<HotkeySpec> itemHotkeys;
    TextKeyedMap<std::string> itemAliases;  // keyed by roster key
    RevealTriggers revealTriggers;
    bool autoRehide = true;
    double rehideDelay = 5.0;  // seconds
    bool rehideOnClickElsewhere = true;
    RevealAnimation revealAnimation = RevealAnimation::smooth;
    RevealTarget hiddenIconsIn = RevealTarget::menuBar;
    PanelOptions panel;
    bool hideSystemExtras = true;
    bool showSectionDivider = false;
    bool barRightClickMenu = true;
    ChevronMenu chevronMenu;
    std::optional<HotkeySpec> notificationCenterHotkey = SettingsDefaults::notificationCenterHotkey;
    bool showLiveActivities = true;
    TextSet hiddenLiveActivities;
    TextSet seededLiveActivityDefaults;
    bool notifyOnUpdates = true;
    bool betaUpdates = false;
    bool showMediaControls = false;
    std::vector<ExtraItemSpec> extraItems;
    ShowRuleSettings showRules;
    SectionModel sectionModel;
    OrderEdits orderEdits;
    std::vector<SeparatorSpec> separators;
    DisplayBehavior displayTemplate = DisplayBehavior::collapse;
    TextKeyedMap<DisplayBehavior> displayOverrides;      // keyed by display key
    TextKeyedMap<RevealTarget> displayRevealTargets;     // keyed by display key

    // All 37 fields; texts (keys, aliases, hot-key displays) by canonical equivalence.
    bool operator==(const SettingsStore& other) const;

    static constexpr std::string_view defaultsKey = "app.vesk9.Trelis.settings.v1";

    // --- Derived queries ---------------------------------------------------------------------

    DisplayBehavior displayBehavior(std::optional<std::string_view> displayKey) const;
    bool anyDisplayShowsAll(const std::vector<std::optional<std::string>>& displayKeys) const;
    RevealTarget revealTarget(std::optional<std::string_view> displayKey) const;
    std::optional<RevealTarget> revealTargetOverride(std::optional<std::string_view> displayKey) const;
    bool revealsOutsideBarAnywhere() const;
    RehidePolicy rehidePolicy() const;
    bool wantsBarRightClickMenu() const;
    bool hasReplacementExtra() const;
    // The caller logs "extras: system extras held hidden — a Trelis item replaces one" when
    // `hideSystemExtras` is off and this is still true.
    bool holdsSystemExtrasHidden() const;
    // With Screen Recording granted and live mode keeping every Live Activity in view, the Live
    // Activity extra is not needed.
    std::vector<ExtraItemSpec> extraItemsToHost(bool screenRecordingGranted) const;
    bool hostsLiveActivityExtra(bool screenRecordingGranted) const;
    // Focus extras whose item sits outside Visible are switched to show only while a Focus is
    // on; the result names the section of each extra changed.
    std::vector<Section> migrateFocusExtraRules();

    // --- Stored form -------------------------------------------------------------------------

    // What a tolerant read could not take in whole, kept so that saving does not destroy it.
    // Defined with `Loaded` in "core/model/SettingsStoreKept.h": it holds JSON values, and only
    // the code that loads and saves the settings needs them whole.
    struct Kept;

    // What `load` gives: the settings and what their stored form held beyond them.
    struct Loaded;

    // The stored document, or the defaults when there is none or it cannot be read.
    static Loaded load(const SettingsStorage& storage);

    enum class SaveError {
        encodingFailed,  // nothing was stored; the previous document stays
        writeFailed,     // the storage refused the value
    };

    // Writes the record under `defaultsKey`. `kept` is the one `load` gave; fields written with
    // new values leave it. Holding an unreadable document back counts as success.
    static std::expected<void, SaveError> save(const SettingsStore& settings, SettingsStorage& storage, Kept& kept);
};

} // namespace trelis
