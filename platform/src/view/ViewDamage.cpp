#include "platform/view/ViewDamage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace trelis::ViewDamage {

namespace {

Rect grown(Rect frame, double by) {
    return Rect::make(frame.minX() - by, frame.minY() - by, frame.width() + 2 * by, frame.height() + 2 * by);
}

Rect intersection(Rect a, Rect b) {
    const double left = std::max(a.minX(), b.minX()), top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right <= left || bottom <= top) return {};
    return Rect::make(left, top, right - left, bottom - top);
}

bool overlaps(Rect a, Rect b) {
    return a.minX() <= b.maxX() && b.minX() <= a.maxX() && a.minY() <= b.maxY() && b.minY() <= a.maxY();
}

std::size_t mix(std::size_t hash, std::size_t value) { return hash ^ (value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2)); }

std::size_t hashOf(const Drawing& drawing) {
    std::size_t hash = drawing.index();
    const auto rect = [&](Rect frame) {
        for (double value : {frame.minX(), frame.minY(), frame.width(), frame.height()}) hash = mix(hash, std::hash<double>{}(value));
    };
    std::visit(
        [&](const auto& command) {
            if constexpr (requires { command.frame; }) rect(command.frame);
            if constexpr (requires { command.colour; }) hash = mix(hash, command.colour);
            if constexpr (requires { command.text; }) hash = mix(hash, std::hash<std::string_view>{}(command.text));
        },
        drawing);
    return hash;
}

// The corner radius a rectangle-like shape is drawn with: at most half of either side.
double drawnRadius(Rect frame, ShapeKind kind, double cornerRadius) {
    if (kind != ShapeKind::roundedRectangle) return 0;
    return std::clamp(cornerRadius, 0.0, std::min(frame.width(), frame.height()) / 2);
}

// Whether two shapes that differ only in their frames draw the same edges and corners wherever
// their frames' edges stand alike: rectangles, and rounded ones whose corners are drawn alike.
bool reframable(ShapeKind kind, Rect a, double radiusA, Rect b, double radiusB) {
    return (kind == ShapeKind::rectangle || kind == ShapeKind::roundedRectangle) &&
           drawnRadius(a, kind, radiusA) == drawnRadius(b, kind, radiusB);
}

// Where two frames of one such shape may differ in ink: a band around every edge that moved,
// wide enough for the corners' arcs and antialiasing, across the extent of both frames.
void edgeBands(Rect a, Rect b, double radius, std::vector<Rect>& bands) {
    if (a == b) return;
    const Rect span = unionOf(a, b);
    const double reach = radius + 1;
    const auto across = [&](double one, double other) {  // a band across x
        bands.push_back(Rect::make(std::min(one, other) - reach, span.minY() - 1, std::abs(one - other) + 2 * reach,
                                   span.height() + 2));
    };
    const auto along = [&](double one, double other) {  // a band across y
        bands.push_back(Rect::make(span.minX() - 1, std::min(one, other) - reach, span.width() + 2,
                                   std::abs(one - other) + 2 * reach));
    };
    if (a.minX() != b.minX()) across(a.minX(), b.minX());
    if (a.maxX() != b.maxX()) across(a.maxX(), b.maxX());
    if (a.minY() != b.minY()) along(a.minY(), b.minY());
    if (a.maxY() != b.maxY()) along(a.maxY(), b.maxY());
}

using Clips = std::vector<DrawCommand::BeginClip>;

// Whether what draws inside one stack of clips draws the same pixels inside the other wherever
// their frames' edges stand alike: as many clips, each of the same shape.
bool compatible(const Clips& a, const Clips& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] &&
            (a[i].kind != b[i].kind || !reframable(a[i].kind, a[i].frame, a[i].cornerRadius, b[i].frame, b[i].cornerRadius)))
            return false;
    return true;
}

// A drawing, or a group of them blended as one, with the clips it draws in.
struct Unit {
    std::size_t begin = 0, end = 0;  // in the list
    std::size_t context = 0;         // the clips around it, interned
    Rect bounds;
    std::size_t hash = 0;            // of its drawings and the shapes of its clips, not their frames
};

