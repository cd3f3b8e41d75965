#pragma once

// A separator the user put between icons: a glyph drawn in its own status item. The status item
// is created under `autosaveName`, which is how the program recognises the separator on the bar.

#include "base/ClosedRange.h"
#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

// The raw values are the glyphs themselves.
enum class SeparatorStyle { pipe, dot, chevronLeft, chevronRight, dash, space };

inline constexpr std::array<SeparatorStyle, 6> allSeparatorStyles{
    SeparatorStyle::pipe,         SeparatorStyle::dot,  SeparatorStyle::chevronLeft,
    SeparatorStyle::chevronRight, SeparatorStyle::dash, SeparatorStyle::space,
};

std::string_view toRaw(SeparatorStyle style);
template <> std::optional<SeparatorStyle> fromRaw<SeparatorStyle>(std::string_view raw);
// The name shown in menus, rows and log lines ("Pipe", "Invisible spacer", …).
std::string_view title(SeparatorStyle style);

struct SeparatorSpec {
    std::string id;  // canonical upper-case UUID text
    SeparatorStyle style = SeparatorStyle::pipe;
    double opacity = 0.55;
    double width = 14.0;  // points

    bool operator==(const SeparatorSpec&) const = default;

    static constexpr double defaultWidth = 14.0;
    static constexpr ClosedRange<double> widthRange{1.0, 48.0};

    // "Trelis.Separator." + the id text.
    std::string autosaveName() const;

    // {"id", "style", "opacity", "width"}, always all four.
    nlohmann::ordered_json toJSON() const;
    // Fails without a valid id and a known glyph, or when a present number is no number.
    static std::optional<SeparatorSpec> fromJSON(const Json& value);
};

} // namespace trelis
