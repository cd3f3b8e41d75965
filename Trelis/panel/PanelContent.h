#pragma once

// What the hidden-icons panel draws, as one immutable value: its blocks (one per shown section),
// the art of every drawn tile, its width, the search text, the selection and a few flags. The
// panel view draws nothing else; the presenter builds a fresh one on every layout.

#include "core/model/SettingsStore.h"
#include "core/panel/PanelDropZones.h"
#include "core/panel/PanelGrid.h"
#include "core/panel/PanelOptions.h"
#include "core/panel/PanelSection.h"
#include "core/panel/PanelTile.h"
#include "platform/Images.h"
#include "platform/PixelImage.h"
#include "platform/view/ViewStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace trelis {

// The tiles of one section inside the row layout's single block.
struct PanelGroup {
    PanelSection::Kind kind = PanelSection::Kind::hidden;
    std::vector<PanelTile> tiles;  // without row breaks
    bool operator==(const PanelGroup&) const = default;
};

struct PanelBlock {
    PanelSection::Kind kind = PanelSection::Kind::hidden;
    PanelGrid grid;
    int count = 0;  // item and launcher tiles the block stands for
    bool showsHeader = false;
    bool foldable = false;  // sits under the Always Hidden fold
    bool isFolded = false;  // the fold is closed: the grid is not drawn
    std::vector<PanelGroup> groups;  // row layout only
    bool operator==(const PanelBlock&) const = default;
};

// An item as the bar drew it: the copy of its picture that suits the display the panel shows on.
struct PanelPicture {
    std::shared_ptr<const PixelImage> image;
    Size size;  // the picture's own points
    bool isMonochrome = false;
    bool isHighlighted = false;  // taken on the bar's coloured capsule
    // No copy taken from the bar has enough pixels for the display: an application icon, when
    // the tile has one, looks better.
    bool isTooBlurry = false;
    double displayScale = 1;  // pixels a point of the display the copy was chosen for
    bool operator==(const PanelPicture&) const = default;
};

struct PanelTileArt {
    using Picture = PanelPicture;
    std::variant<Picture, Image> image;  // a kept picture, or a substitute icon
    std::string name;
    bool dimmed = false;  // an application that is not running
    std::optional<Image> appIcon;
    // A substitute icon that is no system symbol, drawn at twice its points for the view (which
    // cannot reach the image services); none until drawn, or when it cannot be.
    std::shared_ptr<const PixelImage> iconPixels;
    bool operator==(const PanelTileArt&) const = default;
    bool isPicture() const { return std::holds_alternative<Picture>(image); }
};

struct PanelContent {
    std::vector<PanelBlock> blocks;
    PanelLayout layout = PanelLayout::panel;
    std::unordered_map<PanelTile, PanelTileArt> art;
    double width = 44;
    std::string query;
    std::optional<PanelTile> selected;
    std::optional<std::string> columnsTip;
    bool hasAlwaysHidden = false;
    bool showsAlwaysHidden = false;
    RevealAnimation motion = RevealAnimation::instant;
    PanelOptions::AlwaysHiddenFold fold = PanelOptions::AlwaysHiddenFold::tile;
    std::optional<double> scrollHeight;
    int scrollID = 0;
    std::unordered_set<PanelTile> draggable;
    bool animatesTiles = false;
    // The system's wish for less motion: what would turn or slide changes at once instead.
    bool reduceMotion = false;
    bool showsSettingsButton = false;
    // The panel's appearance: its ink is white in the dark one and black in the light one.
    ColourScheme scheme = ColourScheme::light;
    // The program's accent tone for that appearance (0xAARRGGBB): the caret, highlighted pictures.
    std::uint32_t accent = 0xFF007AFF;
    bool operator==(const PanelContent&) const = default;

    // Every block counts no tile.
    bool isEmpty() const;
};

// One row of a panel context menu.
struct PanelMenuRow {
    enum class Kind { action, check, header, divider };
    Kind kind = Kind::action;
    std::string title;
    bool on = false;
    bool enabled = true;
    std::function<void()> action;

    static PanelMenuRow run(std::string title, std::function<void()> action) {
        return {Kind::action, std::move(title), false, true, std::move(action)};
    }
    static PanelMenuRow check(std::string title, bool on, bool enabled, std::function<void()> action) {
        return {Kind::check, std::move(title), on, enabled, std::move(action)};
    }
    static PanelMenuRow header(std::string title) { return {Kind::header, std::move(title), false, false, {}}; }
    static PanelMenuRow divider() { return {Kind::divider, {}, false, false, {}}; }
};

// The frames the panel view measures, for the drop zones: a section's block, a section's grid,
// and the Always Hidden fold's own control.
struct PanelFrameKey {
    enum class Kind { section, grid, fold };
    Kind kind = Kind::section;
    PanelSection::Kind section = PanelSection::Kind::hidden;
    bool operator==(const PanelFrameKey&) const = default;
    static PanelFrameKey sectionOf(PanelSection::Kind kind) { return {Kind::section, kind}; }
    static PanelFrameKey gridOf(PanelSection::Kind kind) { return {Kind::grid, kind}; }
    static PanelFrameKey fold() { return {Kind::fold, PanelSection::Kind::hidden}; }
};

// The running tile drag as the views see it: the dragged tile and where it would land.
struct PanelDragState {
    std::optional<PanelTile> tile;
    PanelDropZones::Hit target = PanelDropZones::Hit::none();
    bool operator==(const PanelDragState&) const = default;
};

} // namespace trelis