struct Units {
    std::vector<Clips>& contexts;

    std::size_t intern(const Clips& clips) {
        for (std::size_t i = 0; i < contexts.size(); ++i)
            if (contexts[i] == clips) return i;
        contexts.push_back(clips);
        return contexts.size() - 1;
    }

    static Rect clipped(Rect bounds, const Clips& clips) {
        for (const auto& clip : clips) bounds = intersection(bounds, clip.frame);
        return bounds;
    }

    // A material's backdrop with nothing drawn before it within its reach shows nothing.
    static bool showsNothing(const std::vector<Drawing>& drawings, std::size_t at) {
        const auto& backdrop = std::get<DrawCommand::Backdrop>(drawings[at]);
        const Rect reached = grown(backdrop.frame, backdrop.reach());
        return std::none_of(drawings.begin(), drawings.begin() + static_cast<std::ptrdiff_t>(at), [&](const Drawing& drawing) {
            const Rect ink = inkBounds(drawing);
            return !ink.isEmpty() && overlaps(ink, reached);
        });
    }

    std::vector<Unit> of(const std::vector<Drawing>& drawings) {
        std::vector<Unit> units;
        Clips clips;
        std::size_t context = intern(clips);
        int groups = 0;
        double reach = 0;
        Unit open;
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            const Drawing& drawing = drawings[i];
            if (const auto* clip = std::get_if<DrawCommand::BeginClip>(&drawing)) {
                clips.push_back(*clip);
                if (groups == 0) context = intern(clips);
                continue;
            }
            if (std::holds_alternative<DrawCommand::EndClip>(drawing)) {
                if (!clips.empty()) clips.pop_back();
                if (groups == 0) context = intern(clips);
                continue;
            }
            Rect bounds = clipped(inkBounds(drawing), clips);
            if (std::holds_alternative<DrawCommand::Backdrop>(drawing) && groups == 0 && showsNothing(drawings, i)) bounds = {};
            if (const auto* group = std::get_if<DrawCommand::BeginGroup>(&drawing)) {
                if (groups++ == 0) {
                    open = Unit{i, i, context, {}, 0};
                    reach = 0;
                }
                // A shadow reaches out from what the group draws; nested ones as far as the farthest.
                reach = std::max(reach, group->shadowReach());
            } else if (std::holds_alternative<DrawCommand::EndGroup>(drawing)) {
                if (groups > 0 && --groups == 0) {
                    open.end = i + 1;
                    if (reach > 0 && !open.bounds.isEmpty()) open.bounds = clipped(grown(open.bounds, reach), clips);
                    // Blended at no opacity, the group puts no ink anywhere, shadow and all.
                    if (std::get<DrawCommand::BeginGroup>(drawings[open.begin]).opacity <= 0) open.bounds = {};
                    units.push_back(open);
                }
                continue;
            }
            if (groups > 0) {
                open.bounds = unionOf(open.bounds, bounds);
                continue;
            }
            units.push_back(Unit{i, i + 1, context, bounds, 0});
        }
        if (groups > 0) {  // a group left open runs to the end
            open.end = drawings.size();
            units.push_back(open);
        }
        for (Unit& unit : units) {
            unit.hash = contexts[unit.context].size();
            for (const auto& clip : contexts[unit.context]) unit.hash = mix(unit.hash, static_cast<std::size_t>(clip.kind));
            for (std::size_t i = unit.begin; i < unit.end; ++i) unit.hash = mix(unit.hash, hashOf(drawings[i]));
        }
        return units;
    }
};

struct Matching {
    const std::vector<Drawing>& before;
    const std::vector<Drawing>& after;
    const std::vector<Clips>& contexts;

    // The same drawings in clips of the same shapes.
    bool same(const Unit& a, const Unit& b) const {
        return a.hash == b.hash && a.end - a.begin == b.end - b.begin &&
               (a.context == b.context || compatible(contexts[a.context], contexts[b.context])) &&
               std::equal(before.begin() + static_cast<std::ptrdiff_t>(a.begin), before.begin() + static_cast<std::ptrdiff_t>(a.end),
                          after.begin() + static_cast<std::ptrdiff_t>(b.begin));
    }

