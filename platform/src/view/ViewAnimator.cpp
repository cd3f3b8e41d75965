#include "platform/view/ViewAnimator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory_resource>
#include <numbers>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace trelis {

namespace {

using HashedText = ViewAnimator::HashedText;

std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A key's hash: its identity's, mixed with its depth.
std::size_t keyHash(std::size_t identityHash, int depth) {
    return identityHash ^ (static_cast<std::size_t>(depth) + 0x9e3779b97f4a7c15ULL + (identityHash << 6) + (identityHash >> 2));
}

// The hash of a key given as its text, as `keyHash` makes it of the identity and depth.
std::size_t keyHash(std::string_view key) {
    const auto bar = key.rfind('|');
    if (bar == std::string_view::npos) return keyHash(hashOf(key), 0);
    int depth = 0;
    std::from_chars(key.data() + bar + 1, key.data() + key.size(), depth);
    return keyHash(hashOf(key.substr(0, bar)), depth);
}

// Writes the key into `key`, whose storage is kept from the key before.
void writeKey(std::string& key, std::string_view identity, int depth) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, depth).ptr;
    key.assign(identity).append("|").append(digits, end);
}

std::string keyOf(std::string_view identity, int depth) {
    std::string key;
    key.reserve(identity.size() + 4);
    writeKey(key, identity, depth);
    return key;
}

// Wrappers share their child's identity, so a view's key counts how deep it stands among the
// views of its identity: `counts` are by the identities of the tree walked, which outlives them.
ViewAnimator::Key keyFor(std::string_view identity, ViewAnimator::IdentityCounts& counts) {
    const std::size_t hash = hashOf(identity);
    const int depth = counts[HashedText{identity, hash}]++;
    return {keyOf(identity, depth), keyHash(hash, depth)};
}

// The identity a key was made of.
std::string_view identityOf(const std::string& key) { return std::string_view(key).substr(0, key.rfind('|')); }

// What a view shows as laid out, before any transition moves it.
ViewAnimator::Values restingValues(const PlacedView& view) {
    ViewAnimator::Values values;
    values.frame = view.frame;
    values.opacity = view.opacity;
    values.scale = view.scale;
    values.rotation = view.rotation;
    return values;
}

double mix(double from, double to, double progress) { return from + (to - from) * progress; }

Rect moved(Rect frame, Point by) { return Rect::make(frame.minX() + by.x, frame.minY() + by.y, frame.width(), frame.height()); }

void placeAll(PlacedView& view, const ViewAnimator::Placement& placement) {
    view.frame = placement.apply(view.frame);
    if (!view.control.isEmpty()) view.control = placement.apply(view.control);
    view.scale = {view.scale.x * placement.scale.x, view.scale.y * placement.scale.y};
    for (auto& child : view.children) placeAll(child, placement);
}

// How a view's own transition values move and scale it and everything inside, where its frame
// is `frame`: moved by the shift, then scaled about its anchor.
ViewAnimator::Placement ownPlacement(const ViewAnimator::Values& values, Rect frame) {
    ViewAnimator::Placement own;
    own.offset = values.shift;
    if (values.zoom != Point{1, 1}) {
        const Point anchor{frame.minX() + values.shift.x + values.anchor.x * frame.width(),
                           frame.minY() + values.shift.y + values.anchor.y * frame.height()};
        own.scale = values.zoom;
        own.offset = {anchor.x + (values.shift.x - anchor.x) * values.zoom.x, anchor.y + (values.shift.y - anchor.y) * values.zoom.y};
    }
    return own;
}

