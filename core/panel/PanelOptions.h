#pragma once

// The user's configuration of the hidden-icons panel: names under tiles, column counts, whether
// separators start new rows, how the Always Hidden section shows, and a few presentation switches.

#include "base/ClosedRange.h"

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <string_view>

namespace trelis {

struct PanelOptions {
    // How the Always Hidden section is shown in the panel.
    enum class AlwaysHiddenMode { folded, asLeft, hidden };
    // How a folded Always Hidden section is drawn.
    enum class AlwaysHiddenFold { tile, count, handle };

    bool centersOnClick = false;
    bool showsNames = false;
    bool showsClosedApps = false;
    std::optional<int> columnsWithNames;
    std::optional<int> columnsCompact;
    bool separatorsBreakRows = false;
    AlwaysHiddenMode alwaysHidden = AlwaysHiddenMode::folded;
    bool alwaysHiddenOpen = false;
    AlwaysHiddenFold alwaysHiddenFold = AlwaysHiddenFold::tile;
    bool showsSettingsButton = false;

    bool operator==(const PanelOptions&) const = default;

    static constexpr int defaultColumns = 5;
    static constexpr ClosedRange<int> columnRange{2, 10};

    // The count that applies now: with names, `columnsWithNames`, else `columnsCompact`.
    std::optional<int> columns() const { return showsNames ? columnsWithNames : columnsCompact; }
    // Stores unclamped into the field `columns()` reads; a stored document is clamped when read.
    void setColumns(std::optional<int> count) { (showsNames ? columnsWithNames : columnsCompact) = count; }

    nlohmann::ordered_json toJSON() const;
    // Fails only when the value is not an object; each bad key falls back on its own.
    static std::optional<PanelOptions> fromJSON(const Json& value);
};

inline constexpr std::array<PanelOptions::AlwaysHiddenMode, 3> allAlwaysHiddenModes{
    PanelOptions::AlwaysHiddenMode::folded,
    PanelOptions::AlwaysHiddenMode::asLeft,
    PanelOptions::AlwaysHiddenMode::hidden,
};
inline constexpr std::array<PanelOptions::AlwaysHiddenFold, 3> allAlwaysHiddenFolds{
    PanelOptions::AlwaysHiddenFold::tile,
    PanelOptions::AlwaysHiddenFold::count,
    PanelOptions::AlwaysHiddenFold::handle,
};

std::string_view toRaw(PanelOptions::AlwaysHiddenMode mode);
std::string_view toRaw(PanelOptions::AlwaysHiddenFold fold);
template <> std::optional<PanelOptions::AlwaysHiddenMode> fromRaw<PanelOptions::AlwaysHiddenMode>(std::string_view raw);
template <> std::optional<PanelOptions::AlwaysHiddenFold> fromRaw<PanelOptions::AlwaysHiddenFold>(std::string_view raw);

} // namespace trelis
