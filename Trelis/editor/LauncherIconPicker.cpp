/*
 * Draws a headline, an optional row for the app's own icon, a search field and a grid of symbols.
 * body() asks currentChoice() and results() once each; its cell helper compares each choice with
 * the current one to draw the mark. Throughout, an empty optional stands for the app icon. The
 * query is an input: typing only calls queryChanged, and the grid follows once the owner draws the
 * picker again with the new text.
 */
#include "Trelis/editor/LauncherIconPicker.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/AppLaunchersStrip.h"
#include "Trelis/extras/AppLauncher.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/settings/SettingsView.h"
#include "Trelis/settings/SymbolCatalog.h"
#include "platform/text/TextFormat.h"

namespace trelis {

namespace {

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour tertiary() { return ViewColour::of(ViewColour::Role::tertiaryLabel); }
ViewColour accent() { return ViewColour::of(ViewColour::Role::accent); }

// True for an empty text as well, since no character is found; a query of spaces and tabs alone
// thus counts as no search.
bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

} // namespace

// For launchers an unset symbol is returned as it is and marks the app icon's cell. Otherwise the
// name that is drawn now is asked for, so a button without a stored symbol can still have its cell
// marked; with no appState the stored symbol or bolt.fill answers.
std::optional<std::string> LauncherIconPicker::currentChoice() const {
    if (offersAppIcon) return spec.symbol;
    return appState ? ExtraGlyphs::symbolName(spec, appState->environment().desktop) : spec.symbol.value_or("bolt.fill");
}

// A search needs no appState, but the curated list does; without one a blank query gives an empty
// list, and body() then shows its no-match text.
std::vector<std::string> LauncherIconPicker::results() const {
    if (!blank(query)) return SymbolCatalog::search(query, 240);
    return appState ? AppLauncher::launcherSymbolChoices(appState->environment().desktop) : std::vector<std::string>{};
}

View LauncherIconPicker::body() const {
    const auto current = currentChoice();
    // Captures by reference, which holds because cells are built only while body() runs.
    auto cell = [&](std::optional<std::string> choice) {
        const bool isCurrent = choice == current;
        // A copy with the symbol cleared, so that the look-up and the glyph are for the app's icon
        // even while the launcher has a symbol stored.
        ExtraItemSpec withAppIcon = spec;
        withAppIcon.symbol.reset();
        // The app icon at 16 pt; an app without one shows the dashed app at the symbols' 14 pt.
        const bool hasAppIcon = !choice && appState && AppLauncher::appIcon(withAppIcon, 16, appState->environment().desktop);
        View glyph = choice       ? Views::symbol(*choice).font(Font{14})
                     : hasAppIcon ? launcherGlyph(*appState, withAppIcon, 16)
                                  : Views::symbol("app.dashed").font(Font{14});
        // The label also serves as the cell's id. It leaves out the "(current)" mark, so the id
        // stays the same when the choice moves to another cell.
        const std::string label = choice ? *choice : "App icon";
        return Views::button(glyph.foreground(isCurrent ? accent() : ViewColour::of(ViewColour::Role::label))
                                 .frame(30, 30)
                                 .background(Views::roundedRectangle(8, isCurrent ? accent().withOpacity(0.16)
                                                                                  : secondary().withOpacity(0.09)))
                                 .overlay(isCurrent ? Views::stroke(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 1.5}, accent(), 8)
                                                    : View()),
                             [choose = choose, choice] {
                                 // Runs after body() has returned, hence the copies of choose and
                                 // choice; without a choose the click does nothing.
                                 if (choose) choose(choice);
                             },
                             ButtonStyle::plain)
            .accessibilityLabel(isCurrent ? label + " (current)" : label)
            .id(label);
    };

    std::vector<View> rows{Views::text("Menu bar icon").font(SettingsFonts::headline)};
    if (offersAppIcon) {
        rows.push_back(Views::hStack({cell(std::nullopt),
                                      Views::text("App icon").font(SettingsFonts::caption).foreground(tertiary()).lineLimit(1),
                                      Views::spacer(0)},
                                     VerticalAlignment::center, 8));
        rows.push_back(Views::divider());
    }
    TextFieldSpec field;
    field.text = query;
    // Grouped and in the digits of the person's locale ("12,345" in English).
    field.placeholder =
        "Search from " + TextFormat::number(static_cast<double>(SymbolCatalog::all().size()), TextFormat::currentLocale(), 0) + " icons";
    field.onChange = queryChanged;
    field.focused = true;
    field.style = FieldStyle::plain;  // the capsule around it is its face
    rows.push_back(Views::hStack({Views::symbol("magnifyingglass").foreground(tertiary()), Views::textField(field)},
                                 VerticalAlignment::center, 6)
                       .font(SettingsFonts::callout)
                       .padding(EdgeInsets{6, 10, 6, 10})
                       .background(Views::capsule(secondary().withOpacity(0.09))));
    const auto found = results();
    View content;
    if (found.empty()) {
        content = Views::text("No icons match")
                      .font(SettingsFonts::callout)
                      .foreground(tertiary())
                      .frame(FrameSpec{.maxWidth = std::numeric_limits<double>::infinity()})
                      .padding(EdgeInsets{24, 0, 0, 0});
    } else {
        std::vector<View> cells;
        for (const auto& name : found) cells.push_back(cell(name));
        content = Views::grid(std::vector<GridColumn>(8, GridColumn::fixed(30)), std::move(cells), 6, 6);
    }
    // The height is fixed, so the picker keeps its size whether a search finds two symbols or
    // hundreds.
    rows.push_back(Views::scrollView(content).frame(FrameSpec{.height = 210}).id("trelis.iconPicker.results"));
    return Views::vStack(std::move(rows), HorizontalAlignment::leading, 10).padding(14).frame(FrameSpec{.width = 306});
}

} // namespace trelis
