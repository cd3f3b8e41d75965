#pragma once

// One block of the hidden-icons panel: the items that did not fit on the bar, the Hidden
// section, or the Always Hidden section (which alone may be shown folded).

#include "core/model/JSONTypes.h"
#include "core/panel/PanelTile.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace trelis {

struct PanelSection {
    enum class Kind { didntFit, hidden, alwaysHidden };

    Kind kind = Kind::hidden;
    // In reading order, row breaks included.
    std::vector<PanelTile> tiles;
    bool isFolded = false;

    bool operator==(const PanelSection&) const = default;

    // Its item and launcher tiles; row breaks and folds do not count.
    std::size_t itemCount() const;
};

inline constexpr std::array<PanelSection::Kind, 3> allPanelSectionKinds{
    PanelSection::Kind::didntFit, PanelSection::Kind::hidden, PanelSection::Kind::alwaysHidden};

// "didntFit", "hidden", "alwaysHidden".
std::string_view toRaw(PanelSection::Kind kind);

} // namespace trelis