    // A rectangle-like fill of one colour whose frame alone changed, in clips of the same shapes.
    bool reframed(const Unit& a, const Unit& b) const {
        if (a.end - a.begin != 1 || b.end - b.begin != 1) return false;
        const auto* was = std::get_if<DrawCommand::FillShape>(&before[a.begin]);
        const auto* is = std::get_if<DrawCommand::FillShape>(&after[b.begin]);
        if (!was || !is || was->colour != is->colour || was->kind != is->kind ||
            !reframable(was->kind, was->frame, was->cornerRadius, is->frame, is->cornerRadius))
            return false;
        // Worth it only where the two share a corner.
        const bool sharesCorner = (was->frame.minX() == is->frame.minX() || was->frame.maxX() == is->frame.maxX()) &&
                                  (was->frame.minY() == is->frame.minY() || was->frame.maxY() == is->frame.maxY());
        return sharesCorner && (a.context == b.context || compatible(contexts[a.context], contexts[b.context]));
    }

    // Where a unit kept from before to after may still differ: along the edges of its clips (and
    // of its fill) that moved.
    void keptDamage(const Unit& a, const Unit& b, std::vector<Rect>& damage) const {
        std::vector<Rect> bands;
        if (a.context != b.context) {
            const Clips& was = contexts[a.context];
            const Clips& is = contexts[b.context];
            for (std::size_t i = 0; i < was.size(); ++i)
                edgeBands(was[i].frame, is[i].frame, drawnRadius(was[i].frame, was[i].kind, was[i].cornerRadius), bands);
        }
        if (const auto* was = std::get_if<DrawCommand::FillShape>(&before[a.begin]); was && a.end - a.begin == 1) {
            const auto& is = std::get<DrawCommand::FillShape>(after[b.begin]);
            edgeBands(was->frame, is.frame, drawnRadius(was->frame, was->kind, was->cornerRadius), bands);
        }
        if (bands.empty()) return;
        const Rect ink = unionOf(a.bounds, b.bounds);
        for (const Rect& band : bands)
            if (const Rect part = intersection(band, ink); !part.isEmpty()) damage.push_back(part);
    }
};

// Which of the matched units keep their order: a longest increasing run of their old positions.
std::vector<bool> inOrder(const std::vector<std::size_t>& oldPositions) {
    std::vector<std::size_t> tails, tailAt, previous(oldPositions.size(), SIZE_MAX);
    for (std::size_t i = 0; i < oldPositions.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), oldPositions[i]) - tails.begin();
        if (at > 0) previous[i] = tailAt[static_cast<std::size_t>(at) - 1];
        if (static_cast<std::size_t>(at) == tails.size()) {
            tails.push_back(oldPositions[i]);
            tailAt.push_back(i);
        } else {
            tails[static_cast<std::size_t>(at)] = oldPositions[i];
            tailAt[static_cast<std::size_t>(at)] = i;
        }
    }
    std::vector<bool> kept(oldPositions.size(), false);
    for (std::size_t i = tailAt.empty() ? SIZE_MAX : tailAt.back(); i != SIZE_MAX; i = previous[i]) kept[i] = true;
    return kept;
}

} // namespace

Rect unionOf(Rect a, Rect b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const double left = std::min(a.minX(), b.minX()), top = std::min(a.minY(), b.minY());
    return Rect::make(left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top);
}

