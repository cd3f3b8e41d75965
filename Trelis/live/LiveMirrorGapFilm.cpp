// Whether a side may film the gap its strays want now.

#include "Trelis/live/LiveMirror.h"

namespace trelis {

bool LiveMirror::mayFilmGap(const Side& side) const {
    if (side.showsAll) return false;
    if (hiddenOut && hiddenOut->displays.contains(side.id)) return false;
    if (!isActive || entering || exiting || handingOver) return false;
    if (!assertionDropped || coverLifted || !side.cover || !side.gapWanted || side.gapFilming) return false;
    return !side.gap;
}

} // namespace trelis
