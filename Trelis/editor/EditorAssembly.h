#pragma once

// The layout editor's part of the program's assembly of the hub: it fills the hub's places for
// the editor's lists and for the busy test's view of an editor drag.

namespace trelis {

class AppState;

void installLayoutEditor(AppState& hub);

} // namespace trelis
