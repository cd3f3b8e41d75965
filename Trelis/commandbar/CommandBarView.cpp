/*
 * Builds the view tree of the command bar afresh from a model state and a set of callbacks,
 * keeping nothing between calls. `CommandBarView::make` puts the field row on top and at most one
 * block under it: the prompt, the result list or the line for no results. Rows and the actions
 * chip get their pictures through `glyphBitmap`, and `RowGlyph::make` chooses between symbol,
 * bitmap and tile. Input travels the other way, through the callbacks, and shows only once the
 * caller changes the state and builds again.
 */
#include "Trelis/commandbar/CommandBarView.h"

#include "Trelis/commandbar/CommandBarField.h"
#include "Trelis/commandbar/RowGlyphBitmap.h"
#include "core/search/FoldedText.h"

#include <algorithm>
#include <limits>

namespace trelis {

namespace {

// As a maximum width or height it lets a frame grow to all the space offered.
constexpr double infinity = std::numeric_limits<double>::infinity();

ViewColour role(ViewColour::Role r, double opacity = 1) { return ViewColour::of(r).withOpacity(opacity); }

View sized(View view, double size) { return view.font(Font{size, false}); }

View searchField(const CommandBarModel::State& state, const CommandBarViewCallbacks& callbacks) {
    TextFieldSpec spec;
    spec.text = state.fieldText;
    spec.placeholder = state.placeholder;
    spec.onChange = callbacks.onQueryChange;
    // `focusRequest` is what the model asks of the field. The focus the field really has comes
    // back through `onFocusChange`, and `resultList` reads it as `fieldFocused`.
    spec.focused = state.focusRequest;
    spec.onFocusChange = callbacks.onFieldFocusChange;
    // Plain, so that the typed text stands where the completion after it is laid out.
    spec.style = FieldStyle::plain;
    View field = sized(Views::textField(std::move(spec)), 15).id(std::string(CommandBarField::searchID));
    // The ghost: the rest of the top result's title, right after the typed text.
    if (state.completion && !state.completion->empty() && !state.composing && state.input == std::nullopt) {
        // An invisible copy of the typed text pushes the completion to its place: with “saf” typed
        // and “ari” as completion, “saf” is laid out clear and “ari” shows after it. Both must
        // keep the field's font size, or the ghost drifts away from the caret. Hit testing is off
        // so that clicks reach the field below.
        View ghost = Views::hStack({sized(Views::text(state.fieldText), 15).opacity(0),
                                    sized(Views::text(*state.completion), 15).foreground(role(ViewColour::Role::tertiaryLabel)),
                                    Views::spacer(0)},
                                   VerticalAlignment::center, 0)
                         .lineLimit(1)
                         .allowsHitTesting(false);
        field = field.overlay(ghost, Alignment::leading);
    }
    return field;
}

View fieldRow(const CommandBarModel::State& state, const CommandBarViewCallbacks& callbacks) {
    // Stays null when the chip has no picture or no `glyphBitmap` is set; a picture that is not a
    // symbol then shows as the neutral tile.
    std::shared_ptr<const PixelImage> chipBitmap;
    if (state.chip && state.chip->glyph.image && callbacks.glyphBitmap) chipBitmap = callbacks.glyphBitmap(*state.chip->glyph.image);
    View leading = state.chip ? CommandBarChipView::make(*state.chip, chipBitmap)
                              : sized(Views::symbol("magnifyingglass"), 15)
                                    .foreground(role(ViewColour::Role::secondaryLabel))
                                    .frame(FrameSpec{.width = 18})
                                    .accessibilityHidden();
    // While a prompt is up, the search field stays in the tree, transparent and closed to clicks,
    // and the prompt's title is laid over it. The row thus keeps its layout and the field its id.
    const bool prompting = state.input.has_value();
    std::vector<View> layers{searchField(state, callbacks)
                                 .frame(FrameSpec{.height = 24})
                                 .opacity(prompting ? 0 : 1)
                                 .allowsHitTesting(!prompting)};
    if (prompting)
        layers.push_back(sized(Views::text(state.inputTitle), 15).foreground(role(ViewColour::Role::secondaryLabel)));
    return Views::hStack({leading, Views::zStack(std::move(layers), Alignment::leading)}, VerticalAlignment::center, 10)
        .padding(EdgeInsets{0, 10, 0, 10})
        .frame(FrameSpec{.height = 40});
}

// Draws the alias prompt for `CommandBarInput::alias` and the shortcut prompt for any other input.
// It is called only when `state.input` is set.
View prompt(const CommandBarModel::State& state, const CommandBarViewCallbacks& callbacks) {
    const bool alias = state.input == CommandBarInput::alias;
    std::vector<View> row{sized(Views::symbol(alias ? "tag" : "keyboard"), 14)
                              .foreground(role(ViewColour::Role::secondaryLabel))
                              .frame(18, 18)
                              .accessibilityHidden()};
    if (alias) {
        TextFieldSpec spec;
        spec.text = state.aliasText;
        spec.placeholder = "Your own name, like “work”";
        spec.onChange = callbacks.onAliasChange;
        spec.focused = true;  // the alias field takes the keyboard as soon as the prompt shows
        spec.style = FieldStyle::plain;
        row.push_back(sized(Views::textField(std::move(spec)), 13).id(std::string(CommandBarField::aliasID)).frame(FrameSpec{.height = 20}));
    } else {
        // There is no text field in this branch: the key combination arrives as an input event in
        // `CommandBarController::recordShortcut`, so a label is enough.
        row.push_back(Views::text("Type shortcut…")
                          .font(Font::of(13, FontWeight::medium))
                          .foreground(role(ViewColour::Role::secondaryLabel))
                          .padding(EdgeInsets{4, 10, 4, 10})
                          .background(Views::roundedRectangle(7, role(ViewColour::Role::label, 0.07)))
                          .accessibilityUpdatesFrequently());
        // Takes up the rest of the width, which keeps the label at the leading edge. The alias
        // branch has its text field there instead.
        row.push_back(Views::spacer(0));
    }
    // A refusal takes the place of the instructions instead of adding a line. The caption's frame
    // has a minimum height with room for its two lines, so a longer message need not move the
    // layout.
    const std::string caption = state.inputMessage.value_or(state.inputCaption);
    return Views::vStack({Views::hStack(std::move(row), VerticalAlignment::center, 10)
                              .padding(EdgeInsets{0, 10, 0, 10})
                              .frame(FrameSpec{.height = 34}),
                          sized(Views::text(caption), 12)
                              .foreground(role(ViewColour::Role::secondaryLabel))
                              .lineLimit(2)
                              .accessibilityLabel(caption)
                              .padding(EdgeInsets{0, 10, 0, 10})
                              .frame(FrameSpec{.maxWidth = infinity, .minHeight = 36, .alignment = Alignment::topLeading})},
                         HorizontalAlignment::leading, 0);
}

// Lays out the rows in a scrolling list that is as tall as its rows up to `visibleRows`.
View resultList(const CommandBarModel::State& state, const CommandBarViewCallbacks& callbacks) {
    std::vector<std::string> ids;
    // Ids follow the position, not the entry, so the first row keeps its id when the results
    // change, and scrolling can address a row by index alone.
    for (std::size_t i = 0; i < state.rows.size(); ++i) ids.push_back(CommandBarView::rowID(i));
    // The selection is hidden only when the field lacks focus and the state asks for hiding;
    // either one alone leaves it visible.
    const bool showSelection = state.fieldFocused || !state.hidesSelectionUnfocused;
    // Copies for the row builder below, which may run after this function has returned, when
    // references to `state` and `callbacks` could be dead.
    auto rows = state.rows;
    const int selected = state.selected;
    auto choose = callbacks.onChoose;
    auto hovered = callbacks.hoveredRows;
    auto hover = callbacks.onRowHover;
    auto bitmapOf = callbacks.glyphBitmap;
    View list = Views::lazyVStack(
        std::move(ids), CommandBarView::rowHeight,
        [rows, selected, showSelection, choose, hovered, hover, bitmapOf](std::size_t i) {
            // Refers into the lambda's own copy of the rows, so it stays valid while the row is
            // built.
            const auto& picture = rows[i].glyph.image;
            // `i` is compared as an int, so a negative `selected` matches no row. Both closures
            // test their callback first, since calling an empty `std::function` throws.
            return CommandBarRowView::make(
                rows[i], showSelection && static_cast<int>(i) == selected, hovered.contains(i),
                [choose, i] { if (choose) choose(static_cast<int>(i)); },
                [hover, i](bool inside) { if (hover) hover(i, inside); },
                picture && bitmapOf ? bitmapOf(*picture) : nullptr);
        },
        HorizontalAlignment::center, 0);
    // Three rows give 3 × 34 = 102; twenty rows are held to 8 × 34 = 272 and the rest is reached
    // by scrolling. The type is spelled out for `std::min` because the row count and `visibleRows`
    // differ in type.
    const double height = static_cast<double>(std::min<std::size_t>(state.rows.size(), CommandBarView::visibleRows)) *
                          CommandBarView::rowHeight;
    return Views::scrollView(list).id(std::string(CommandBarView::listID)).frame(FrameSpec{.height = height});
}

} // namespace

namespace CommandBarView {

std::string rowID(std::size_t index) { return "commandBarRow" + std::to_string(index); }

// The order of the tests is the order of precedence: a prompt hides the rows even while the state
// still holds them, and "No results" needs both an empty list and `showsNoResults`. With none of
// these, the field row stands alone.
View make(const CommandBarModel::State& state, const CommandBarViewCallbacks& callbacks) {
    std::vector<View> stack{fieldRow(state, callbacks)};
    if (state.input) stack.push_back(prompt(state, callbacks).padding(EdgeInsets{4, 0, 0, 0}));
    else if (!state.rows.empty()) stack.push_back(resultList(state, callbacks).padding(EdgeInsets{4, 0, 0, 0}));
    else if (state.showsNoResults)
        stack.push_back(sized(Views::text("No results"), 13)
                            .foreground(role(ViewColour::Role::tertiaryLabel))
                            .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading})
                            .padding(EdgeInsets{0, 10, 0, 10})
                            .frame(FrameSpec{.height = 34})
                            .padding(EdgeInsets{4, 0, 0, 0}));
    // The outer frame fills the height offered and pins the content to the top, so a panel taller
    // than the content leaves its spare room below. Until `entered` is set, the content sits
    // displaced by `-dropOffset`; setting it brings the offset to 0.
    return Views::vStack(std::move(stack), HorizontalAlignment::center, 0)
        .padding(8)
        .frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top})
        .offset(0, state.entered ? 0 : -state.dropOffset);
}

} // namespace CommandBarView