Rect inkBounds(const Drawing& drawing) {
    return std::visit(
        [](const auto& command) -> Rect {
            using Command = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<Command, DrawCommand::Text>)
                // Glyphs may reach past the logical line (accents, swashes, a word too long to wrap).
                return grown(command.frame, std::max(2.0, command.font.size * std::max(command.scale.width, command.scale.height)));
            else if constexpr (std::is_same_v<Command, DrawCommand::StrokeShape> || std::is_same_v<Command, DrawCommand::CheckMark>)
                return grown(command.frame, command.lineWidth + 1);
            else if constexpr (std::is_same_v<Command, DrawCommand::Symbol>) {
                // Turned, its square's corners sweep a circle round the centre.
                if (std::fmod(command.rotation, 180) == 0) return grown(command.frame, 1);
                const double side = std::min(command.frame.width(), command.frame.height());
                return grown(command.frame, side * (std::sqrt(2.0) - 1) / 2 + 1);
            } else if constexpr (std::is_same_v<Command, DrawCommand::PathDrawing>)
                // A stroke's mitred corners reach out up to half the miter limit times its width.
                return grown(command.frame, command.stroked ? command.style.lineWidth * std::max(1.0, command.style.miterLimit) / 2 + 1 : 1);
            else if constexpr (requires { command.frame; })
                return std::is_same_v<Command, DrawCommand::BeginClip> ? Rect{} : grown(command.frame, 1);
            else
                return Rect{};
        },
        drawing);
}

std::vector<Rect> merged(std::vector<Rect> rects) {
    std::erase_if(rects, [](const Rect& rect) { return rect.isEmpty(); });
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < rects.size() && !again; ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                if (overlaps(rects[i], rects[j])) {
                    rects[i] = unionOf(rects[i], rects[j]);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    again = true;
                    break;
                }
    }
    return rects;
}

std::vector<Rect> changed(const std::vector<Drawing>& before, const std::vector<Drawing>& after) {
    if (before == after) return {};
    std::vector<Clips> contexts;
    Units units{contexts};
    const auto old = units.of(before), now = units.of(after);
    const Matching match{before, after, contexts};
    // What both share at their ends needs no matching.
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && match.same(old[head], now[head])) ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           match.same(old[old.size() - 1 - tail], now[now.size() - 1 - tail]))
        ++tail;
    std::vector<Rect> damage;
    for (std::size_t k = 0; k < head; ++k) match.keptDamage(old[k], now[k], damage);
    for (std::size_t k = 0; k < tail; ++k) match.keptDamage(old[old.size() - 1 - k], now[now.size() - 1 - k], damage);
    std::vector<std::pair<std::size_t, std::size_t>> byHash;  // hash, old position
    for (std::size_t i = head; i < old.size() - tail; ++i) byHash.emplace_back(old[i].hash, i);
    std::sort(byHash.begin(), byHash.end());
    std::vector<bool> matchedOld(old.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // new position, old position
    std::vector<std::size_t> unmatchedNew;
    for (std::size_t j = head; j < now.size() - tail; ++j) {
        auto at = std::lower_bound(byHash.begin(), byHash.end(), std::pair{now[j].hash, std::size_t{0}});
        bool found = false;
        for (; at != byHash.end() && at->first == now[j].hash; ++at) {
            if (matchedOld[at->second] || !match.same(old[at->second], now[j])) continue;
            matchedOld[at->second] = true;
            pairs.emplace_back(j, at->second);
            found = true;
            break;
        }
        if (!found) unmatchedNew.push_back(j);
    }
    // A fill that only grew or shrank (a surface under content that changed its size) keeps its
    // pixels away from the edges that moved.
    std::vector<std::size_t> unmatchedFills;
    for (std::size_t i = head; i < old.size() - tail; ++i)
        if (!matchedOld[i] && old[i].end - old[i].begin == 1 && std::holds_alternative<DrawCommand::FillShape>(before[old[i].begin]))
            unmatchedFills.push_back(i);
    for (const std::size_t j : unmatchedNew) {
        const auto partner = std::find_if(unmatchedFills.begin(), unmatchedFills.end(), [&](std::size_t i) {
            return !matchedOld[i] && match.reframed(old[i], now[j]);
        });
        if (partner == unmatchedFills.end()) {
            damage.push_back(now[j].bounds);
            continue;
        }
        matchedOld[*partner] = true;
        pairs.emplace_back(j, *partner);
    }
    for (std::size_t i = head; i < old.size() - tail; ++i)
        if (!matchedOld[i]) damage.push_back(old[i].bounds);
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::size_t> oldPositions;
    oldPositions.reserve(pairs.size());
    for (const auto& pair : pairs) oldPositions.push_back(pair.second);
    const auto kept = inOrder(oldPositions);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Unit& was = old[pairs[k].second];
        const Unit& is = now[pairs[k].first];
        if (kept[k]) {
            match.keptDamage(was, is, damage);
        } else {
            damage.push_back(is.bounds);
            damage.push_back(was.bounds);
        }
    }
    return merged(std::move(damage));
}

