#pragma once

// The command bar's look, drawn from its model alone: the field row (magnifying glass or the
// actions chip, the search field with its ghost completion, or the prompt's title), and under it
// the result list, the "No results" line or an input prompt, on a glass body as tall as the
// controller says. The view decides nothing: it reports each edit of the search text, each focus
// change and each row chosen. Its parts: `RowGlyph`, `CommandBarRowView`, `CommandBarChipView`.

#include "Trelis/commandbar/CommandBarModel.h"
#include "platform/view/View.h"

#include <functional>
#include <set>
#include <string>

namespace trelis {

struct CommandBarViewCallbacks {
    std::function<void(const std::string&)> onQueryChange;
    std::function<void(int)> onChoose;  // the controller reads the modifiers held at that moment
    std::function<void(bool)> onFieldFocusChange;
    std::function<void(const std::string&)> onAliasChange;
    // The rows' own hover flags, by position in the list: view state, never in the model.
    std::set<std::size_t> hoveredRows;
    std::function<void(std::size_t, bool)> onRowHover;
    // The bitmap a picture glyph draws as (`RowGlyph::bitmapImage`); none: a neutral tile.
    std::function<std::shared_ptr<const PixelImage>(const Image&)> glyphBitmap;
};

namespace CommandBarView {

inline constexpr double rowHeight = 34;
inline constexpr int visibleRows = 8;
inline constexpr std::string_view listID = "commandBarList";

// `glassHeight`: none in the embedded bar (no glass of its own; it takes the height offered).
View make(const CommandBarModel::State& state, const CommandBarViewCallbacks& callbacks);
// The id of the row at that index, for scrolling.
std::string rowID(std::size_t index);

} // namespace CommandBarView

// A row's picture: a system symbol at 14 pt, or the picture's bitmap fitted into the frame offered
// (18 × 18 pt in a row), tinted when the picture is a template; a neutral tile without a bitmap.
namespace RowGlyph {
View make(const CommandBarGlyph& glyph, std::shared_ptr<const PixelImage> bitmap = nullptr);
}

namespace CommandBarRowView {
// Tinted when selected, more faintly when only hovered; read as a button, and selected when it is.
View make(const CommandBarRow& row, bool selected, bool hovered, std::function<void()> choose,
          std::function<void(bool)> onHover = {}, std::shared_ptr<const PixelImage> bitmap = nullptr);
// The title's text runs: the matched characters semibold; ranges past the title or empty are skipped.
std::vector<TextRun> titleRuns(const std::string& title, const std::vector<CharacterRange>& ranges);
}

namespace CommandBarChipView {
View make(const CommandBarChip& chip, std::shared_ptr<const PixelImage> bitmap = nullptr);
}

} // namespace trelis