// Where a transition brings a view in from (`comingIn`) or takes it out to.
ViewAnimator::Values outside(const Transition& transition, ViewAnimator::Values values, bool comingIn) {
    if (transition.fades) values.opacity = 0;
    if (transition.scaledBy) {
        const double scale = std::max(0.0, *transition.scaledBy);
        values.zoom = {scale, scale};
        values.anchor = transition.anchor;
    }
    if (const auto& by = comingIn ? transition.inFrom : transition.outTo) {
        values.shift.x += by->x;
        values.shift.y += by->y;
    }
    if (transition.edge) {
        switch (*transition.edge) {
        case ViewEdge::top: values.shift.y -= values.frame.height(); break;
        case ViewEdge::bottom: values.shift.y += values.frame.height(); break;
        case ViewEdge::leading: values.shift.x -= values.frame.width(); break;
        case ViewEdge::trailing: values.shift.x += values.frame.width(); break;
        }
    }
    return values;
}

// Whether anything in the tree can move by itself: an animation keyed by a value, a transition.
bool hasMotion(const PlacedView& view) {
    const auto& node = view.source.content().node;
    if (std::holds_alternative<ViewNode::Animated>(node) || std::holds_alternative<ViewNode::Transitioned>(node)) return true;
    return std::any_of(view.children.begin(), view.children.end(), [](const PlacedView& child) { return hasMotion(child); });
}

} // namespace

void ViewAnimator::valuesOf(const PlacedView& tree) {
    modelValues.clear();
    animatedValues.clear();
    valuesPartial = false;
    IdentityCounts depths;
    const std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
        Key key = keyFor(view.identity, depths);
        if (const auto* animated = std::get_if<ViewNode::Animated>(&view.source.content().node))
            animatedValues.insert_or_assign(key, animated->value);
        modelValues.insert_or_assign(std::move(key), Kept{restingValues(view), valuesRound});
        for (const auto& child : view.children) walk(child);
    };
    walk(tree);
}

ViewAnimator::Values ViewAnimator::Track::at(double now) const {
    const double p = animation.progressAt(now - start);
    Values values;
    values.frame = Rect::make(mix(from.frame.minX(), to.frame.minX(), p), mix(from.frame.minY(), to.frame.minY(), p),
                              std::max(0.0, mix(from.frame.width(), to.frame.width(), p)),
                              std::max(0.0, mix(from.frame.height(), to.frame.height(), p)));
    values.opacity = std::clamp(mix(from.opacity, to.opacity, p), 0.0, 1.0);
    values.shift = {mix(from.shift.x, to.shift.x, p), mix(from.shift.y, to.shift.y, p)};
    // Scales overshoot with a spring but never turn the view inside out.
    values.scale = {std::max(0.0, mix(from.scale.x, to.scale.x, p)), std::max(0.0, mix(from.scale.y, to.scale.y, p))};
    values.zoom = {std::max(0.0, mix(from.zoom.x, to.zoom.x, p)), std::max(0.0, mix(from.zoom.y, to.zoom.y, p))};
    values.anchor = from.zoom != Point{1, 1} ? from.anchor : to.anchor;
    values.rotation = mix(from.rotation, to.rotation, p);
    return values;
}

void ViewAnimator::finish(std::uint64_t group, std::vector<std::function<void()>>& due) {
    auto found = groups.find(group);
    if (found == groups.end() || --found->second.running > 0) return;
    if (found->second.completion) due.push_back(std::move(found->second.completion));
    groups.erase(found);
}

void ViewAnimator::replacing(bool animated) {
    // Values kept only where views can move by themselves: an animated update starts every view
    // from where it stands, so they are all worked out of the model before it is spent.
    if (valuesPartial && animated && model && !valuesStale) {
        valuesOf(*model);
        return;
    }
    if (!valuesStale || !model) return;
    // Stale values belong to a model that nothing animated and that had nothing moving by
    // itself: only an animated update starts from them. Any other update finds every view new,
    // which starts nothing but the transitions of views that are new indeed.
    if (animated) {
        valuesOf(*model);
    } else {
        modelValues.clear();
        animatedValues.clear();
    }
    valuesStale = false;
}

