#pragma once

// The fingerprint a view's content carries (`ViewContent::fingerprint`, `settled`), worked out once
// when the view is made from its own values and its children's fingerprints.

#include "platform/PixelImage.h"
#include "platform/view/View.h"

namespace trelis::ViewFingerprint {

void stamp(ViewContent& content);

} // namespace trelis::ViewFingerprint
