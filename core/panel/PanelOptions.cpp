/*
 * Writes the panel's options to JSON and reads them back. Reading requires an object, then takes
 * each key through a small reader that replaces a missing or mistyped value with a fallback, so
 * one bad key leaves the others intact. Enum values travel as the strings from toRaw, and fromRaw
 * finds them by comparing against those same strings, which keeps both directions in step.
 */
#include "core/panel/PanelOptions.h"

#include "core/model/JSONCoding.h"

#include <cstdint>
#include <string>

namespace trelis {

namespace {

// A missing key or a non-boolean value such as 1 or "true" reads as false, which matches the
// default of every bool in PanelOptions.
bool readBool(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Integers are clamped into columnRange, so 1 reads as 2 and 40 as 10; a missing key, a string or
// a number written as 5.0 leaves the count unset.
std::optional<int> readColumns(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    const auto range = PanelOptions::columnRange;
    // The library counts unsigned numbers as integers too, so this test has to come first;
    // otherwise a value above the signed 64-bit range could turn negative and clamp to 2 instead
    // of 10.
    if (found->is_number_unsigned()) {
        // Anything beyond the signed range is far above the top of the range.
        const auto value = found->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(range.upperBound) ? range.upperBound
                                                                     : range.clamp(static_cast<int>(value));
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        // Clamps in 64 bits before narrowing, since casting to int first could wrap a large
        // negative number into the valid range.
        return static_cast<int>(std::clamp<std::int64_t>(value, range.lowerBound, range.upperBound));
    }
    return std::nullopt;
}

template <typename E> E readEnum(const Json& object, const char* key, E fallback) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return fallback;
    }
    return fromRaw<E>(found->get<std::string>()).value_or(fallback);
}

} // namespace

std::string_view toRaw(PanelOptions::AlwaysHiddenMode mode) {
    switch (mode) {
    case PanelOptions::AlwaysHiddenMode::folded: return "folded";
    case PanelOptions::AlwaysHiddenMode::asLeft: return "asLeft";
    case PanelOptions::AlwaysHiddenMode::hidden: return "hidden";
    }
    return {};
}

std::string_view toRaw(PanelOptions::AlwaysHiddenFold fold) {
    switch (fold) {
    case PanelOptions::AlwaysHiddenFold::tile: return "tile";
    case PanelOptions::AlwaysHiddenFold::count: return "count";
    case PanelOptions::AlwaysHiddenFold::handle: return "handle";
    }
    return {};
}

// A mode left out of allAlwaysHiddenModes would still be written by toRaw but could not be read
// back.
template <> std::optional<PanelOptions::AlwaysHiddenMode> fromRaw<PanelOptions::AlwaysHiddenMode>(std::string_view raw) {
    for (const auto mode : allAlwaysHiddenModes) {
        if (toRaw(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

template <> std::optional<PanelOptions::AlwaysHiddenFold> fromRaw<PanelOptions::AlwaysHiddenFold>(std::string_view raw) {
    for (const auto fold : allAlwaysHiddenFolds) {
        if (toRaw(fold) == raw) {
            return fold;
        }
    }
    return std::nullopt;
}

nlohmann::ordered_json PanelOptions::toJSON() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["showsNames"] = showsNames;
    // An unset count is left out, and its missing key reads back as unset. A set one is written
    // unclamped, so 12 is stored as 12 and comes back as 10.
    if (columnsWithNames) {
        out["columnsWithNames"] = *columnsWithNames;
    }
    if (columnsCompact) {
        out["columnsCompact"] = *columnsCompact;
    }
    out["separatorsBreakRows"] = separatorsBreakRows;
    out["alwaysHidden"] = std::string(toRaw(alwaysHidden));
    out["alwaysHiddenOpen"] = alwaysHiddenOpen;
    out["alwaysHiddenFold"] = std::string(toRaw(alwaysHiddenFold));
    out["showsClosedApps"] = showsClosedApps;
    out["showsSettingsButton"] = showsSettingsButton;
    out["centersOnClick"] = centersOnClick;
    return out;
}

std::optional<PanelOptions> PanelOptions::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    PanelOptions options;
    options.centersOnClick = readBool(value, "centersOnClick");
    options.showsNames = readBool(value, "showsNames");
    options.showsClosedApps = readBool(value, "showsClosedApps");
    options.columnsWithNames = readColumns(value, "columnsWithNames");
    options.columnsCompact = readColumns(value, "columnsCompact");
    options.separatorsBreakRows = readBool(value, "separatorsBreakRows");
    options.alwaysHidden = readEnum(value, "alwaysHidden", AlwaysHiddenMode::folded);
    options.alwaysHiddenOpen = readBool(value, "alwaysHiddenOpen");
    options.alwaysHiddenFold = readEnum(value, "alwaysHiddenFold", AlwaysHiddenFold::tile);
    options.showsSettingsButton = readBool(value, "showsSettingsButton");
    return options;
}

} // namespace trelis
