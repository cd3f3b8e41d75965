/*
 * Puts together the header, add label and fill colour shared by the editor's cards, with no state
 * of its own.
 */
#include "Trelis/editor/EditorCards.h"

#include "Trelis/settings/SettingsView.h"

namespace trelis::EditorCards {

namespace {

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour tertiary() { return ViewColour::of(ViewColour::Role::tertiaryLabel); }

} // namespace

// The spacer pushes the trailing control to the far edge; a card without one passes an empty View,
// as the launchers card does.
View cardHeader(const std::string& symbol, const std::string& title, const std::string& caption, View trailing) {
    return Views::vStack({Views::hStack({Views::symbol(symbol).font(SettingsFonts::caption).foreground(secondary()),
                                         Views::text(title).font(SettingsFonts::headline), Views::spacer(0), trailing},
                                        VerticalAlignment::center, 6),
                          Views::text(caption).font(SettingsFonts::caption).foreground(tertiary())},
                         HorizontalAlignment::leading, 3);
}

View addTrigger(const std::string& title, bool menuChevron) {
    std::vector<View> parts{Views::hStack({Views::symbol("plus"), Views::text(title)}, VerticalAlignment::center, 4)};
    if (menuChevron) parts.push_back(Views::symbol("chevron.down").font(Font::of(10, FontWeight::medium)));
    return Views::hStack(std::move(parts), VerticalAlignment::center, 4)
        .foreground(ViewColour::of(ViewColour::Role::accent));
}

// The opacity is a share of a 0.1 base, not the final value: the launchers card passes 0.35 and
// gets the label colour at 0.035.
ViewColour quaternary(double opacity) { return ViewColour::of(ViewColour::Role::label).withOpacity(0.1 * opacity); }

} // namespace trelis::EditorCards
