/*
 * Builds the three target cards and the small drawings on them from plain shapes, with no images.
 * RevealTargetPicker::body makes one card for each target and gives it a copy of the binding's
 * setter. The card wraps its sketch and title in a button and takes its colours from whether it is
 * selected. A click only calls that setter, so the look changes when the picker is next built with
 * the new value.
 */
#include "Trelis/settings/RevealTargetPicker.h"

#include <limits>
#include <utility>
#include <vector>

namespace trelis {

namespace {

ViewColour primary(double opacity) { return ViewColour::of(ViewColour::Role::label).withOpacity(opacity); }

View icon(ViewColour colour) { return Views::roundedRectangle(2, colour).frame(7, 7); }

// A row of n icons is 7n + 3(n − 1) pt wide: three take 27 pt and six take 57 pt. The paddings in
// revealTargetSketch count on these widths.
View icons(int count, ViewColour colour) {
    std::vector<View> row;
    for (int i = 0; i < count; ++i) row.push_back(icon(colour));
    return Views::hStack(std::move(row), VerticalAlignment::center, 3);
}

// The box under the bar that holds the revealed icons.
View box(View content) {
    return content.padding(4).background(Views::roundedRectangle(4, primary(0.12)));
}

} // namespace

// The ink marks what is revealed: in the menu-bar sketch the extra icons and the chevron wear it
// inside the bar, while in the other two the chevron stays grey and the ink is in the box below.
View revealTargetSketch(RevealTarget target, ViewColour ink) {
    const auto secondary = ViewColour::of(ViewColour::Role::secondaryLabel);
    std::vector<View> bar;
    if (target == RevealTarget::menuBar) bar.push_back(icons(3, ink));
    bar.push_back(Views::symbol("chevron.right")
                      .font(Font{7, true})
                      .foreground(target == RevealTarget::menuBar ? ink : secondary));
    // These 27 pt of icons and the bar's 8 pt margin make the 35 pt of trailing padding that the
    // panel's box takes below; change one and the other must follow.
    bar.push_back(icons(3, primary(0.35)));
    std::vector<View> stack{Views::hStack({Views::spacer(0), Views::hStack(std::move(bar), VerticalAlignment::center, 5)},
                                          VerticalAlignment::center, 0)
                                .padding({0, 8, 0, 8})
                                .frame({.height = 14, .maxWidth = std::numeric_limits<double>::infinity()})
                                .background(Views::rectangle(primary(0.08)))};
    // The panel's grid lines up with the left end of the bar's always-visible icons; the row with
    // the bar's margin.
    if (target == RevealTarget::panel)
        stack.push_back(box(Views::vStack({icons(3, ink), icons(3, ink)}, HorizontalAlignment::center, 3))
                            .padding({0, 0, 0, 35}));
    else if (target == RevealTarget::row)
        stack.push_back(box(icons(6, ink)).padding({0, 0, 0, 8}));
    // The fixed 50 pt keeps the cards equally tall: the panel sketch needs 14 + 4 + 25 = 43 pt,
    // the row sketch 14 + 4 + 15 = 33 pt and the menu-bar sketch only its bar.
    return Views::vStack(std::move(stack), HorizontalAlignment::trailing, 4)
        .frame({.height = 50, .maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::top})
        .background(Views::rectangle(primary(0.05)))
        .clipShape(ShapeKind::roundedRectangle, 6);
}

View RevealTargetCard::body() const {
    const auto accent = ViewColour::of(ViewColour::Role::accent);
    // This local hides the member of the same name, so the title is read through this->label here
    // and below.
    auto label = Views::vStack({revealTargetSketch(target, selected ? accent : ViewColour::of(ViewColour::Role::secondaryLabel)),
                                Views::text(this->label)
                                    .font(Font::of(12, selected ? FontWeight::semibold : FontWeight::medium))
                                    .foreground(selected ? accent : primary(1))},
                               HorizontalAlignment::center, 7)
                     .padding({6, 6, 8, 6})
                     .frame({.maxWidth = std::numeric_limits<double>::infinity()});
    // Only the unselected card shows this fill; a selected one builds its tint into the bordered
    // shape, whose inner radius is 10 − 1.5 = 8.5 so that the border keeps its width round the
    // corners.
    auto fill = Views::roundedRectangle(10, selected ? accent.withOpacity(0.14) : primary(0.04));
    // The selected card's 1.5 pt accent border: the accent shape under the window's ground, inset.
    auto shape = selected ? Views::zStack({Views::roundedRectangle(10, accent),
                                           Views::roundedRectangle(8.5, ViewColour::of(ViewColour::Role::windowBackground))
                                               .padding(1.5),
                                           Views::roundedRectangle(8.5, accent.withOpacity(0.14)).padding(1.5)})
                          : fill;
    // The selected card rises on a light shadow; the others lie flat.
    if (selected) shape = shape.shadow(ViewColour::fixed(0xFF000000).withOpacity(0.2), 4, 0, 1);
    View card = Views::button(label.background(shape), action, ButtonStyle::plain);
    // Under the pointer an unselected card's fill deepens from 4 % to 8 %: the tint, drawn under
    // the resting fill of the same colour, makes up the difference (0.04 + t·0.96 = 0.08).
    if (!selected) card = card.hoverTint(primary((0.08 - 0.04) / (1 - 0.04)), ShapeKind::roundedRectangle, 10);
    return std::move(card)
        .accessibilityLabel(this->label)
        .accessibilityIdentifier("revealTarget." + std::string(toRaw(target)))
        .accessibilitySelected(selected);
}

// The order of this list is the order of the cards on screen.
View RevealTargetPicker::body() const {
    static const std::vector<std::pair<RevealTarget, std::string>> cards{
        {RevealTarget::menuBar, "Menu bar"}, {RevealTarget::panel, "Panel"}, {RevealTarget::row, "Row"}};
    std::vector<View> row;
    // The action holds its own copies of the setter and the target, so it does not depend on this
    // picker still existing when the click comes.
    for (const auto& [target, title] : cards)
        row.push_back(RevealTargetCard{target, title, target == selection.value, [set = selection.set, target] { set(target); }}
                          .body());
    return Views::hStack(std::move(row), VerticalAlignment::center, 10)
        .animation(Animation::spring(0.22, 1), std::string(toRaw(selection.value)));
}

} // namespace trelis
