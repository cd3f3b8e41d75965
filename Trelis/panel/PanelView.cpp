#include "Trelis/panel/PanelView.h"

#include <algorithm>
#include <string>

namespace trelis {

namespace {

double pad(PanelLayout layout) { return layout == PanelLayout::panel ? 10 : 5; }

std::string headerTitle(PanelSection::Kind kind) {
    switch (kind) {
    case PanelSection::Kind::didntFit: return "Didn\u2019t fit";
    case PanelSection::Kind::hidden: return "Hidden";
    case PanelSection::Kind::alwaysHidden: return "Always Hidden";
    }
    return "";
}

// A substitute icon: a template never larger than 16 pt, any other icon never larger than 20 pt,
// and neither taller than the well's inner box; templates take the ink.
View iconGlyph(const PanelTileArt& art, const Image& icon, Size well, const PanelInk& ink) {
    const double side = std::max(0.0, std::min(well.height - 6, icon.isTemplate ? 16.0 : 20.0));
    if (art.iconPixels) {
        ImageOptions options;
        options.isTemplate = icon.isTemplate;
        options.resizable = true;
        options.scale = 2;
        return Views::image(art.iconPixels, options).foreground(ink(0.92, 0.86)).frame(side, side);
    }
    return Views::symbol(icon.kind == Image::Kind::symbol ? icon.name : std::string("app.dashed"))
        .font(Font{side})
        .foreground(ink(0.92, 0.86))
        .frame(side, side);
}

View tileImage(const PanelTileArt& art, Size well, const PanelInk& ink) {
    if (const auto* picture = std::get_if<PanelTileArt::Picture>(&art.image); picture && picture->image) {
        ImageOptions options;
        options.isTemplate = picture->isMonochrome;
        options.resizable = true;
        return Views::image(picture->image, options)
            .foreground(ink(0.92, 0.86))
            .frame(std::min(picture->size.width, well.width), std::min(picture->size.height, well.height));
    }
    if (const auto* icon = std::get_if<Image>(&art.image)) return iconGlyph(art, *icon, well, ink);
    return View();
}

// The caret after the typed text, in the accent colour; it blinks by its opacity for as long as it
// is on screen.
View caret(const PanelViewActions& actions) {
    View bar = Views::rectangle(ViewColour::of(ViewColour::Role::accent)).frame(1.5, 15).opacity(actions.caretOn ? 1 : 0);
    if (actions.blinkCaret) bar = bar.task(actions.blinkCaret);
    return bar.accessibilityIdentifier("panel.caret");
}

} // namespace

ViewColour PanelInk::operator()(double dark, double light) const {
    return scheme == ColourScheme::dark ? ViewColour::fixed(0xFFFFFFFF).withOpacity(dark)
                                        : ViewColour::fixed(0xFF000000).withOpacity(light);
}

ViewColour PanelInk::over(double under, double total) const {
    const double opacity = under >= 1 ? 0 : std::max(0.0, 1 - (1 - total) / (1 - under));
    return (*this)(opacity, opacity);
}

View panelTileLabel(const PanelTileArt& art, const PanelGrid& grid, double width, const PanelInk& ink) {
    const Size well = grid.wellSize(width);
    View image = tileImage(art, well, ink).frame(well.width, well.height).opacity(art.dimmed ? 0.35 : 1);
    if (!grid.showsNames) return image;
    return Views::vStack({image, Views::text(art.name).font(Font{11}).foreground(ink(0.64, 0.6)).lineLimit(1)
                                     .truncation(Truncation::tail)
                                     .frame(FrameSpec{.width = width, .height = grid.metrics.labelHeight})},
                         HorizontalAlignment::center, grid.metrics.labelGap);
}

View panelTileWell(View label, const PanelGrid& grid, double width, double height, bool selected, const PanelInk& ink) {
    const Size well = grid.wellSize(width);
    const bool row = grid.layout == PanelLayout::row;
    const double radius = row ? 8 : 13;
    // At rest a faint well in the panel layout and none in the row; lit under the pointer or the
    // selection; darker while the button is held down. The tints lie over the resting fill, so
    // the two add up to the lit or pressed one.
    const double lit = ink.opacity(0.13, 0.085);
    const double pressed = ink.opacity(0.2, 0.13);
    const double under = selected ? lit : row ? 0 : ink.opacity(0.075, 0.05);
    View shown = label.frame(well.width, well.height, Alignment::top);
    if (under > 0) shown = shown.background(Views::roundedRectangle(radius, ink(under, under)));
    // The label hangs below the well (the name), so the pointer over the name lights it too.
    shown = shown.hoverTint(ink.over(under, std::max(lit, under)), ShapeKind::roundedRectangle, radius,
                            ink.over(under, pressed));
    return shown.frame(width, height, Alignment::top);
}

namespace {

View tile(const PanelTile& tile, const PanelGrid::Placement& placement, const PanelGrid& grid,
          const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const Rect frame = placement.frame;
    const PanelInk ink{content.scheme};
    if (tile.isFold()) {
        // The fold tile stands at the end of the Hidden block and toggles the Always Hidden section:
        // "+" and the count while folded, a chevron while open.
        const bool open = content.showsAlwaysHidden;
        int count = 0;
        for (const auto& block : content.blocks)
            if (block.kind == PanelSection::Kind::alwaysHidden) {
                count = block.count;
                break;
            }
        const Size well = grid.wellSize(std::nullopt);
        View glyph = (open ? Views::symbol("chevron.up").font(Font{12, true}) : Views::text("+" + std::to_string(count)).font(Font{13}))
                         .foreground(ink(0.64, 0.6))
                         .frame(well.width, well.height);
        if (grid.showsNames)
            glyph = Views::vStack({glyph, Views::text("Always Hidden").font(Font{9.5}).foreground(ink(0.64, 0.6)).lineLimit(1)
                                              .truncation(Truncation::tail)
                                              .frame(FrameSpec{.width = grid.metrics.tileSize.width,
                                                               .height = grid.metrics.labelHeight})},
                                  HorizontalAlignment::center, grid.metrics.labelGap);
        const bool lit = content.selected == tile || drag.target == PanelDropZones::Hit::fold();
        View button = Views::button(panelTileWell(glyph, grid, frame.width(), frame.height(), lit, ink),
                                    actions.onFold, ButtonStyle::plain)
                          .accessibilityLabel(open ? "Fold Always Hidden" : "Show Always Hidden")
                          .accessibilitySelected(content.selected == tile)
                          .help("Always Hidden");
        return button.frame(frame.width(), frame.height()).offset(frame.minX(), frame.minY()).id("fold");
    }
    const auto art = content.art.find(tile);
    if (art == content.art.end()) return View().frame(frame.width(), frame.height()).offset(frame.minX(), frame.minY());
    const bool selected = content.selected == tile;
    View label = panelTileLabel(art->second, grid, frame.width(), ink);
    View button = Views::button(panelTileWell(label, grid, frame.width(), frame.height(), selected, ink),
                                [press = actions.onPress, tile] {
                                    if (press) press(tile);
                                },
                                ButtonStyle::plain)
                      .accessibilityLabel(art->second.name)
                      .accessibilitySelected(selected)
                      .help(art->second.dimmed ? art->second.name + "\nNot running" : art->second.name)
                      .contextMenu([menu = actions.tileMenu, tile] {
                          return menu ? menuChoices(menu(tile)) : std::vector<MenuChoice>{};
                      });
    if (drag.tile == tile) button = button.opacity(0.35);
    if (actions.onTileDrag && content.draggable.contains(tile)) {
        const Size well = grid.wellSize(frame.width());
        const Point wellCenter{frame.width() / 2, well.height / 2};  // the well hangs at the tile's top
        const auto report = [drag = actions.onTileDrag, tile, wellCenter](PanelTileDrag::Kind kind) {
            return [drag, tile, wellCenter, kind](const DragValue& value) {
                drag(tile, PanelTileDrag{kind, value.location, wellCenter});
            };
        };
        button = button.frame(frame.width(), frame.height())
                     .gesture(DragGestureSpec{4, "", report(PanelTileDrag::Kind::moved), report(PanelTileDrag::Kind::ended)});
    }
    return button.frame(frame.width(), frame.height())
        .offset(frame.minX(), frame.minY())
        .id(tile.searchKey().value_or("tile"));
}

View gridCanvas(const PanelBlock& block, const PanelContent& content, const PanelViewActions& actions,
                const PanelDragState& drag) {
    const PanelGrid& grid = block.grid;
    const PanelInk ink{content.scheme};
    std::vector<View> layers;
    layers.push_back(View().frame(grid.contentSize.width, grid.contentSize.height));
    for (const auto& row : grid.rows)
        for (const auto& placement : row) layers.push_back(tile(placement.tile, placement, grid, content, actions, drag));
    for (const auto& divider : grid.dividers)
        layers.push_back(Views::capsule(ink(0.4, 0.36))
                             .frame(1, divider.height() / 2)
                             .frame(divider.width(), divider.height())
                             .offset(divider.minX(), divider.minY()));
    // What the scroll view brings into sight for the keyboard's selection: the selected tile with
    // a margin above and below, so the tile does not stop flush with the edge.
    if (content.scrollHeight && content.selected)
        if (auto selected = grid.frame(*content.selected)) {
            const double grow = pad(content.layout);
            // The id inside the offset, so that the frame found under it is the moved one.
            layers.push_back(View()
                                 .frame(selected->width(), selected->height() + 2 * grow)
                                 .id(panelSelectionAnchor)
                                 .offset(selected->minX(), selected->minY() - grow));
        }
    return Views::zStack(std::move(layers), Alignment::topLeading)
        .frame(grid.contentSize.width, grid.contentSize.height, Alignment::topLeading)
        .id(panelFrameID(PanelFrameKey::gridOf(block.kind)));
}

View header(const PanelBlock& block, double width, const PanelInk& ink) {
    std::vector<View> parts{Views::text(headerTitle(block.kind)).foreground(ink(0.64, 0.6))};
    if (block.kind == PanelSection::Kind::didntFit)
        parts.push_back(Views::text(std::to_string(block.count)).foreground(ink(0.4, 0.36)));
    parts.push_back(Views::spacer(0));
    View line = Views::hStack(std::move(parts), VerticalAlignment::center, 6)
                    .font(Font{12})
                    .padding(EdgeInsets{0, 4, 6, 4})
                    .frame(FrameSpec{.minWidth = width});
    if (block.kind == PanelSection::Kind::didntFit) line = line.help("macOS had no room for these in the menu bar");
    return line;
}

View blocks(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const PanelInk ink{content.scheme};
    std::vector<View> shown;
    for (const auto& block : content.blocks) {
        if (content.layout == PanelLayout::row) {
            shown.push_back(gridCanvas(block, content, actions, drag));
            continue;
        }
        std::vector<View> parts;
        if (block.foldable && content.fold != PanelOptions::AlwaysHiddenFold::tile && block.count > 0) {
            // The fold's own control: a capsule with the count, or a handle.
            const std::string label = block.isFolded ? "Always Hidden (" + std::to_string(block.count) + ")" : "Always Hidden";
            parts.push_back(Views::button(Views::text(label).font(Font{11}).foreground(ink(0.64, 0.6)), actions.onFold,
                                          ButtonStyle::plain)
                                .accessibilityLabel(block.isFolded ? "Show Always Hidden" : "Fold Always Hidden")
                                .id(panelFrameID(PanelFrameKey::fold())));
        } else if (block.showsHeader) {
            parts.push_back(header(block, content.width, ink));
        }
        if (!block.isFolded) parts.push_back(gridCanvas(block, content, actions, drag));
        View stack = Views::vStack(std::move(parts), HorizontalAlignment::trailing, 0);
        if (block.kind == PanelSection::Kind::didntFit) stack = stack.padding(EdgeInsets{0, 0, 10, 0});
        shown.push_back(stack.id(panelFrameID(PanelFrameKey::sectionOf(block.kind))));
    }
    if (content.layout == PanelLayout::row) return Views::hStack(std::move(shown), VerticalAlignment::center, 0);
    return Views::vStack(std::move(shown), HorizontalAlignment::trailing, 0);
}

View body(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const PanelInk ink{content.scheme};
    if (content.isEmpty() && !content.query.empty())
        return Views::text("No results")
            .font(Font{12})
            .foreground(ink(0.64, 0.6))
            .padding(EdgeInsets{6, 6, 4, 6})
            .frame(FrameSpec{.width = content.width, .alignment = Alignment::leading});
    if (content.isEmpty())
        return Views::vStack({Views::text("Nothing hidden").font(Font{12}).foreground(ink(0.64, 0.6)),
                              Views::text("\u2318-drag an icon left of \u2039 to hide it.").font(Font{11}).foreground(ink(0.4, 0.36))},
                             HorizontalAlignment::leading, 3)
            .padding(EdgeInsets{6, 6, 4, 6})
            .frame(FrameSpec{.minWidth = 150, .alignment = Alignment::leading});
    return blocks(content, actions, drag);
}

} // namespace

std::string panelFrameID(PanelFrameKey key) {
    const std::string kind(toRaw(key.section));
    switch (key.kind) {
    case PanelFrameKey::Kind::section: return "panel.section." + kind;
    case PanelFrameKey::Kind::grid: return "panel.grid." + kind;
    case PanelFrameKey::Kind::fold: return "panel.fold";
    }
    return "";
}

View panelEdgeGrip(PanelGripState state, const PanelInk& ink, std::function<void(bool)> onHover,
                   std::function<void(double, bool)> onDrag, std::function<void()> onReset, std::string space) {
    if (!state.shows) return Views::spacer(0);
    View capsule = Views::capsule(state.gripActive ? ink(0.64, 0.6) : ink(0.4, 0.36))
                       .frame(4, 26)
                       .opacity(state.gripActive ? 1 : state.panelHovered ? 0.55 : 0)
                       .accessibilityIdentifier("panel.grip");
    View strip = Views::zStack({Views::rectangle(ViewColour::fixed(0x00000000)), capsule}).frame(FrameSpec{.width = 20});
    if (onHover) strip = strip.onHover(std::move(onHover));
    DragGestureSpec drag;
    drag.minimumDistance = 1;
    drag.coordinateSpace = std::move(space);
    drag.onChanged = [onDrag](const DragValue& value) {
        if (onDrag) onDrag(value.location.x, false);
    };
    drag.onEnded = [onDrag](const DragValue& value) {
        if (onDrag) onDrag(value.location.x, true);
    };
    return strip.onTapGesture(std::move(onReset), 2).gesture(std::move(drag));
}

View columnTip(const std::string& text, const PanelInk& ink) {
    return Views::text(text)
        .font(Font{11})
        .foreground(ink(0.92, 0.86))
        .padding(EdgeInsets{3, 8, 3, 8})
        .background(Views::roundedRectangle(7, ink(0.08, 0.08)))
        .accessibilityIdentifier("panel.columnTip");
}

PanelViewActions PanelViewActions::inert() {
    return {[](const PanelTile&) {}, [] {}, [] {}, [](const PanelTile&) { return std::vector<PanelMenuRow>{}; },
            [] { return std::vector<PanelMenuRow>{}; }, {}, true, {}};
}

std::vector<MenuChoice> menuChoices(const std::vector<PanelMenuRow>& rows) {
    std::vector<MenuChoice> choices;
    for (const auto& row : rows) {
        switch (row.kind) {
        case PanelMenuRow::Kind::divider: choices.push_back(MenuChoice::separator()); break;
        case PanelMenuRow::Kind::header: choices.push_back({row.title, {}}); break;
        case PanelMenuRow::Kind::check:
            choices.push_back({row.title, row.enabled ? row.action : std::function<void()>{}, row.on});
            break;
        case PanelMenuRow::Kind::action: choices.push_back({row.title, row.action}); break;
        }
    }
    return choices;
}

View panelView(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const PanelInk ink{content.scheme};
    const double margin = pad(content.layout);
    std::vector<View> column;
    const bool searching = !content.query.empty();
    if (searching) {
        View typed = Views::hStack({Views::text(content.query).lineLimit(1).truncation(Truncation::head).foreground(ink(0.92, 0.86))
                                        .accessibilityIdentifier("panel.query"),
                                    caret(actions)},
                                   VerticalAlignment::center, 1);
        View field = Views::hStack({Views::symbol("magnifyingglass").font(Font{11}).foreground(ink(0.4, 0.36)), typed,
                                    Views::spacer(0)},
                                   VerticalAlignment::center, 7)
                         .font(Font{13})
                         .padding(EdgeInsets{0, 10, 0, 10})
                         .frame(content.width, content.layout == PanelLayout::panel ? 30 : 28)
                         .background(Views::roundedRectangle(10, ink(0.075, 0.05)));
        column.push_back(field.padding(EdgeInsets{margin, margin, content.layout == PanelLayout::panel ? 10.0 : 5.0, margin}));
    }
    const bool settingsButton = content.showsSettingsButton && !content.isEmpty();
    View inner = body(content, actions, drag)
                     .padding(EdgeInsets{searching ? 0 : margin, margin, margin + (settingsButton ? 14 : 0), margin});
    if (content.scrollHeight)
        inner = Views::scrollView(inner).frame(FrameSpec{.height = *content.scrollHeight}).id("panel.scroll." +
                                                                                              std::to_string(content.scrollID));
    column.push_back(inner);
    View stack = Views::vStack(std::move(column), HorizontalAlignment::trailing, 0).fixedSize();
    if (settingsButton)
        stack = stack.overlay(Views::button(Views::symbol("gearshape").font(Font{11}).foreground(ink(0.4, 0.36)).frame(18, 18),
                                            actions.onSettings, ButtonStyle::plain)
                                  .accessibilityLabel("Ambrel Settings")
                                  .help("Ambrel Settings")
                                  .padding(EdgeInsets{0, 0, 4, margin}),
                              Alignment::bottomTrailing);
    if (content.columnsTip && content.layout == PanelLayout::panel && !content.isEmpty())
        stack = stack.overlay(columnTip(*content.columnsTip, ink).padding(EdgeInsets{0, 16, 0, 0}), Alignment::leading);
    // The whole rectangle is the panel's: gaps between tiles take the pointer and the menu too.
    stack = stack.background(Views::rectangle(ViewColour::fixed(0x00000000)));
    return stack.contextMenu([menu = actions.panelMenu] { return menu ? menuChoices(menu()) : std::vector<MenuChoice>{}; })
        .colourScheme(content.scheme);
}

} // namespace trelis
