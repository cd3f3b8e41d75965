/*
 * Works out a drag inside the panel: plan turns the pointer into an index, moved and move apply an
 * index to a copy, wouldChange compares the outcome with the present tiles, and neighbour reads
 * off what follows a tile. Indices count items and row breaks only, with the dragged tile already
 * taken out, so plan's result can go straight into moved.
 */
#include "core/panel/PanelReorder.h"

#include <algorithm>
#include <cmath>

namespace trelis::PanelReorder {

namespace {

bool isOrdered(const PanelTile& tile) { return tile.isItem() || tile.isRowBreak(); }

std::vector<PanelTile> orderedTiles(const std::vector<PanelTile>& tiles) {
    std::vector<PanelTile> out;
    std::copy_if(tiles.begin(), tiles.end(), std::back_inserter(out), isOrdered);
    return out;
}

double distance(double value, double low, double high) {
    if (value < low) return low - value;
    if (value > high) return value - high;
    return 0;
}

std::vector<PanelSection>::iterator sectionOf(std::vector<PanelSection>& sections, PanelSection::Kind kind) {
    return std::find_if(sections.begin(), sections.end(), [&](const PanelSection& section) { return section.kind == kind; });
}

} // namespace

std::optional<int> plan(const std::vector<PanelTile>& tiles, const std::unordered_map<PanelTile, Rect>& frames,
                        const PanelTile& dragged, Point pointer) {
    const auto ordered = orderedTiles(tiles);
    struct Candidate {
        int index;
        Rect frame;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // Row breaks and items without a frame are no candidates, but i still counts them, so the
        // index stays a place among all ordered tiles.
        if (!ordered[i].isItem()) continue;
        if (const auto found = frames.find(ordered[i]); found != frames.end()) {
            candidates.push_back({static_cast<int>(i), found->second});
        }
    }
    if (candidates.empty()) return std::nullopt;

    // Squared distance to the frame, zero inside it, with vertical distance counted double: 10
    // points below scores 400, the same as 20 points beside, which favours tiles in the pointer's
    // own row.
    const auto score = [&](const Rect& frame) {
        const double dx = distance(pointer.x, frame.minX(), frame.maxX());
        const double dy = distance(pointer.y, frame.minY(), frame.maxY());
        return dx * dx + 4 * dy * dy;
    };
    const auto nearest = *std::min_element(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        return score(a.frame) < score(b.frame);
    });
    const int n = nearest.index;

    // Where the dragged tile stands now; -1 when it comes from elsewhere.
    const auto draggedAt = std::find(ordered.begin(), ordered.end(), dragged);
    const int d = draggedAt == ordered.end() ? -1 : static_cast<int>(draggedAt - ordered.begin());
    // The greatest index once the dragged tile is taken out: with four tiles, 3 when the drag
    // starts here and 4 when it comes from elsewhere.
    const int last = static_cast<int>(ordered.size()) - (d >= 0 ? 1 : 0);

    if (d == n || pointer.x <= nearest.frame.maxX()) return std::min(last, n);

    // Right of the nearest tile: when more of its row follows, the pointer is in a gap the next
    // tile's own frame would have caught, so it still takes the nearest tile's place.
    const auto next = static_cast<std::size_t>(n) + 1;
    // Another tile is in the same row when its centre is less than half the nearest tile's height
    // away vertically, so wrapped rows are told apart without a row break.
    const bool rowGoesOn = next < ordered.size() && !ordered[next].isRowBreak() &&
                           std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& other) {
                               return other.frame.minX() > nearest.frame.maxX() &&
                                      std::abs(other.frame.midY() - nearest.frame.midY()) < nearest.frame.height() / 2;
                           });
    if (rowGoesOn) return std::min(last, n);
    // Taking out a tile that stood before the nearest one moves that one down by one. Dragging A
    // from A B C past the right end of C gives n = 2, shifted = 1 and index 2, so the result is B
    // C A.
    const int shifted = d >= 0 && d < n ? n - 1 : n;
    return std::min(last, shifted + 1);
}

std::vector<PanelTile> moved(const PanelTile& tile, const std::vector<PanelTile>& tiles, int index) {
    std::vector<PanelTile> ordered;
    std::vector<PanelTile> others;
    for (const auto& each : tiles) {
        if (each == tile) continue;
        (isOrdered(each) ? ordered : others).push_back(each);
    }
    const auto at = std::clamp<long>(index, 0, static_cast<long>(ordered.size()));
    ordered.insert(ordered.begin() + at, tile);
    ordered.insert(ordered.end(), others.begin(), others.end());
    return ordered;
}

PanelModel move(const PanelTile& tile, PanelSection::Kind kind, int index, bool onlyThisSection,
                const PanelModel& model) {
    PanelModel out = model;
    const auto target = sectionOf(out.sections, kind);
    if (target == out.sections.end()) return out;
    if (!onlyThisSection) {
        for (auto section = out.sections.begin(); section != out.sections.end(); ++section) {
            // Only the tiles inside other sections shrink, not the list of sections, so target
            // stays valid.
            if (section != target) std::erase(section->tiles, tile);
        }
    }
    target->tiles = moved(tile, target->tiles, index);
    return out;
}

// False when the model has no section of this kind, as move then returns the model unchanged.
// Otherwise whole tile lists are compared, so a launcher standing before an item also counts as a
// difference.
bool wouldChange(const PanelTile& tile, PanelSection::Kind kind, int index, const PanelModel& model) {
    const auto section = model.section(kind);
    if (!section) return false;
    if (std::find(section->tiles.begin(), section->tiles.end(), tile) == section->tiles.end()) return true;
    return moved(tile, section->tiles, index) != section->tiles;
}

PanelNeighbour neighbour(const PanelTile& tile, const std::vector<PanelTile>& tiles) {
    const auto ordered = orderedTiles(tiles);
    const auto at = std::find(ordered.begin(), ordered.end(), tile);
    if (at == ordered.end() || at + 1 == ordered.end()) return {};
    PanelNeighbour out;
    // Consecutive breaks act as one: from A in A, break, break, B the answer is B with afterBreak
    // true.
    for (auto each = at + 1; each != ordered.end(); ++each) {
        if (each->isRowBreak()) {
            out.afterBreak = true;
        } else if (each->isItem()) {
            out.item = each->id;
            return out;
        }
    }
    return out;
}

} // namespace trelis::PanelReorder
