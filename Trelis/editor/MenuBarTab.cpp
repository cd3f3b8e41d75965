#include "Trelis/editor/MenuBarTab.h"

#include "Trelis/AppState.h"

namespace trelis {

View menuBarTab(AppState& appState) {
    (void)appState;
    return Views::vStack({}, HorizontalAlignment::leading, 30);
}

View applyBarButton(AppState& appState) {
    (void)appState;
    return View();
}

View overflowHint(AppState& appState) {
    (void)appState;
    return View();
}

} // namespace trelis