std::vector<Rect> acrossEdges(const std::vector<Drawing>& drawings, Size before, Size after) {
    if (before == after) return {};
    // The lines where either canvas ends, as thin rectangles just inside and outside them.
    std::vector<Rect> edges;
    for (const Size size : {before, after}) {
        edges.push_back(Rect::make(size.width - 1, 0, 2, std::max(before.height, after.height)));
        edges.push_back(Rect::make(0, size.height - 1, std::max(before.width, after.width), 2));
    }
    const auto crosses = [&](Rect area) {
        return !area.isEmpty() && std::any_of(edges.begin(), edges.end(), [&](const Rect& edge) { return overlaps(area, edge); });
    };
    std::vector<Rect> damage;
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        if (const auto* backdrop = std::get_if<DrawCommand::Backdrop>(&drawings[i])) {
            // Blurred from what lies within its reach inside the canvas, its edges carried out.
            const Rect reached = grown(backdrop->frame, backdrop->reach());
            if (crosses(reached) && !Units::showsNothing(drawings, i)) damage.push_back(inkBounds(drawings[i]));
            continue;
        }
        const auto* group = std::get_if<DrawCommand::BeginGroup>(&drawings[i]);
        if (!group || (!group->hasShadow() && !group->blurs())) continue;
        // A shadow or blur spreads what the group draws inside the canvas.
        Rect ink;
        std::size_t end = i + 1;
        for (int depth = 1; end < drawings.size(); ++end) {
            if (std::holds_alternative<DrawCommand::BeginGroup>(drawings[end])) ++depth;
            else if (std::holds_alternative<DrawCommand::EndGroup>(drawings[end]) && --depth == 0) break;
            ink = unionOf(ink, inkBounds(drawings[end]));
        }
        if (crosses(ink)) damage.push_back(grown(ink, group->shadowReach() + (group->blurs() ? group->blurRadius * 1.5 + 1 : 0)));
        i = end;
    }
    return damage;
}

std::vector<Rect> behindBackdrops(const std::vector<Drawing>& before, const std::vector<Drawing>& after,
                                  std::vector<Rect> changed) {
    // A backdrop blurs what is drawn before it; with nothing there within its reach it shows
    // nothing, and no change in front of it or beside it reaches it.
    std::vector<const DrawCommand::Backdrop*> backdrops;
    for (const auto* drawings : {&before, &after})
        for (auto at = drawings->begin(); at != drawings->end(); ++at) {
            const auto* backdrop = std::get_if<DrawCommand::Backdrop>(&*at);
            if (!backdrop) continue;
            const Rect reached = grown(backdrop->frame, backdrop->reach());
            const bool showsSomething = std::any_of(drawings->begin(), at, [&](const Drawing& drawing) {
                const Rect ink = inkBounds(drawing);
                return !ink.isEmpty() && overlaps(ink, reached);
            });
            if (showsSomething) backdrops.push_back(backdrop);
        }
    std::vector<Rect> damage;
    std::vector<bool> taken(backdrops.size(), false);
    // A backdrop painted again changes what a backdrop in front of it shows in turn.
    for (bool again = !changed.empty(); again;) {
        again = false;
        for (std::size_t i = 0; i < backdrops.size(); ++i) {
            if (taken[i]) continue;
            const Rect reached = grown(backdrops[i]->frame, backdrops[i]->reach());
            if (std::none_of(changed.begin(), changed.end(), [&](const Rect& rect) { return overlaps(rect, reached); })) continue;
            taken[i] = again = true;
            damage.push_back(inkBounds(Drawing{*backdrops[i]}));
            changed.push_back(damage.back());
        }
    }
    return damage;
}

