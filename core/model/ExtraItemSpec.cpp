/*
 * Converts extras to and from JSON and works out how each is named and when it shows. The
 * `fromRaw` functions look texts up through `toRaw`, so each enum has a single table of texts.
 * `fromJSON` keeps unset optionals unset; the `effective` methods fill in defaults only when
 * asked, so `toJSON` writes back just what was set.
 */
#include "core/model/ExtraItemSpec.h"

#include "core/model/JSONCoding.h"
#include "core/model/TextEquality.h"

namespace trelis {

namespace {

// Two unset texts are equal, but an unset text differs from an empty one.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return TextEquality::equal(*a, *b);
}

} // namespace

std::string_view toRaw(ExtraKind kind) {
    switch (kind) {
    case ExtraKind::mediaControls: return "mediaControls";
    case ExtraKind::cameraMicIndicator: return "cameraMicIndicator";
    case ExtraKind::airdrop: return "airdrop";
    case ExtraKind::shortcut: return "shortcut";
    case ExtraKind::appLauncher: return "appStandIn";
    case ExtraKind::timer: return "timer";
    case ExtraKind::userSwitching: return "userSwitching";
    case ExtraKind::shortcutsMenu: return "shortcutsMenu";
    case ExtraKind::timeMachine: return "timeMachine";
    case ExtraKind::siri: return "siri";
    case ExtraKind::focus: return "focus";
    case ExtraKind::quickNote: return "quickNote";
    case ExtraKind::liveActivity: return "liveActivity";
    }
    return {};
}

