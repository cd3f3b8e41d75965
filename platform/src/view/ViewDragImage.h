#pragma once

// The picture a drag of a view's item carries under the pointer: the dragged view as its window
// shows it, in a window of its own that lets the mouse through (so the drop targets under it
// still hear the drag), held at the point of the view where the drag began. One per host that
// drags; main thread only.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/WindowServer.h"

namespace trelis::ViewDragImage {

// `shown` is the host's picture at `scale` pixels a point; `area` the dragged view in window
// points; `window` the host's frame on screen (y up); `pointer` where the drag stands, in window
// points, and `grab` where it began.
void begin(const void* host, WindowServer& server, const Bitmap& shown, double scale, Rect area, Rect window, Point grab,
           Point pointer);
void move(const void* host, Rect window, Point pointer);
void end(const void* host);

} // namespace trelis::ViewDragImage
