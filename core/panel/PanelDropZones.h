#pragma once

// Where a tile dragged out of the hidden-icons panel would go at each pointer position: onto the
// menu bar, into the Hidden or Always Hidden section, onto the Always Hidden fold, or nowhere.
// The panel measures the rectangles; screen coordinates with y growing upwards, and a point on
// an edge is inside.

#include "base/Geometry.h"
#include "core/panel/PanelSection.h"
#include "core/model/Section.h"

#include <optional>
#include <vector>

namespace trelis {

struct PanelDropZones {
    struct Group {
        PanelSection::Kind kind = PanelSection::Kind::hidden;
        // The frames of that section's tiles.
        std::vector<Rect> tiles;

        bool operator==(const Group&) const = default;
    };

    struct Hit {
        enum class Kind {
            section, // into `section`; visible means onto the menu bar
            none,    // the drop does nothing
            fold,    // over the Always Hidden fold
        };

        Kind kind = Kind::none;
        Section section = Section::visible; // section only

        static Hit into(Section section) { return Hit{Kind::section, section}; }
        static Hit none() { return Hit{Kind::none, Section::visible}; }
        static Hit fold() { return Hit{Kind::fold, Section::visible}; }

        // The section a drop here files the item into.
        std::optional<Section> targetSection() const;

        // Same case; the section counts only for `section`.
        bool operator==(const Hit& other) const {
            return kind == other.kind && (kind != Kind::section || section == other.section);
        }
    };

    // The menu bar of the panel's display.
    Rect bar;
    // The panel's frame.
    Rect panel;
    // The block of items that did not fit on the bar.
    std::optional<Rect> didntFit;
    // The Always Hidden fold (tile or handle), when shown.
    std::optional<Rect> fold;
    // The Always Hidden block, when shown.
    std::optional<Rect> alwaysHidden;
    // The tile frames of each shown section.
    std::vector<Group> groups;

    bool operator==(const PanelDropZones&) const = default;

    static constexpr double sideMargin = 16;
    static constexpr double bottomMargin = 28;
    static constexpr double foldMargin = 4;

    Hit hit(Point point) const;
    // The panel grown by the side margin left, right and at the top, and by the bottom margin
    // below, so a drop just past its edge still lands in it.
    Rect panelCatchRect() const;
};

} // namespace trelis