std::vector<std::function<void()>> ViewAnimator::update(const PlacedView& next, double now,
                                                        std::optional<Animation> animation,
                                                        std::function<void()> completion) {
    std::vector<std::function<void()>> due;
    // The presentation is built whole again from this model.
    keepShown();
    ++updates;
    presented = nullptr;
    animating.clear();
    // Views of the model before, which the layout of this one has spent.
    transitioned.clear();
    transitionedKept = false;
    const bool first = !laidOut;
    laidOut = true;
    const bool moving = hasMotion(next);
    if (!animation && tracks.empty() && leaving.empty() && shownViews.empty() && !moving && !modelMoves) {
        // Nothing moves now and nothing can start to: the values to animate from are worked out
        // of this model only when a later update needs them.
        model = &next;
        valuesStale = true;
        shownValues.clear();
        if (completion) due.push_back(std::move(completion));
        return due;
    }
    if (valuesStale) {
        // Not kept by `replacing`: the model they came from is spent.
        modelValues.clear();
        animatedValues.clear();
        valuesStale = false;
    }
    modelMoves = moving;
    const std::uint64_t group = nextGroup++;
    groups[group] = Group{std::move(completion), 1};  // held until this update has started its animations

    // The values of this model are written over those of the model before in place: a view
    // that stays keeps its entry, so an update allocates only for views that are new.
    const std::uint64_t round = ++valuesRound;
    const auto isInModel = [&](const std::string& key) {
        const auto found = modelValues.find(HashedText{key, keyHash(key)});
        return found != modelValues.end() && found->second.round == round;
    };
    KeyedBy<std::string> nextAnimated;
    KeyedBy<Animation> activeAt;  // where an animation is active
    // The walk's counts live in one arena: a map node for each identity of a large tree was most
    // of what an update allocated.
    std::pmr::monotonic_buffer_resource arena(depthsArenaBytes);
    std::pmr::unordered_map<HashedText, int, ByHash, SameText> depths(&arena);
    const auto start = [&](const std::string& key, Animation timing, Values from, Values to) {
        if (auto old = tracks.find(key); old != tracks.end()) {
            const std::uint64_t superseded = old->second.group;
            tracks.erase(old);
            finish(superseded, due);
        }
        tracks[key] = Track{std::move(timing), now, from, to, group};
        ++groups[group].running;
    };
    // With no animation for the update and none running, only the views that can move by
    // themselves (inside an `animation(_, value)`, or coming and going with a transition) need
    // their values: no other view can start anything now, and an animated update works every
    // view's values out of this model before it is spent. The views shown as they may go out are
    // looked for by their keys and their containers'.
    const bool partial = !animation && tracks.empty() && leaving.empty();
    std::unordered_set<std::string> wanted;
    std::unordered_set<HashedText, ByHash, SameText> wantedIdentities;
    if (partial) {
        for (const auto& [key, place] : shownPlaces) {
            wanted.insert(key);
            wanted.insert(place.first);
        }
        for (const auto& key : wanted) {
            const std::string_view identity = identityOf(key);
            wantedIdentities.insert(HashedText{identity, hashOf(identity)});
        }
    }
    struct Parent {
        std::string_view identity;
        int depth = 0;
    };
    std::string key;  // one buffer for every view's key
    const auto walk = [&](const auto& self, const PlacedView& view, const Animation* active, bool moves,
                          std::optional<Parent> parent, std::size_t index) -> void {
        // The identity is hashed here once; every lookup below takes that hash.
        const HashedText identity{view.identity, hashOf(view.identity)};
        const int depth = depths[identity]++;
        const auto& node = view.source.content().node;
        const bool transitionedHere = std::holds_alternative<ViewNode::Transitioned>(node);
        moves = moves || std::holds_alternative<ViewNode::Animated>(node);
        if (!partial || moves || transitionedHere || wantedIdentities.contains(identity)) {
            writeKey(key, view.identity, depth);
            const HashedText here{key, keyHash(identity.hash, depth)};
            const Values values = restingValues(view);
            if (const auto* animated = std::get_if<ViewNode::Animated>(&node)) {
                nextAnimated.insert_or_assign(Key{key, here.hash}, animated->value);
                if (auto before = animatedValues.find(here); before != animatedValues.end() && before->second != animated->value)
                    active = &animated->animation;
            }
            if (active) activeAt.insert_or_assign(Key{key, here.hash}, *active);
            auto entry = modelValues.find(here);
            // An entry the last update did not write is of a view that was not there: kept only
            // so that a view coming back (a letter typed and erased) takes its place again.
            const bool isNew = entry == modelValues.end() || entry->second.round + 1 != round;
            if (entry == modelValues.end()) entry = modelValues.emplace(Key{key, here.hash}, Kept{}).first;
            const std::optional<Values> before = isNew ? std::nullopt : std::optional(entry->second.values);
            entry->second = Kept{values, round};
            if (before) {
                if (*before != values) {
                    auto running = tracks.find(key);
                    if (active) {
                        Values from = *before;
                        if (auto shown = shownValues.find(key); shown != shownValues.end()) from = shown->second;
                        if (running != tracks.end()) from = running->second.at(now);
                        start(key, *active, from, values);
                    } else if (running != tracks.end()) {
                        const std::uint64_t superseded = running->second.group;
                        tracks.erase(running);
                        finish(superseded, due);
                    }
                }
            } else if (const auto* transitioned = std::get_if<ViewNode::Transitioned>(&node); transitioned && !first) {
                if (const auto& own = transitioned->transition.timing)
                    start(key, *own, outside(transitioned->transition, values, true), values);
                else if (active)
                    start(key, *active, outside(transitioned->transition, values, true), values);
            }
            if (transitionedHere)
                transitioned.push_back({key, parent ? keyOf(parent->identity, parent->depth) : std::string(), index, &view});
        }
        for (std::size_t at = 0; at < view.children.size(); ++at)
            self(self, view.children[at], active, moves, Parent{view.identity, depth}, at);
    };
    walk(walk, next, animation ? &*animation : nullptr, false, std::nullopt, 0);
    depthsArenaBytes = std::max(depthsArenaBytes, depths.size() * 64);
    valuesPartial = partial;

    // Views that left: their animations end, and those with a transition go out where they stood.
    for (auto track = tracks.begin(); track != tracks.end();) {
        if (isInModel(track->first)) {
            ++track;
            continue;
        }
        const std::uint64_t ended = track->second.group;
        track = tracks.erase(track);
        finish(ended, due);
    }
    for (const auto& [key, view] : shownViews) {
        if (isInModel(key)) continue;
        const auto& [parent, index] = shownPlaces[key];
        if (!isInModel(parent)) continue;  // went with its container
        const auto& given = std::get<ViewNode::Transitioned>(view.source.content().node).transition;
        const Transition& transition = given.removal ? *given.removal : given;
        const auto activeThere = activeAt.find(HashedText{parent, keyHash(parent)});
        auto timing = transition.timing ? transition.timing
                      : given.timing    ? given.timing
                      : activeThere != activeAt.end() ? std::optional(activeThere->second)
                                                      : std::nullopt;
        if (!timing) continue;
        // The view as last shown has its transition's move and scale in it already.
        Values from = shownValues[key];
        from.shift = {};
        from.zoom = {1, 1};
        PlacedView gone = view;
        gone.hitTestable = false;
        gone.leaving = true;
        leaving.push_back(Leaving{std::move(gone), parent, index, Track{*timing, now, from, outside(transition, from, false), group}});
        ++groups[group].running;
    }
    const auto gone = [&](const auto& entry) { return !isInModel(entry.first); };
    std::erase_if(shownViews, gone);
    std::erase_if(shownPlaces, gone);
    std::erase_if(shownValues, gone);

    model = &next;
    // The values of views that left wait one update for them to come back.
    std::erase_if(modelValues, [&](const auto& entry) { return entry.second.round + 1 < round; });
    animatedValues = std::move(nextAnimated);
    finish(group, due);
    return due;
}

