/*
 * Calls a panel empty by its block counts, folded blocks included; no blocks also means empty.
 */
#include "Trelis/panel/PanelContent.h"

#include <algorithm>

namespace trelis {

bool PanelContent::isEmpty() const {
    return std::ranges::all_of(blocks, [](const PanelBlock& block) { return block.count == 0; });
}

} // namespace trelis
