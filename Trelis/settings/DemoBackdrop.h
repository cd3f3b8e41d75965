#pragma once

// The coloured backdrop the settings demos stand on (the chevron-menu card, the search demo, the
// panel preview): a plain ground with two soft colour washes, one from the top left and one from
// the right, in tones of the colour scheme.

#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

namespace trelis {

View demoBackdrop(ColourScheme scheme);

} // namespace trelis