ViewAnimator::Placement ViewAnimator::Placement::after(const Placement& inner) const {
    return {{inner.scale.x * scale.x, inner.scale.y * scale.y}, {inner.offset.x * scale.x + offset.x, inner.offset.y * scale.y + offset.y}};
}

Rect ViewAnimator::Placement::apply(Rect rect) const {
    const Point origin = apply(rect.origin);
    return Rect::make(origin.x, origin.y, rect.width() * scale.x, rect.height() * scale.y);
}

void ViewAnimator::build(const PlacedView& from, PlacedView& shown, const std::string& key, const Placement& around, double now,
                         std::vector<std::function<void()>>& due) {
    Values values = restingValues(from);
    auto track = tracks.find(key);
    if (track != tracks.end()) {
        values = track->second.at(now);
        if (track->second.over(now)) {
            values = track->second.to;
            const std::uint64_t ended = track->second.group;
            tracks.erase(track);
            track = tracks.end();
            finish(ended, due);
        }
    }
    const auto shownValue = shownValues.insert_or_assign(key, values).first;
    if (track != tracks.end()) animating.push_back({track, shownValue, &from, &shown});
    const Placement placement = around.after(ownPlacement(values, values.frame));
    shown.frame = placement.apply(values.frame);
    if (!from.control.isEmpty())
        shown.control = placement.apply(moved(from.control, {values.frame.minX() - from.frame.minX(), values.frame.minY() - from.frame.minY()}));
    shown.opacity = values.opacity;
    shown.scale = {values.scale.x * placement.scale.x, values.scale.y * placement.scale.y};
    shown.rotation = values.rotation;
    // `shown` came in as a copy of `from`, children and all: each child is rebuilt where it
    // lies. Copying each subtree afresh at every level made a frame cost the tree's size times
    // its depth in copies.
    for (std::size_t index = 0; index < from.children.size(); ++index) {
        const PlacedView& child = from.children[index];
        PlacedView& inner = shown.children[index];
        const std::string childKey = keyFor(child.identity, depthsNow).text;
        build(child, inner, childKey, placement, now, due);
        if (std::holds_alternative<ViewNode::Transitioned>(child.source.content().node)) {
            shownPlaces[childKey] = {key, index};
            // Views going out are put among the presentation's children, which moves them.
            if (leaving.empty()) shownLive[childKey] = &inner;
            else shownViews[childKey] = inner;
        }
    }
    for (auto& gone : leaving) {
        if (gone.parent != key) continue;
        PlacedView view = gone.view;
        const Values at = gone.track.at(now);
        placeAll(view, ownPlacement(at, view.frame));
        view.opacity = at.opacity;
        shown.children.insert(shown.children.begin() + static_cast<std::ptrdiff_t>(std::min(gone.index, shown.children.size())),
                              std::move(view));
    }
}