namespace RowGlyph {

// The order of the tests matters. `bitmapImage` returns null for a symbol picture, so the symbol
// test must come before the one for a missing bitmap, or such pictures would turn into tiles.
View make(const CommandBarGlyph& glyph, std::shared_ptr<const PixelImage> bitmap) {
    if (!glyph.image)
        return sized(Views::symbol(glyph.symbol), 14).foreground(role(ViewColour::Role::secondaryLabel));
    // Pictures stand as their symbol where they are one.
    if (glyph.image->kind == Image::Kind::symbol)
        return sized(Views::symbol(glyph.image->name), 14).foreground(role(ViewColour::Role::secondaryLabel));
    // A picture that could not be drawn stands as a neutral tile.
    if (!bitmap) return Views::roundedRectangle(4, role(ViewColour::Role::secondaryLabel, 0.5)).frame(16, 16);
    // Pixels per point: a bitmap made for a backing scale of 2 is twice `bitmapSide` wide and
    // gives 2. It is read here because the next statement moves `bitmap` away.
    const double scale = static_cast<double>(bitmap->width) / RowGlyph::bitmapSide;
    return Views::image(std::move(bitmap), ImageOptions{.isTemplate = glyph.image->isTemplate,
                                                        .resizable = true,
                                                        .interpolation = ImageInterpolation::high,
                                                        .scale = scale})
        .foreground(role(ViewColour::Role::secondaryLabel));
}

} // namespace RowGlyph

