/*
 * Sorts a pointer position into a drop result by testing areas in a fixed order: the bar, the
 * catch rectangle around the panel, the grown fold, then the section tiles. With no groups given,
 * the edges of the didn't-fit and Always Hidden blocks divide the panel instead, and what is left
 * counts as Hidden. targetSection then reduces a result to the section to file into.
 */
#include "core/panel/PanelDropZones.h"

#include <algorithm>
#include <limits>

namespace trelis {

namespace {

bool inside(const Rect& rect, Point point) {
    return point.x >= rect.minX() && point.x <= rect.maxX() && point.y >= rect.minY() && point.y <= rect.maxY();
}

double distance(double value, double low, double high) {
    if (value < low) return low - value;
    if (value > high) return value - high;
    return 0;
}

} // namespace

std::optional<Section> PanelDropZones::Hit::targetSection() const {
    switch (kind) {
    case Kind::section: return section;
    case Kind::fold: return Section::alwaysHidden;
    case Kind::none: return std::nullopt;
    }
    return std::nullopt;
}

Rect PanelDropZones::panelCatchRect() const {
    // Y grows upwards, so the lowered origin adds the bottom margin below the panel; the height
    // needs both margins to reach past the top as well.
    return Rect::make(panel.minX() - sideMargin, panel.minY() - bottomMargin, panel.width() + 2 * sideMargin,
                      panel.height() + sideMargin + bottomMargin);
}

PanelDropZones::Hit PanelDropZones::hit(Point point) const {
    // Tested before the catch rectangle, so the bar wins where the two overlap.
    if (inside(bar, point)) return Hit::into(Section::visible);
    if (!inside(panelCatchRect(), point)) return Hit::none();
    if (fold) {
        const Rect grown = Rect::make(fold->minX() - foldMargin, fold->minY() - foldMargin,
                                      fold->width() + 2 * foldMargin, fold->height() + 2 * foldMargin);
        if (inside(grown, point)) return Hit::fold();
    }
    if (!groups.empty()) {
        // The nearest tile decides; vertical distance weighs double so a drop between two rows
        // goes to the row it is in line with.
        std::optional<PanelSection::Kind> nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const auto& group : groups) {
            for (const auto& tile : group.tiles) {
                const double dx = distance(point.x, tile.minX(), tile.maxX());
                const double dy = distance(point.y, tile.minY(), tile.maxY());
                // Doubling dy before squaring gives the 4: a tile 10 away sideways scores 100 and
                // beats one 6 away vertically, which scores 144. On a tie the earlier tile stays.
                const double score = dx * dx + 4 * dy * dy;
                if (!nearest || score < best) {
                    nearest = group.kind;
                    best = score;
                }
            }
        }
        // Reached when no group holds a tile; the block edges below are not consulted then.
        if (!nearest) return Hit::none();
        switch (*nearest) {
        case PanelSection::Kind::didntFit: return Hit::none();
        case PanelSection::Kind::hidden: return Hit::into(Section::hidden);
        case PanelSection::Kind::alwaysHidden: return Hit::into(Section::alwaysHidden);
        }
        return Hit::none();
    }
    if (didntFit && point.y >= didntFit->minY() - 5) return Hit::none();
    if (alwaysHidden && point.y <= alwaysHidden->maxY()) return Hit::into(Section::alwaysHidden);
    return Hit::into(Section::hidden);
}

} // namespace trelis