Rect pixelsOf(Rect points, double scale, int width, int height) {
    const double left = std::max(0.0, std::floor(points.minX() * scale) - 1);
    const double top = std::max(0.0, std::floor(points.minY() * scale) - 1);
    const double right = std::min(static_cast<double>(width), std::ceil(points.maxX() * scale) + 1);
    const double bottom = std::min(static_cast<double>(height), std::ceil(points.maxY() * scale) + 1);
    if (right <= left || bottom <= top) return {};
    return Rect::make(left, top, right - left, bottom - top);
}

namespace {

bool encloses(Rect outer, Rect inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// Whether a shape covers every point of `area` whole: a rectangle, or a rounded one away from its
// corners.
bool coversWhole(Rect frame, ShapeKind kind, double cornerRadius, Rect area) {
    if (kind == ShapeKind::rectangle) return encloses(frame, area);
    if (kind != ShapeKind::roundedRectangle) return false;
    const double r = std::clamp(cornerRadius, 0.0, std::min(frame.width(), frame.height()) / 2);
    return encloses(Rect::make(frame.minX() + r, frame.minY(), frame.width() - 2 * r, frame.height()), area) ||
           encloses(Rect::make(frame.minX(), frame.minY() + r, frame.width(), frame.height() - 2 * r), area);
}

void translate(Drawing& drawing, Point by) {
    std::visit(
        [&](auto& command) {
            if constexpr (requires { command.frame; })
                command.frame = Rect::make(command.frame.minX() + by.x, command.frame.minY() + by.y, command.frame.width(),
                                           command.frame.height());
            if constexpr (std::is_same_v<std::decay_t<decltype(command)>, DrawCommand::LinearGradient>) {
                command.start = {command.start.x + by.x, command.start.y + by.y};
                command.end = {command.end.x + by.x, command.end.y + by.y};
            }
            if constexpr (requires { command.centre; }) command.centre = {command.centre.x + by.x, command.centre.y + by.y};
            if constexpr (std::is_same_v<std::decay_t<decltype(command)>, DrawCommand::PathDrawing>)
                command.origin = {command.origin.x + by.x, command.origin.y + by.y};
        },
        drawing);
}

// A scroll whose pixels may move: its whole pixels inside the viewport, where they go, in points.
struct Candidate {
    Scroll scroll;
    Rect inner;        // the viewport's whole pixels, points
    Rect destination;  // the part of `inner` the moved pixels fill, points
    Moved::Copy copy;
    bool clipFound = false, spoiled = false;
};

} // namespace

std::optional<Moved> moved(const std::vector<Drawing>& before, const std::vector<Scroll>& scrolls, double scale,
                           int width, int height) {
    std::vector<Candidate> candidates;
    for (const Scroll& scroll : scrolls) {
        const double dx = std::round(scroll.by.x * scale), dy = std::round(scroll.by.y * scale);
        if (std::abs(dx - scroll.by.x * scale) > 1e-6 || std::abs(dy - scroll.by.y * scale) > 1e-6 || (dx == 0 && dy == 0))
            continue;
        const Rect& v = scroll.viewport;
        const double left = std::max(0.0, std::ceil(v.minX() * scale - 1e-9)), top = std::max(0.0, std::ceil(v.minY() * scale - 1e-9));
        const double right = std::min<double>(width, std::floor(v.maxX() * scale + 1e-9));
        const double bottom = std::min<double>(height, std::floor(v.maxY() * scale + 1e-9));
        const Rect pixels = intersection(Rect::make(left, top, right - left, bottom - top),
                                         Rect::make(left + dx, top + dy, right - left, bottom - top));
        if (right <= left || bottom <= top || pixels.isEmpty()) continue;
        const bool overlapping = std::ranges::any_of(candidates, [&](const Candidate& other) {
            return !intersection(other.scroll.viewport, v).isEmpty();
        });
        if (overlapping) continue;
        const auto points = [&](Rect p) { return Rect::make(p.minX() / scale, p.minY() / scale, p.width() / scale, p.height() / scale); };
        candidates.push_back(Candidate{scroll, points(Rect::make(left, top, right - left, bottom - top)), points(pixels),
                                       Moved::Copy{pixels, static_cast<int>(dx), static_cast<int>(dy)}});
    }
    for (;;) {
        if (candidates.empty()) return std::nullopt;
        Moved result;
        result.before.reserve(before.size());
        // Each open clip: the candidate whose content it holds, if any.
        std::vector<std::pair<DrawCommand::BeginClip, std::optional<std::size_t>>> clips;
        std::optional<std::size_t> inside;  // the candidate whose content is being drawn
        for (const Drawing& drawing : before) {
            if (const auto* clip = std::get_if<DrawCommand::BeginClip>(&drawing)) {
                std::optional<std::size_t> holds;
                if (!inside && clip->kind == ShapeKind::rectangle)
                    for (std::size_t k = 0; k < candidates.size(); ++k)
                        if (clip->frame == candidates[k].scroll.viewport) holds = k;
                if (holds) {
                    // Clips around it that cut into the viewport would move with the pixels.
                    for (const auto& [outer, _] : clips)
                        if (!coversWhole(outer.frame, outer.kind, outer.cornerRadius, candidates[*holds].inner))
                            candidates[*holds].spoiled = true;
                    candidates[*holds].clipFound = true;
                    inside = holds;
                    result.before.push_back(drawing);
                } else if (inside && clip->frame == candidates[*inside].scroll.viewport) {
                    // The viewport clipped again: the same pixels either way.
                    result.before.push_back(drawing);
                } else {
                    result.before.push_back(drawing);
                    if (inside) translate(result.before.back(), candidates[*inside].scroll.by);
                }
                clips.emplace_back(std::get<DrawCommand::BeginClip>(result.before.back()), holds);
                continue;
            }
            if (std::holds_alternative<DrawCommand::EndClip>(drawing)) {
                if (!clips.empty()) {
                    if (clips.back().second) inside.reset();
                    clips.pop_back();
                }
                result.before.push_back(drawing);
                continue;
            }
            result.before.push_back(drawing);
            if (inside) {
                translate(result.before.back(), candidates[*inside].scroll.by);
                continue;
            }
            Rect ink = inkBounds(drawing);
            for (const auto& [clip, _] : clips) ink = intersection(ink, clip.frame);
            if (ink.isEmpty()) continue;
            for (Candidate& candidate : candidates) {
                const Rect across = intersection(ink, candidate.scroll.viewport);
                if (across.isEmpty()) continue;
                // A fill the same over the whole viewport looks the same moved.
                const auto* fill = std::get_if<DrawCommand::FillShape>(&drawing);
                const bool even = fill && coversWhole(fill->frame, fill->kind, fill->cornerRadius, candidate.inner) &&
                                  std::ranges::all_of(clips, [&](const auto& open) {
                                      return coversWhole(open.first.frame, open.first.kind, open.first.cornerRadius, candidate.inner);
                                  });
                if (!even) result.damage.push_back(across);
            }
        }
        if (std::erase_if(candidates, [](const Candidate& candidate) { return candidate.spoiled; }) > 0) continue;
        for (const Candidate& candidate : candidates) {
            if (!candidate.clipFound) continue;
            result.copies.push_back(candidate.copy);
            // What the moved pixels leave uncovered.
            const Rect v = candidate.scroll.viewport, d = candidate.destination;
            result.damage.push_back(Rect::make(v.minX(), v.minY(), v.width(), d.minY() - v.minY()));
            result.damage.push_back(Rect::make(v.minX(), d.maxY(), v.width(), v.maxY() - d.maxY()));
            result.damage.push_back(Rect::make(v.minX(), d.minY(), d.minX() - v.minX(), d.height()));
            result.damage.push_back(Rect::make(d.maxX(), d.minY(), v.maxX() - d.maxX(), d.height()));
        }
        if (result.copies.empty()) return std::nullopt;
        std::erase_if(result.damage, [](const Rect& rect) { return rect.isEmpty(); });
        return result;
    }
}

} // namespace trelis::ViewDamage