namespace CommandBarRowView {

// Converts ranges counted in characters into runs counted in bytes. In “éab”, with é as two bytes,
// `starts` is 0, 2, 3, 4, so the range 1 to 3 becomes bytes 2 to 4.
std::vector<TextRun> titleRuns(const std::string& title, const std::vector<CharacterRange>& ranges) {
    const auto characters = FoldedText::characters(title);
    std::vector<std::size_t> starts;
    // The subtraction relies on the characters being views into `title` itself, not copies.
    for (const auto& character : characters) starts.push_back(static_cast<std::size_t>(character.data() - title.data()));
    // One entry past the last character, so that a range reaching the end of the title finds its
    // upper bound.
    starts.push_back(title.size());
    std::vector<TextRun> runs;
    for (const auto& range : ranges) {
        // What passes has a lower bound below its upper bound, and an upper bound no greater than
        // the character count, so both lookups in `starts` stay inside the vector.
        if (range.upperBound > characters.size() || range.lowerBound >= range.upperBound) continue;
        runs.push_back(TextRun{starts[range.lowerBound], starts[range.upperBound], FontWeight::semibold});
    }
    return runs;
}

// Assembles one row from left to right: glyph, title, subtitle if it fits, spacer, tags, then the
// trailing text or a return sign.
View make(const CommandBarRow& row, bool selected, bool hovered, std::function<void()> choose,
          std::function<void(bool)> onHover, std::shared_ptr<const PixelImage> bitmap) {
    std::vector<View> parts{RowGlyph::make(row.glyph, std::move(bitmap)).frame(18, 18),
                            sized(Views::text(row.title, titleRuns(row.title, row.titleRanges)), 13).lineLimit(1).layoutPriority(2)};
    // The place right after glyph and title, where the subtitle is inserted further down. It must
    // be taken before the spacer is added.
    const std::size_t subtitleAt = parts.size();
    parts.push_back(Views::spacer(6));
    // Layout priorities settle who gives way in a narrow row: the section tag and trailing text
    // (3) keep their full size, then comes the title (2), then this tag (1).
    if (row.synonymTag)
        parts.push_back(sized(Views::text(*row.synonymTag), 12)
                            .foreground(role(ViewColour::Role::tertiaryLabel))
                            .lineLimit(1)
                            .layoutPriority(1));
    if (row.sectionTag)
        parts.push_back(sized(Views::text(*row.sectionTag), 11)
                            .foreground(role(ViewColour::Role::secondaryLabel))
                            .lineLimit(1)
                            .padding(EdgeInsets{2, 7, 2, 7})
                            .background(Views::capsule(role(ViewColour::Role::label, 0.07)))
                            .fixedSize()
                            .layoutPriority(3));
    // The style run spans the whole text, its end given in bytes as in `titleRuns`. Without
    // trailing text the return sign is laid out in every row and merely made transparent when not
    // selected, so moving the selection shifts nothing.
    if (row.trailing)
        parts.push_back(sized(Views::text(*row.trailing, {TextRun{0, row.trailing->size(), std::nullopt, false, 0.5}}), 12)
                            .foreground(role(ViewColour::Role::tertiaryLabel))
                            .lineLimit(1)
                            .fixedSize()
                            .layoutPriority(3));
    else
        parts.push_back(sized(Views::text("↩"), 12)
                            .foreground(role(ViewColour::Role::tertiaryLabel))
                            .frame(FrameSpec{.width = 14})
                            .opacity(selected ? 1 : 0));
    // A subtitle with no room beside the title and the tags gives way whole, rather than stand as
    // a lone ellipsis while the synonym tag is cut.
    View content = Views::hStack(parts, VerticalAlignment::center, 10);
    if (row.subtitle) {
        // A copy, because `parts` without the subtitle is still needed as the fallback.
        std::vector<View> withSubtitle = parts;
        withSubtitle.insert(withSubtitle.begin() + static_cast<std::ptrdiff_t>(subtitleAt),
                            sized(Views::text(*row.subtitle), 12).foreground(role(ViewColour::Role::secondaryLabel)).lineLimit(1));
        // Candidates are tried in order, so the version with the subtitle must come first.
        content = Views::firstThatFits({Views::hStack(std::move(withSubtitle), VerticalAlignment::center, 10), content}, true, false);
    }
    // Selection wins over hover: 0.1 when selected, 0.05 when only hovered, and 0 otherwise, with
    // the background shape kept in place throughout.
    View label = std::move(content)
                     .padding(EdgeInsets{0, 10, 0, 10})
                     .frame(FrameSpec{.height = 34, .maxWidth = infinity})
                     .background(Views::roundedRectangle(8, role(ViewColour::Role::label, selected ? 0.1 : hovered ? 0.05 : 0)));
    View button = Views::button(label, std::move(choose), ButtonStyle::plain)
                      .accessibilityLabel(row.accessibilityLabel)
                      .accessibilitySelected(selected);
    // The hover handler is attached only when there is one, so callers may leave it out.
    return onHover ? button.onHover(std::move(onHover)) : button;
}

} // namespace CommandBarRowView