const PlacedView& ViewAnimator::present(double now, PlacedView& scratch, std::vector<std::function<void()>>& due) {
    static const PlacedView nothing;
    if (!model) return nothing;
    if (tracks.empty() && leaving.empty()) {
        // Nothing animates: shown as laid out. Views that may go out with a transition later are
        // kept as they show now, once per model; copying the whole tree each frame to find them
        // cost a keystroke more than its layout.
        presented = nullptr;
        animating.clear();
        if (!transitionedKept)
            for (const auto& kept : transitioned) shownLive.erase(kept.key);  // kept from the model below
        keepShown();
        shownValues.clear();
        if (!transitionedKept) {
            transitionedKept = true;
            for (const auto& kept : transitioned) {
                shownPlaces[kept.key] = {kept.parent, kept.index};
                shownViews[kept.key] = *kept.view;
                shownValues[kept.key] = restingValues(*kept.view);
            }
        } else {
            for (const auto& kept : transitioned)
                shownValues[kept.key] = restingValues(*kept.view);
        }
        return *model;
    }
    for (auto gone = leaving.begin(); gone != leaving.end();) {
        if (!gone->track.over(now)) {
            ++gone;
            continue;
        }
        const std::uint64_t ended = gone->track.group;
        gone = leaving.erase(gone);
        finish(ended, due);
    }
    if (presented == &scratch && presentedUpdate == updates && leaving.empty()) {
        for (Moving& view : animating) {
            if (view.track == tracks.end()) continue;  // ended: it shows its model's values
            Values values = view.track->second.at(now);
            if (view.track->second.over(now)) {
                values = view.track->second.to;
                const std::uint64_t ended = view.track->second.group;
                tracks.erase(view.track);
                view.track = tracks.end();
                finish(ended, due);
            }
            view.shownValue->second = values;
            show(*view.from, *view.shown, values);
        }
        return scratch;
    }
    depthsNow.clear();
    animating.clear();
    shownLive.clear();  // built again below
    scratch = *model;
    build(*model, scratch, keyFor(model->identity, depthsNow).text, Placement{}, now, due);
    // Frames that follow write the moving views alone where no transition moves or scales any.
    const auto plain = [](const Values& values) { return values.shift == Point{} && values.zoom == Point{1, 1}; };
    const bool placedAlike = leaving.empty() && std::all_of(tracks.begin(), tracks.end(), [&](const auto& entry) {
                                 return plain(entry.second.from) && plain(entry.second.to);
                             });
    presented = placedAlike ? &scratch : nullptr;
    presentedUpdate = updates;
    return scratch;
}

