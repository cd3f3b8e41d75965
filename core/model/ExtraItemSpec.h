#pragma once

// One of the program's own extras: a small tool in its own status item (media controls, a timer,
// an application launcher, …). The status item is created under `autosaveName`; the own bundle
// identifier, "::" and that name form the item's identity on the bar.

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace trelis {

enum class ExtraKind {
    mediaControls,
    cameraMicIndicator,
    airdrop,
    shortcut,
    appLauncher,  // stored as "appStandIn"
    timer,
    userSwitching,
    shortcutsMenu,
    timeMachine,
    siri,
    focus,
    quickNote,
    liveActivity,
};

inline constexpr std::array<ExtraKind, 13> allExtraKinds{
    ExtraKind::mediaControls, ExtraKind::cameraMicIndicator, ExtraKind::airdrop,     ExtraKind::shortcut,
    ExtraKind::appLauncher,   ExtraKind::timer,              ExtraKind::userSwitching, ExtraKind::shortcutsMenu,
    ExtraKind::timeMachine,   ExtraKind::siri,               ExtraKind::focus,       ExtraKind::quickNote,
    ExtraKind::liveActivity,
};

std::string_view toRaw(ExtraKind kind);
template <> std::optional<ExtraKind> fromRaw<ExtraKind>(std::string_view raw);

// The kinds that stand in for a system extra; having one makes the program hold the system's own
// extras hidden.
const std::set<ExtraKind>& replacementKinds();
bool showsWhileActiveByDefault(ExtraKind kind);
bool isTimeMachineOrFocus(ExtraKind kind);

enum class ExtraShowRule {
    always,
    whenActive,  // stored as "whileRunning"
};

inline constexpr std::array<ExtraShowRule, 2> allExtraShowRules{ExtraShowRule::always, ExtraShowRule::whenActive};

std::string_view toRaw(ExtraShowRule rule);
template <> std::optional<ExtraShowRule> fromRaw<ExtraShowRule>(std::string_view raw);

enum class ExtraStyle { staticGlyph, animated };

inline constexpr std::array<ExtraStyle, 2> allExtraStyles{ExtraStyle::staticGlyph, ExtraStyle::animated};

std::string_view toRaw(ExtraStyle style);
template <> std::optional<ExtraStyle> fromRaw<ExtraStyle>(std::string_view raw);

struct ExtraItemSpec {
    std::string id;  // canonical upper-case UUID text
    ExtraKind kind = ExtraKind::mediaControls;
    std::optional<ExtraStyle> style;
    std::optional<std::string> shortcutName;
    std::optional<std::string> symbol;
    std::optional<std::string> bundleID;
    std::optional<std::string> appName;
    std::optional<ExtraShowRule> showRule;
    std::optional<bool> onlyWhileActive;

    // Texts compare by canonical equivalence.
    bool operator==(const ExtraItemSpec& other) const;

    // The kind's fixed name; shortcut and launcher extras append their id text.
    std::string autosaveName() const;
    ExtraShowRule effectiveShowRule() const;
    ExtraStyle effectiveStyle() const;
    bool isOnlyWhileActive() const;
    bool isConditionalTimeMachineOrFocus() const;

    // {"id", "kind", then only the optionals that are set}.
    nlohmann::ordered_json toJSON() const;
    // Needs a valid id and a known kind; a present optional of the wrong type fails the extra.
    static std::optional<ExtraItemSpec> fromJSON(const Json& value);
};

} // namespace trelis
