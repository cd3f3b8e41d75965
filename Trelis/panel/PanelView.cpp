#include "Trelis/panel/PanelView.h"

#include <algorithm>
#include <string>

namespace trelis {

namespace {

// Ink: the label colour at an opacity (the dark appearance's and the light one's are close; the
// light one is used).
ViewColour ink(double opacity) { return ViewColour::of(ViewColour::Role::label).withOpacity(opacity); }

double pad(PanelLayout layout) { return layout == PanelLayout::panel ? 10 : 5; }

std::string headerTitle(PanelSection::Kind kind) {
    switch (kind) {
    case PanelSection::Kind::didntFit: return "Didn\u2019t fit";
    case PanelSection::Kind::hidden: return "Hidden";
    case PanelSection::Kind::alwaysHidden: return "Always Hidden";
    }
    return "";
}

View tileImage(const PanelTileArt& art, Size well) {
    if (const auto* picture = std::get_if<PanelTileArt::Picture>(&art.image); picture && picture->image) {
        ImageOptions options;
        options.isTemplate = picture->isMonochrome;
        options.resizable = true;
        return Views::image(picture->image, options)
            .frame(std::min(picture->size.width, well.width), std::min(picture->size.height, well.height));
    }
    const auto& icon = std::get<Image>(art.image);
    return Views::symbol(icon.kind == Image::Kind::symbol ? icon.name : std::string("app.dashed"))
        .font(Font{18});
}

} // namespace

View panelTileLabel(const PanelTileArt& art, const PanelGrid& grid, double width) {
    const Size well = grid.wellSize(width);
    View image = tileImage(art, well).frame(well.width, well.height).opacity(art.dimmed ? 0.35 : 1);
    if (!grid.showsNames) return image;
    return Views::vStack({image, Views::text(art.name).font(Font{10}).lineLimit(1).truncation(Truncation::tail)
                                     .frame(FrameSpec{.width = width, .height = grid.metrics.labelHeight})},
                         HorizontalAlignment::center, grid.metrics.labelGap);
}

View panelTileWell(View label, const PanelGrid& grid, double width, double height, bool selected) {
    const Size well = grid.wellSize(width);
    const bool row = grid.layout == PanelLayout::row;
    const double radius = row ? 8 : 13;
    // At rest a faint well in the panel layout and none in the row; lit under the pointer or the
    // selection. The pointer's tint lies under the resting fill, so the two add up to the lit one.
    constexpr double lit = 0.085;
    const double rest = row ? 0 : 0.05;
    View shown = label.frame(well.width, well.height, Alignment::top);
    if (selected) {
        shown = shown.background(Views::roundedRectangle(radius, ink(lit)));
    } else {
        if (rest > 0) shown = shown.background(Views::roundedRectangle(radius, ink(rest)));
        // The label hangs below the well (the name), so the pointer over the name lights it too.
        shown = shown.hoverTint(ink(1 - (1 - lit) / (1 - rest)), ShapeKind::roundedRectangle, radius);
    }
    return shown.frame(width, height, Alignment::top);
}

namespace {

View tile(const PanelTile& tile, const PanelGrid::Placement& placement, const PanelGrid& grid,
          const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const Rect frame = placement.frame;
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
                         .foreground(ink(0.6))
                         .frame(well.width, well.height);
        if (grid.showsNames)
            glyph = Views::vStack({glyph, Views::text("Always Hidden").font(Font{9.5}).foreground(ink(0.6)).lineLimit(1)
                                              .truncation(Truncation::tail)
                                              .frame(FrameSpec{.width = grid.metrics.tileSize.width,
                                                               .height = grid.metrics.labelHeight})},
                                  HorizontalAlignment::center, grid.metrics.labelGap);
        const bool lit = content.selected == tile || drag.target == PanelDropZones::Hit::fold();
        View button = Views::button(panelTileWell(glyph, grid, frame.width(), frame.height(), lit),
                                    actions.onFold, ButtonStyle::plain)
                          .accessibilityLabel(open ? "Fold Always Hidden" : "Show Always Hidden")
                          .accessibilitySelected(content.selected == tile)
                          .help("Always Hidden");
        return button.frame(frame.width(), frame.height()).offset(frame.minX(), frame.minY()).id("fold");
    }
    const auto art = content.art.find(tile);
    if (art == content.art.end()) return View().frame(frame.width(), frame.height()).offset(frame.minX(), frame.minY());
    const bool selected = content.selected == tile;
    View label = panelTileLabel(art->second, grid, frame.width());
    View button = Views::button(panelTileWell(label, grid, frame.width(), frame.height(), selected),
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
    std::vector<View> layers;
    layers.push_back(View().frame(grid.contentSize.width, grid.contentSize.height));
    for (const auto& row : grid.rows)
        for (const auto& placement : row) layers.push_back(tile(placement.tile, placement, grid, content, actions, drag));
    for (const auto& divider : grid.dividers)
        layers.push_back(Views::capsule(ink(0.4))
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

View header(const PanelBlock& block, double width) {
    std::vector<View> parts{Views::text(headerTitle(block.kind)).foreground(ink(0.6))};
    if (block.kind == PanelSection::Kind::didntFit)
        parts.push_back(Views::text(std::to_string(block.count)).foreground(ink(0.36)));
    parts.push_back(Views::spacer(0));
    View line = Views::hStack(std::move(parts), VerticalAlignment::center, 6)
                    .font(Font{12})
                    .padding(EdgeInsets{0, 4, 6, 4})
                    .frame(FrameSpec{.minWidth = width});
    if (block.kind == PanelSection::Kind::didntFit) line = line.help("macOS had no room for these in the menu bar");
    return line;
}

View blocks(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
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
            parts.push_back(Views::button(Views::text(label).font(Font{11}).foreground(ink(0.6)), actions.onFold,
                                          ButtonStyle::plain)
                                .accessibilityLabel(block.isFolded ? "Show Always Hidden" : "Fold Always Hidden")
                                .id(panelFrameID(PanelFrameKey::fold())));
        } else if (block.showsHeader) {
            parts.push_back(header(block, content.width));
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
    if (content.isEmpty() && !content.query.empty())
        return Views::text("No results")
            .font(Font{12})
            .foreground(ink(0.6))
            .padding(EdgeInsets{6, 6, 4, 6})
            .frame(FrameSpec{.width = content.width, .alignment = Alignment::leading});
    if (content.isEmpty())
        return Views::vStack({Views::text("Nothing hidden").font(Font{12}).foreground(ink(0.6)),
                              Views::text("\u2318-drag an icon left of \u2039 to hide it.").font(Font{11}).foreground(ink(0.36))},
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

View panelEdgeGrip(bool shows, bool panelHovered, std::function<void(double, bool)> onDrag, std::function<void()> onReset,
                   std::string space) {
    if (!shows) return Views::spacer(0);
    View capsule = Views::capsule(ink(0.4)).frame(4, 26).opacity(panelHovered ? 0.55 : 0);
    View strip = Views::zStack({Views::rectangle(ViewColour::fixed(0x00000000)), capsule}).frame(FrameSpec{.width = 20});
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

View columnTip(const std::string& text) {
    return Views::text(text)
        .font(Font{11})
        .foreground(ink(0.86))
        .padding(EdgeInsets{3, 8, 3, 8})
        .background(Views::roundedRectangle(7, ink(0.08)))
        .accessibilityIdentifier("panel.columnTip");
}

PanelViewActions PanelViewActions::inert() {
    return {[](const PanelTile&) {}, [] {}, [] {}, [](const PanelTile&) { return std::vector<PanelMenuRow>{}; },
            [] { return std::vector<PanelMenuRow>{}; }, {}};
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
    const double margin = pad(content.layout);
    std::vector<View> column;
    const bool searching = !content.query.empty();
    if (searching) {
        View field = Views::hStack({Views::symbol("magnifyingglass").font(Font{11}).foreground(ink(0.36)),
                                    Views::text(content.query).lineLimit(1).truncation(Truncation::head).foreground(ink(0.86))
                                        .accessibilityIdentifier("panel.query"),
                                    Views::spacer(0)},
                                   VerticalAlignment::center, 7)
                         .font(Font{13})
                         .padding(EdgeInsets{0, 10, 0, 10})
                         .frame(content.width, content.layout == PanelLayout::panel ? 30 : 28)
                         .background(Views::roundedRectangle(10, ink(0.05)));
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
        stack = stack.overlay(Views::button(Views::symbol("gearshape").font(Font{11}).foreground(ink(0.36)).frame(18, 18),
                                            actions.onSettings, ButtonStyle::plain)
                                  .accessibilityLabel("Ambrel Settings")
                                  .help("Ambrel Settings")
                                  .padding(EdgeInsets{0, 0, 4, margin}),
                              Alignment::bottomTrailing);
    if (content.columnsTip && content.layout == PanelLayout::panel && !content.isEmpty())
        stack = stack.overlay(columnTip(*content.columnsTip).padding(EdgeInsets{0, 16, 0, 0}), Alignment::leading);
    // The whole rectangle is the panel's: gaps between tiles take the pointer and the menu too.
    stack = stack.background(Views::rectangle(ViewColour::fixed(0x00000000)));
    return stack.contextMenu([menu = actions.panelMenu] { return menu ? menuChoices(menu()) : std::vector<MenuChoice>{}; });
}

} // namespace trelis