namespace CommandBarChipView {

// Symbols are drawn here at 11 pt, since `RowGlyph::make` would draw them at its 14 pt; only real
// pictures are passed on to it.
View make(const CommandBarChip& chip, std::shared_ptr<const PixelImage> bitmap) {
    View glyph = chip.glyph.image && chip.glyph.image->kind != Image::Kind::symbol
                     ? RowGlyph::make(chip.glyph, std::move(bitmap))
                     : sized(Views::symbol(chip.glyph.image ? chip.glyph.image->name : chip.glyph.symbol), 11)
                           .foreground(role(ViewColour::Role::secondaryLabel));
    // The chip takes its natural width, but the title stops at 150 and is cut at its end. The
    // accessibility label still carries the full title.
    return Views::hStack({glyph.frame(14, 14),
                          Views::text(chip.title)
                              .font(Font::of(12.5, FontWeight::medium))
                              .lineLimit(1)
                              .truncation(Truncation::tail)
                              .frame(FrameSpec{.maxWidth = 150, .alignment = Alignment::leading}),
                          Views::symbol("chevron.right").font(Font::of(8, FontWeight::semibold)).foreground(role(ViewColour::Role::tertiaryLabel))},
                         VerticalAlignment::center, 5)
        .padding(EdgeInsets{3, 8, 3, 8})
        .fixedSize()
        .background(Views::roundedRectangle(7, role(ViewColour::Role::label, 0.07)))
        .accessibilityLabel("Actions for " + chip.title);
}

} // namespace CommandBarChipView

} // namespace trelis