void ViewAnimator::show(const PlacedView& from, PlacedView& shown, const Values& values) {
    shown.frame = values.frame;
    if (!from.control.isEmpty())
        shown.control = moved(from.control, {values.frame.minX() - from.frame.minX(), values.frame.minY() - from.frame.minY()});
    shown.opacity = values.opacity;
    shown.scale = values.scale;
    shown.rotation = values.rotation;
}

void ViewAnimator::keepShown() {
    for (const auto& [key, view] : shownLive) shownViews[key] = *view;
    shownLive.clear();
}

std::optional<double> ViewAnimator::nextEnd() const {
    std::optional<double> end;
    const auto consider = [&](const Track& track) {
        const double at = track.start + track.animation.totalDuration();
        if (!end || at < *end) end = at;
    };
    for (const auto& [key, track] : tracks) consider(track);
    for (const auto& gone : leaving) consider(gone.track);
    return end;
}

namespace {

// How far apart two states of a view are where it shows: the largest move of an edge, of a
// transition's shift or of the reach of a scale, in points.
double distance(const ViewAnimator::Values& a, const ViewAnimator::Values& b) {
    const double width = std::max(a.frame.width(), b.frame.width()), height = std::max(a.frame.height(), b.frame.height());
    return std::max({std::abs(a.frame.minX() - b.frame.minX()), std::abs(a.frame.minY() - b.frame.minY()),
                     std::abs(a.frame.maxX() - b.frame.maxX()), std::abs(a.frame.maxY() - b.frame.maxY()),
                     std::abs(a.shift.x - b.shift.x), std::abs(a.shift.y - b.shift.y),
                     std::abs(a.scale.x - b.scale.x) * width, std::abs(a.scale.y - b.scale.y) * height,
                     std::abs(a.zoom.x - b.zoom.x) * width, std::abs(a.zoom.y - b.zoom.y) * height,
                     // a turn moves the corners of its square along their circle
                     std::abs(a.rotation - b.rotation) * std::numbers::pi / 180 * std::max(width, height) * 0.71});
}

} // namespace

std::optional<double> ViewAnimator::nextVisibleChange(double now, double interval, double step, double opacityStep) const {
    std::optional<double> first;
    const auto consider = [&](const Track& track) {
        const double end = track.start + track.animation.totalDuration();
        // What shows now: a track that has not started yet shows where it starts from.
        const Values shown = track.at(std::max(now, track.start));
        for (double at = now + interval; at < end && (!first || at < *first); at += interval) {
            const Values then = track.at(at);
            if (distance(shown, then) >= step || std::abs(shown.opacity - then.opacity) >= opacityStep) {
                first = at;
                return;
            }
        }
    };
    for (const auto& [key, track] : tracks) consider(track);
    for (const auto& gone : leaving) consider(gone.track);
    return first;
}

} // namespace trelis
