#pragma once

// The shapes the pointer takes over a window: the arrow, and a bar with arrows left and right
// where dragging sideways resizes columns. A window says which shape shows over each part of it;
// the window server shows the one of the window under the pointer.

namespace trelis {

enum class PointerStyle { arrow, columnResize };

} // namespace trelis
