#include "Trelis/settings/SettingAnchor.h"

#include "platform/view/ViewLayout.h"

namespace trelis {

std::string settingAnchorID(const std::string& row) { return "setting:" + row; }

const PlacedView* placedWithID(const PlacedView& root, const std::string& id) {
    if (root.identity.ends_with("#" + id)) return &root;
    for (const auto& child : root.children)
        if (const PlacedView* found = placedWithID(child, id)) return found;
    return nullptr;
}

View settingAnchor(View row, const std::string& id, const std::optional<std::string>& highlighted) {
    const bool lit = highlighted == id;
    // The wash reaches a little past the row on every side; it comes on quickly and goes slowly.
    auto wash = Views::roundedRectangle(9, ViewColour::of(ViewColour::Role::accent).withOpacity(lit ? 0.16 : 0))
                    .padding(-6)
                    .allowsHitTesting(false)
                    .animation(lit ? Animation::easeOut(0.15) : Animation::easeOut(1.0), lit ? "lit" : "dark");
    return row.background(wash).id(settingAnchorID(id));
}

} // namespace trelis
