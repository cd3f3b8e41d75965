#include "Trelis/panel/PanelView.h"

#include "core/panel/PanelPictureFrame.h"
#include "platform/text/TextFormat.h"

#include <algorithm>
#include <string>

namespace trelis {

namespace {

double pad(PanelLayout layout) { return layout == PanelLayout::panel ? 10 : 5; }

// A count as the person's locale writes numbers.
std::string countText(int count) { return TextFormat::number(count, TextFormat::currentLocale(), 0); }

// The Always Hidden count of the content: its block's, 0 when it has none.
int alwaysHiddenCount(const PanelContent& content) {
    for (const auto& block : content.blocks)
        if (block.kind == PanelSection::Kind::alwaysHidden) return block.count;
    return 0;
}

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

// A picture as the bar drew it, centred in the well on whole device pixels and never larger than
// the bar drew it; an ink mask takes the ink, or the accent when the bar drew it highlighted.
View pictureGlyph(const PanelPicture& picture, Size well, const PanelInk& ink) {
    const Size inner{std::max(0.0, well.width - 6), std::max(0.0, well.height - 6)};
    const PanelPictureFrame fit = PanelPictureFrame::fitScale(picture.image->width, picture.image->height, picture.size,
                                                              well, inner, picture.displayScale);
    ImageOptions options;
    options.isTemplate = picture.isMonochrome;
    options.resizable = true;
    options.interpolation = fit.isOneToOne ? ImageInterpolation::none : ImageInterpolation::high;
    View image = Views::image(picture.image, options).frame(fit.frame.width(), fit.frame.height());
    if (picture.isMonochrome)
        image = image.foreground(picture.isHighlighted ? ViewColour::of(ViewColour::Role::accent) : ink(0.92, 0.86));
    return image.offset(fit.frame.minX(), fit.frame.minY()).frame(well.width, well.height, Alignment::topLeading);
}

View tileImage(const PanelTileArt& art, Size well, const PanelInk& ink) {
    if (const auto* picture = std::get_if<PanelTileArt::Picture>(&art.image); picture && picture->image) {
        // A picture too soft for the display gives way to its application's icon, unless the bar
        // drew it highlighted (the icon would not show that).
        if (picture->isTooBlurry && !picture->isHighlighted && art.appIcon) return iconGlyph(art, *art.appIcon, well, ink);
        return pictureGlyph(*picture, well, ink);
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

View panelTileLabel(const PanelTileArt& art, const PanelGrid& grid, double width, const PanelInk& ink, bool glyphOnly) {
    const Size well = grid.wellSize(width);
    View image = tileImage(art, well, ink).frame(well.width, well.height).opacity(art.dimmed ? 0.35 : 1);
    if (!grid.showsNames || glyphOnly) return image;
    return Views::vStack({image, Views::text(art.name).font(Font{11}).foreground(ink(0.64, 0.6)).lineLimit(1)
                                     .truncation(Truncation::tail)
                                     .frame(FrameSpec{.width = width, .height = grid.metrics.labelHeight})},
                         HorizontalAlignment::center, grid.metrics.labelGap);
}

View panelTileWell(View label, const PanelGrid& grid, double width, double height, bool selected, const PanelInk& ink,
                   std::optional<PanelTileState> state) {
    const Size well = grid.wellSize(width);
    const bool row = grid.layout == PanelLayout::row;
    const double radius = row ? 8 : 13;
    // At rest a faint well in the panel layout and none in the row; lit under the pointer or the
    // selection; darker while the button is held down. The tints lie over the resting fill, so
    // the two add up to the lit or pressed one.
    const double lit = ink.opacity(0.13, 0.085);
    const double pressed = ink.opacity(0.2, 0.13);
    const double rest = row ? 0 : ink.opacity(0.075, 0.05);
    View shown = label.frame(well.width, well.height, Alignment::top);
    if (!state) {
        const double under = selected ? lit : rest;
        if (under > 0) shown = shown.background(Views::roundedRectangle(radius, ink(under, under)));
        // The label hangs below the well (the name), so the pointer over the name lights it too.
        shown = shown.hoverTint(ink.over(under, std::max(lit, under)), ShapeKind::roundedRectangle, radius,
                                ink.over(under, pressed));
        return shown.frame(width, height, Alignment::top);
    }
    // One fill in the pressed ink whose opacity brings it down to the resting or lit one, so that
    // the owner's redraws fade it from one to the other.
    const double level = state->pressed ? pressed : selected || state->hovered ? lit : rest;
    shown = shown.background(Views::roundedRectangle(radius, ink(0.2, 0.13)).opacity(level / pressed));
    View tile = shown.frame(width, height, Alignment::top);
    // Held down, the tile (well and name) draws a little smaller about its middle.
    if (state->pressed) tile = tile.scaleEffect(0.94);
    return tile;
}

namespace {

// The tile's hover and press as the owner keeps them; none when it keeps none.
std::optional<PanelTileState> keptState(const PanelTile& tile, const PanelViewActions& actions) {
    if (!actions.ownerTracksPointer) return std::nullopt;
    const bool hovered = actions.hovered == tile;
    return PanelTileState{hovered, hovered && actions.pressed == tile};
}

View tile(const PanelTile& tile, const PanelGrid::Placement& placement, const PanelGrid& grid,
          const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const Rect frame = placement.frame;
    const PanelInk ink{content.scheme};
    if (tile.isFold()) {
        // The fold tile stands at the end of the Hidden block and toggles the Always Hidden section:
        // "+" and the count while folded, a chevron while open.
        const bool open = content.showsAlwaysHidden;
        const int count = alwaysHiddenCount(content);
        const Size well = grid.wellSize(std::nullopt);
        // The chevron and the count fade into each other as the fold opens and closes.
        View mark = open ? Views::symbol("chevron.up").font(Font::of(12, FontWeight::semibold)).id("fold chevron")
                         : Views::text("+" + countText(count)).font(Font::of(13, FontWeight::medium, true)).id("fold count");
        View glyph = Views::zStack({mark.transition(Transition::opacity())})
                         .foreground(ink(0.64, 0.6))
                         .frame(well.width, well.height)
                         .animation(Animation::easeOut(0.15), open ? "open" : "folded");
        if (grid.showsNames)
            glyph = Views::vStack({glyph, Views::text("Always Hidden").font(Font{9.5}).foreground(ink(0.64, 0.6)).lineLimit(1)
                                              .truncation(Truncation::tail)
                                              .frame(FrameSpec{.width = grid.metrics.tileSize.width,
                                                               .height = grid.metrics.labelHeight})},
                                  HorizontalAlignment::center, grid.metrics.labelGap);
        const bool lit = content.selected == tile || drag.target == PanelDropZones::Hit::fold();
        View button = Views::button(panelTileWell(glyph, grid, frame.width(), frame.height(), lit, ink, keptState(tile, actions)),
                                    actions.onFold, ButtonStyle::plain)
                          .accessibilityLabel("Always Hidden")
                          .accessibilityValue(countText(count))
                          .accessibilitySelected(content.selected == tile)
                          .help("Always Hidden");
        return button.frame(frame.width(), frame.height()).offset(frame.minX(), frame.minY()).id("fold");
    }
    const auto art = content.art.find(tile);
    if (art == content.art.end()) return View().frame(frame.width(), frame.height()).offset(frame.minX(), frame.minY());
    const bool selected = content.selected == tile;
    const bool draggable = actions.onTileDrag && content.draggable.contains(tile);
    std::optional<PanelTileViews::Inputs> inputs;
    if (actions.keptTiles) {
        inputs = PanelTileViews::Inputs{tile,
                                        frame.size,
                                        grid.wellSize(frame.width()),
                                        grid.layout,
                                        grid.showsNames,
                                        grid.metrics.labelHeight,
                                        grid.metrics.labelGap,
                                        art->second,
                                        selected,
                                        content.scheme,
                                        keptState(tile, actions),
                                        drag.tile == tile,
                                        draggable};
        if (auto kept = actions.keptTiles->find(*inputs))
            return kept->offset(frame.minX(), frame.minY()).id(tile.searchKey().value_or("tile"));
    }
    View label = panelTileLabel(art->second, grid, frame.width(), ink);
    View button = Views::button(panelTileWell(label, grid, frame.width(), frame.height(), selected, ink, keptState(tile, actions)),
                                [press = actions.onPress, tile] {
                                    if (press) press(tile);
                                },
                                ButtonStyle::plain)
                      .accessibilityLabel(art->second.name)
                      .accessibilityValue(art->second.dimmed ? "Not running" : "")
                      .accessibilitySelected(selected)
                      .help(art->second.dimmed ? art->second.name + "\nNot running" : art->second.name)
                      .contextMenu([menu = actions.tileMenu, tile] {
                          return menu ? menuChoices(menu(tile)) : std::vector<MenuChoice>{};
                      });
    // The dragged tile stays in its place, faint.
    if (drag.tile == tile) button = button.opacity(0.35);
    if (draggable) {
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
    button = button.frame(frame.width(), frame.height());
    if (inputs) actions.keptTiles->keep(std::move(*inputs), button);
    return button.offset(frame.minX(), frame.minY()).id(tile.searchKey().value_or("tile"));
}

// In the row layout, where a dragged tile would land: the tiles of the target's group, row by row,
// each run grown a little.
std::vector<Rect> rowHighlights(const PanelBlock& block, const PanelDropZones::Hit& target) {
    std::optional<PanelSection::Kind> wanted;
    if (target == PanelDropZones::Hit::into(Section::hidden)) wanted = PanelSection::Kind::hidden;
    if (target == PanelDropZones::Hit::into(Section::alwaysHidden) || target == PanelDropZones::Hit::fold())
        wanted = PanelSection::Kind::alwaysHidden;
    if (!wanted) return {};
    const auto group = std::ranges::find_if(block.groups, [&](const PanelGroup& each) { return each.kind == *wanted; });
    if (group == block.groups.end()) return {};
    std::vector<Rect> lit;
    for (const auto& row : block.grid.rows) {
        std::optional<Rect> run;
        for (const auto& placement : row)
            if (std::ranges::find(group->tiles, placement.tile) != group->tiles.end())
                run = run ? Rect::make(std::min(run->minX(), placement.frame.minX()), std::min(run->minY(), placement.frame.minY()),
                                       std::max(run->maxX(), placement.frame.maxX()) - std::min(run->minX(), placement.frame.minX()),
                                       std::max(run->maxY(), placement.frame.maxY()) - std::min(run->minY(), placement.frame.minY()))
                          : placement.frame;
        if (run) lit.push_back(Rect::make(run->minX() - 3, run->minY() - 2, run->width() + 6, run->height() + 4));
    }
    return lit;
}

View gridCanvas(const PanelBlock& block, const PanelContent& content, const PanelViewActions& actions,
                const PanelDragState& drag) {
    const PanelGrid& grid = block.grid;
    const PanelInk ink{content.scheme};
    std::vector<View> layers;
    layers.push_back(View().frame(grid.contentSize.width, grid.contentSize.height));
    if (content.layout == PanelLayout::row)
        for (const Rect& lit : rowHighlights(block, drag.target))
            layers.push_back(Views::roundedRectangle(11, ink(0.13, 0.085))
                                 .frame(lit.width(), lit.height())
                                 .offset(lit.minX(), lit.minY())
                                 .allowsHitTesting(false));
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
    View canvas = Views::zStack(std::move(layers), Alignment::topLeading)
                      .frame(grid.contentSize.width, grid.contentSize.height, Alignment::topLeading);
    // A new order of the tiles (a drag's reshuffle, a drop) moves them to their places. The key
    // stays the same while tiles do not animate, so the first new order of a drag moves too.
    std::string order = "still";
    if (content.animatesTiles) {
        order.clear();
        for (const auto& row : grid.rows)
            for (const auto& placement : row) order += placement.tile.searchKey().value_or("·") + "\n";
    }
    return canvas.animation(Animation::easeOut(0.18), order).id(panelFrameID(PanelFrameKey::gridOf(block.kind)));
}

View header(const PanelBlock& block, double width, const PanelInk& ink) {
    std::vector<View> parts{Views::text(headerTitle(block.kind)).foreground(ink(0.64, 0.6))};
    if (block.kind == PanelSection::Kind::didntFit)
        parts.push_back(Views::text(countText(block.count)).fontWeight(FontWeight::regular).foreground(ink(0.4, 0.36)));
    parts.push_back(Views::spacer(0));
    View line = Views::hStack(std::move(parts), VerticalAlignment::center, 6)
                    .font(Font::of(12, FontWeight::medium))
                    .padding(EdgeInsets{0, 4, 6, 4})
                    .frame(FrameSpec{.minWidth = width});
    if (block.kind == PanelSection::Kind::didntFit) line = line.help("macOS had no room for these in the menu bar");
    return line;
}

// Whether a block other than Always Hidden, and open, still shows an icon or application tile.
bool othersShowItems(const PanelContent& content) {
    for (const auto& block : content.blocks) {
        if (block.kind == PanelSection::Kind::alwaysHidden || block.isFolded) continue;
        for (const auto& row : block.grid.rows)
            for (const auto& placement : row)
                if (placement.tile.isItem() || placement.tile.isLauncher()) return true;
    }
    return false;
}

// The fill of the fold's own controls and the settings button: the resting fill (an opacity of
// the ink, 0 for none), lit under the pointer, darker while held.
View foldFill(View label, ShapeKind shape, double rest, const PanelInk& ink, std::optional<PanelTileState> state) {
    const double lit = ink.opacity(0.13, 0.085), held = ink.opacity(0.2, 0.13);
    const auto fill = [shape](ViewColour colour) {
        return shape == ShapeKind::circle ? Views::circle(colour) : Views::capsule(colour);
    };
    std::vector<View> fills;
    if (rest > 0) fills.push_back(fill(ink(rest, rest)));
    if (!state) {
        View shown = fills.empty() ? label : label.background(Views::zStack(std::move(fills)));
        return shown.hoverTint(ink.over(rest, lit), shape, 0, ink.over(rest, held));
    }
    fills.push_back(fill(ink.over(rest, lit)).opacity(state->hovered ? 1 : 0));
    fills.push_back(fill(ink.over(lit, held)).opacity(state->pressed ? 1 : 0));
    return label.background(Views::zStack(std::move(fills)));
}

// The fold's handle: a short bar that widens and darkens while lit (under the pointer, or while a
// dragged tile rests on the fold), centred in a strip `width` wide and 14 pt tall.
View handleGrip(const PanelInk& ink, double width, bool lit) {
    return Views::capsule(lit ? ink(0.64, 0.6) : ink(0.4, 0.36))
        .frame(lit ? 36 : 28, 4)
        .accessibilityIdentifier("panel.handle")
        .frame(width, 14);
}

// A highlight while a dragged tile would land in its section; the owner's redraw fades it.
View dropHighlight(View shape, bool shows) { return shape.opacity(shows ? 1 : 0).allowsHitTesting(false); }

// The Always Hidden block under its fold: the fold's own control (a capsule with the count, or a
// handle), then the grid, which slides or fades in as the fold opens.
View foldEntry(const PanelBlock& block, bool first, const PanelContent& content, const PanelViewActions& actions,
               const PanelDragState& drag) {
    const PanelInk ink{content.scheme};
    const bool searching = !content.query.empty();
    std::optional<PanelOptions::AlwaysHiddenFold> form;
    if (!searching) form = content.fold;
    const bool overFold = drag.target == PanelDropZones::Hit::fold();
    const std::string count = countText(block.count);
    std::vector<View> parts;
    if (form == PanelOptions::AlwaysHiddenFold::count) {
        // The chevron points down while folded and turns to point up as the block opens.
        View chevron = Views::symbol("chevron.down").font(Font{8, true}).rotationEffect(block.isFolded ? 0 : 180);
        // With reduce motion it turns at once, also when the fold changes inside another animation
        // (the redraw that lets the capsule's press go).
        chevron = chevron.animation(content.reduceMotion ? Animation::linear(0) : Animation::easeOut(0.2),
                                    block.isFolded ? "folded" : "open");
        View row = Views::hStack({Views::text(count), chevron}, VerticalAlignment::center, 3)
                       .font(Font::of(11, FontWeight::medium, true))
                       .foreground(ink(0.64, 0.6))
                       .padding(EdgeInsets{0, 8, 0, 8})
                       .frame(FrameSpec{.height = 20});
        const double rest = overFold ? ink.opacity(0.13, 0.085) : ink.opacity(0.075, 0.05);
        View button = Views::button(foldFill(row, ShapeKind::capsule, rest, ink, keptState(PanelTile::fold(), actions)),
                                    actions.onFold, ButtonStyle::plain)
                          .accessibilityLabel("Always Hidden")
                          .accessibilityValue(count)
                          .help("Always Hidden");
        parts.push_back(button
                            .frame(FrameSpec{.width = content.width})
                            .id(panelFrameID(PanelFrameKey::fold()))
                            .padding(EdgeInsets{first ? 0.0 : 6.0, 0, 0, 0}));
    } else if (form == PanelOptions::AlwaysHiddenFold::handle) {
        const bool lit = overFold || (actions.ownerTracksPointer && actions.hovered == PanelTile::fold());
        View button = Views::button(handleGrip(ink, content.width, lit), actions.onFold, ButtonStyle::plain)
                          .accessibilityLabel("Always Hidden")
                          .accessibilityValue(count)
                          .help("Always Hidden");
        // It reaches 5 pt into the grid below it.
        parts.push_back(button
                            .padding(EdgeInsets{4, 0, -5, 0})
                            .id(panelFrameID(PanelFrameKey::fold())));
    }
    const double gap = form == PanelOptions::AlwaysHiddenFold::count ? 6 : searching && first ? 0 : 10;
    // The body keeps its shape folded and open, so the grid that comes and goes inside it has a
    // place to arrive in and one to leave from.
    std::vector<View> inside;
    if (!block.isFolded) {
        Transition arrives = Transition::opacity();
        if (content.motion == RevealAnimation::smooth) {
            // Down from under the body's top edge, gap and all; faded out where it stands.
            Transition down = Transition::move(ViewEdge::top);
            down.inFrom = Point{0, -gap};
            arrives = Transition::asymmetric(down, Transition::opacity());
        }
        inside.push_back(gridCanvas(block, content, actions, drag).padding(EdgeInsets{gap, 0, 0, 0}).transition(arrives));
    }
    // Clipped at the top and the sides only: the clip reaches far below the body, so a grid
    // sliding in comes out from under the top edge and one fading out shows where it stood.
    constexpr double below = 10000;
    View shown = Views::zStack(std::move(inside), Alignment::topTrailing)
                     .frame(FrameSpec{.width = content.width, .alignment = Alignment::topTrailing})
                     .padding(EdgeInsets{0, 0, below, 0})
                     .clipped()
                     .padding(EdgeInsets{0, 0, -below, 0});
    const bool gapLine = !block.isFolded && othersShowItems(content);
    shown = shown.overlay(gapLine ? Views::rectangle(ink(0.14, 0.11))
                                        .frame(content.width, 1)
                                        .offset(0, (gap - 1) / 2)
                                        .allowsHitTesting(false)
                                        .accessibilityHidden()
                                  : View(),
                          Alignment::top);
    const Size grid = block.grid.contentSize;
    const bool target = !block.isFolded && (overFold || drag.target == PanelDropZones::Hit::into(Section::alwaysHidden));
    shown = shown.background(dropHighlight(Views::roundedRectangle(16, ink(0.13, 0.085))
                                               .frame(grid.width + 10, grid.height + 10)
                                               .offset(5, 5),
                                           target),
                             Alignment::bottomTrailing);
    parts.push_back(shown);
    return Views::vStack(std::move(parts), HorizontalAlignment::trailing, 0);
}

View blocks(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    const PanelInk ink{content.scheme};
    std::vector<View> shown;
    bool first = true;
    for (const auto& block : content.blocks) {
        if (content.layout == PanelLayout::row) {
            shown.push_back(gridCanvas(block, content, actions, drag));
            continue;
        }
        if (block.foldable) {
            shown.push_back(foldEntry(block, std::exchange(first, false), content, actions, drag));
            continue;
        }
        first = false;
        std::vector<View> parts;
        if (block.showsHeader) parts.push_back(header(block, content.width, ink));
        parts.push_back(gridCanvas(block, content, actions, drag));
        View stack = Views::vStack(std::move(parts), HorizontalAlignment::trailing, 0);
        if (block.kind == PanelSection::Kind::hidden)
            stack = stack.background(dropHighlight(Views::roundedRectangle(16, ink(0.13, 0.085)).padding(-5),
                                                   drag.target == PanelDropZones::Hit::into(Section::hidden)));
        stack = stack.id(panelFrameID(PanelFrameKey::sectionOf(block.kind)));
        if (block.kind == PanelSection::Kind::didntFit) stack = stack.padding(EdgeInsets{0, 0, 10, 0});
        shown.push_back(stack);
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
    View strip = Views::zStack({Views::rectangle(ViewColour::fixed(0x00000000)), capsule})
                     .frame(FrameSpec{.width = 20})
                     .pointerStyle(PointerStyle::columnResize);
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
        // The tip stands over the tiles: on its own glass, so they do not show through its text.
        .background(Views::material(Material::regular).clipShape(ShapeKind::roundedRectangle, 7))
        .accessibilityIdentifier("panel.columnTip");
}

// How the Always Hidden block moves when it folds or opens.
std::optional<Animation> panelFoldAnimation(RevealAnimation motion, bool folding) {
    switch (motion) {
    case RevealAnimation::instant: return std::nullopt;
    case RevealAnimation::smooth:
        return folding ? Animation::timingCurve(TimingCurve{0.55, 0, 0.8, 0.4}, 0.24)
                       : Animation::timingCurve(TimingCurve{0.16, 1, 0.3, 1}, 0.32);
    case RevealAnimation::fade: return Animation::timingCurve(TimingCurve{0.42, 0, 0.58, 1}, folding ? 0.34 : 0.26);
    }
    return std::nullopt;
}

void PanelTileViews::startBuild() {
    ++build;
    std::erase_if(kept, [&](const auto& entry) { return entry.second.usedIn + 2 < build; });
}

std::optional<View> PanelTileViews::find(const Inputs& inputs) {
    const auto found = kept.find(inputs.tile);
    if (found == kept.end() || found->second.inputs != inputs) return std::nullopt;
    found->second.usedIn = build;
    return found->second.view;
}

void PanelTileViews::keep(Inputs inputs, View view) {
    PanelTile tile = inputs.tile;
    kept.insert_or_assign(std::move(tile), Kept{std::move(inputs), std::move(view), build});
}

PanelViewActions PanelViewActions::inert() {
    PanelViewActions inert;
    inert.onPress = [](const PanelTile&) {};
    inert.onFold = [] {};
    inert.onSettings = [] {};
    inert.tileMenu = [](const PanelTile&) { return std::vector<PanelMenuRow>{}; };
    inert.panelMenu = [] { return std::vector<PanelMenuRow>{}; };
    return inert;
}

std::vector<MenuChoice> menuChoices(const std::vector<PanelMenuRow>& rows) {
    std::vector<MenuChoice> choices;
    for (const auto& row : rows) {
        switch (row.kind) {
        case PanelMenuRow::Kind::divider: choices.push_back(MenuChoice::separator()); break;
        case PanelMenuRow::Kind::header: choices.push_back(MenuChoice::header(row.title)); break;
        case PanelMenuRow::Kind::check: {
            MenuChoice check{row.title, row.action, row.on};
            check.enabled = row.enabled;
            choices.push_back(std::move(check));
            break;
        }
        case PanelMenuRow::Kind::action: choices.push_back({row.title, row.action}); break;
        }
    }
    return choices;
}

View panelView(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag) {
    if (actions.keptTiles) actions.keptTiles->startBuild();
    const PanelInk ink{content.scheme};
    const double margin = pad(content.layout);
    std::vector<View> column;
    const bool searching = !content.query.empty();
    if (searching) {
        View typed = Views::hStack({Views::text(content.query).lineLimit(1).truncation(Truncation::head).foreground(ink(0.92, 0.86))
                                        .accessibilityIdentifier("panel.query"),
                                    caret(actions)},
                                   VerticalAlignment::center, 1);
        View field = Views::hStack({Views::symbol("magnifyingglass").font(Font::of(11, FontWeight::medium)).foreground(ink(0.4, 0.36)), typed,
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
        stack = stack.overlay(Views::button(foldFill(Views::symbol("gearshape").font(Font::of(11, FontWeight::medium)).foreground(ink(0.4, 0.36)).frame(18, 18),
                                                     ShapeKind::circle, 0, ink, std::nullopt),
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
        .colourScheme(content.scheme)
        .accentColour(content.accent);
}

} // namespace trelis