// A kind must be in `allExtraKinds` as well as in `toRaw`, or it would be written but not read
// back.
template <> std::optional<ExtraKind> fromRaw<ExtraKind>(std::string_view raw) {
    for (const auto kind : allExtraKinds) {
        if (toRaw(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

// Built on the first call and shared by later ones, so the reference stays valid while the program
// runs.
const std::set<ExtraKind>& replacementKinds() {
    static const std::set<ExtraKind> kinds{
        ExtraKind::mediaControls, ExtraKind::cameraMicIndicator, ExtraKind::airdrop,       ExtraKind::focus,
        ExtraKind::timer,         ExtraKind::userSwitching,      ExtraKind::shortcutsMenu, ExtraKind::quickNote,
    };
    return kinds;
}

bool showsWhileActiveByDefault(ExtraKind kind) {
    return kind == ExtraKind::mediaControls || kind == ExtraKind::cameraMicIndicator;
}

bool isTimeMachineOrFocus(ExtraKind kind) {
    return kind == ExtraKind::timeMachine || kind == ExtraKind::focus;
}

std::string_view toRaw(ExtraShowRule rule) {
    switch (rule) {
    case ExtraShowRule::always: return "always";
    case ExtraShowRule::whenActive: return "whileRunning";
    }
    return {};
}

template <> std::optional<ExtraShowRule> fromRaw<ExtraShowRule>(std::string_view raw) {
    for (const auto rule : allExtraShowRules) {
        if (toRaw(rule) == raw) {
            return rule;
        }
    }
    return std::nullopt;
}

std::string_view toRaw(ExtraStyle style) {
    switch (style) {
    case ExtraStyle::staticGlyph: return "static";
    case ExtraStyle::animated: return "animated";
    }
    return {};
}

template <> std::optional<ExtraStyle> fromRaw<ExtraStyle>(std::string_view raw) {
    for (const auto style : allExtraStyles) {
        if (toRaw(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

// Compares what is stored, not what takes effect: an unset `style` differs from `staticGlyph`,
// although `effectiveStyle` gives the same for both. The `id` compares byte for byte, so letter
// case counts there.
bool ExtraItemSpec::operator==(const ExtraItemSpec& other) const {
    return id == other.id && kind == other.kind && style == other.style &&
           sameText(shortcutName, other.shortcutName) && sameText(symbol, other.symbol) &&
           sameText(bundleID, other.bundleID) && sameText(appName, other.appName) && showRule == other.showRule &&
           onlyWhileActive == other.onlyWhileActive;
}

// Kinds without an id in their name give the same name to every extra of that kind; only shortcut
// and launcher extras can stand side by side under names of their own.
std::string ExtraItemSpec::autosaveName() const {
    switch (kind) {
    case ExtraKind::mediaControls: return "Trelis.MediaControls";
    case ExtraKind::cameraMicIndicator: return "Trelis.CameraMic";
    case ExtraKind::airdrop: return "Trelis.AirDrop";
    // The canonical form keeps the name the same however the id is spelt; an id without such a
    // form is used as it stands.
    case ExtraKind::shortcut: return "Trelis.Shortcut." + JSONCoding::canonicalUUID(id).value_or(id);
    case ExtraKind::appLauncher: return "Trelis.App." + JSONCoding::canonicalUUID(id).value_or(id);
    case ExtraKind::timer: return "Trelis.Timer";
    case ExtraKind::userSwitching: return "Trelis.Users";
    case ExtraKind::shortcutsMenu: return "Trelis.Shortcuts";
    case ExtraKind::timeMachine: return "Trelis.TimeMachine";
    case ExtraKind::siri: return "Trelis.Siri";
    case ExtraKind::focus: return "Trelis.Focus";
    case ExtraKind::quickNote: return "Trelis.QuickNote";
    case ExtraKind::liveActivity: return "Trelis.LiveActivity";
    }
    return {};
}

// A stored rule wins over the kind's default. Media controls with no rule give `whenActive`, or
// `always` if that is stored; a timer with no rule gives `always`.
ExtraShowRule ExtraItemSpec::effectiveShowRule() const {
    if (showRule) {
        return *showRule;
    }
    return showsWhileActiveByDefault(kind) ? ExtraShowRule::whenActive : ExtraShowRule::always;
}

ExtraStyle ExtraItemSpec::effectiveStyle() const {
    return style.value_or(ExtraStyle::staticGlyph);
}

// The flag counts only for the Time Machine and Focus kinds; set on another kind it has no effect
// here.
bool ExtraItemSpec::isOnlyWhileActive() const {
    return isTimeMachineOrFocus(kind) && onlyWhileActive.value_or(false);
}

// Wider than `isOnlyWhileActive`: a Focus extra with no flag but a `showRule` of `whenActive`
// gives true here and false there. An unset rule compares unequal, so it does not count.
bool ExtraItemSpec::isConditionalTimeMachineOrFocus() const {
    return isTimeMachineOrFocus(kind) &&
           (onlyWhileActive.value_or(false) || showRule == ExtraShowRule::whenActive);
}

// `ordered_json` keeps keys as inserted, so the order of these statements is the order in the
// stored text.
nlohmann::ordered_json ExtraItemSpec::toJSON() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = JSONCoding::canonicalUUID(id).value_or(id);
    out["kind"] = std::string(toRaw(kind));
    if (style) {
        out["style"] = std::string(toRaw(*style));
    }
    if (shortcutName) {
        out["shortcutName"] = *shortcutName;
    }
    if (symbol) {
        out["symbol"] = *symbol;
    }
    if (bundleID) {
        out["bundleID"] = *bundleID;
    }
    if (appName) {
        out["appName"] = *appName;
    }
    if (showRule) {
        out["showRule"] = std::string(toRaw(*showRule));
    }
    // Tests whether the flag is set, not its value: a set false is written too.
    if (onlyWhileActive) {
        out["onlyWhileActive"] = *onlyWhileActive;
    }
    return out;
}

std::optional<ExtraItemSpec> ExtraItemSpec::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* id = JSONCoding::member(value, "id");
    const Json* kind = JSONCoding::member(value, "kind");
    if (id == nullptr || kind == nullptr) {
        return std::nullopt;
    }
    auto uuid = JSONCoding::uuidFromJSON(*id);
    const auto decodedKind = JSONCoding::rawFromJSON<ExtraKind>(*kind);
    if (!uuid || !decodedKind) {
        return std::nullopt;
    }
    // Each result has two layers: the outer one is none when a present value cannot be read, the
    // inner one when the key is absent. The check below therefore refuses only unreadable values,
    // and `*style` may itself be none.
    auto style = JSONCoding::readOptional(value, "style", JSONCoding::rawFromJSON<ExtraStyle>);
    auto shortcutName = JSONCoding::readOptional(value, "shortcutName", JSONCoding::readString);
    auto symbol = JSONCoding::readOptional(value, "symbol", JSONCoding::readString);
    auto bundleID = JSONCoding::readOptional(value, "bundleID", JSONCoding::readString);
    auto appName = JSONCoding::readOptional(value, "appName", JSONCoding::readString);
    auto showRule = JSONCoding::readOptional(value, "showRule", JSONCoding::rawFromJSON<ExtraShowRule>);
    auto onlyWhileActive = JSONCoding::readOptional(value, "onlyWhileActive", JSONCoding::readBool);
    if (!style || !shortcutName || !symbol || !bundleID || !appName || !showRule || !onlyWhileActive) {
        return std::nullopt;
    }
    ExtraItemSpec spec;
    spec.id = std::move(*uuid);
    spec.kind = *decodedKind;
    spec.style = *style;
    spec.shortcutName = std::move(*shortcutName);
    spec.symbol = std::move(*symbol);
    spec.bundleID = std::move(*bundleID);
    spec.appName = std::move(*appName);
    spec.showRule = *showRule;
    spec.onlyWhileActive = *onlyWhileActive;
    return spec;
}

} // namespace trelis
