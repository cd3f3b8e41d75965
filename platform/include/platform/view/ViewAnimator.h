#pragma once

// Plays a host's animations: given each laid-out tree (the model) and the animation of the update
// that made it, it works out what the window shows at any media time (the presentation), the way
// layers do for their properties. Animatable are a view's frame (so offsets and sizes), its
// opacity and the scale it draws at (scale effects); a change animates when the update carries an animation, or when it happens inside a
// view whose `animation(_, value)` value changed in that update. An animation that a newer change
// interrupts starts the new one from where the old one stood.
//
// Views are matched across updates by identity. A view that appears with a `transition` comes in
// from its transition's start; one that leaves with a transition stays drawn (not hit-testable)
// where it stood until it has gone out. A transition moves and scales everything inside the view
// with it, so the pointer meets what shows where it shows. Each update's completion runs once, after every animation
// the update started has ended or been superseded (at once when it started none). Main thread only.

#include "platform/view/ViewAnimation.h"
#include "platform/view/ViewLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelis {

class ViewAnimator {
public:
    // The tree given to `update` is the host's, laid out: it is read, never copied, and must stay
    // as it is until the host lays out again (a keystroke's update would otherwise copy the whole
    // tree twice). Before that next layout spends it, `replacing` keeps what a coming animation
    // starts from.
    void replacing(bool animated);
    // A new model at media time `now`. Returns the completions that are due already.
    [[nodiscard]] std::vector<std::function<void()>> update(const PlacedView& model, double now,
                                                            std::optional<Animation> animation = std::nullopt,
                                                            std::function<void()> completion = {});
    // What the window shows at `now`: the model itself while nothing animates, else `scratch`
    // brought to what shows. Ends animations that are over; the completions that became due go
    // to `due`. `scratch` is the caller's presentation, kept as this left it from one call to the
    // next (it may be dropped when the model itself was shown): a frame writes into it only what
    // moved since.
    const PlacedView& present(double now, PlacedView& scratch, std::vector<std::function<void()>>& due);
    bool isAnimating() const { return !tracks.empty() || !leaving.empty(); }
    // The media time at which the next animation ends, if one runs.
    std::optional<double> nextEnd() const;
    // The first of the frame times `now + k * interval` (k ≥ 1) at which what shows has moved
    // from what shows at `now` by `step` points or more (an edge, a shift, the reach of a scale)
    // or changed its opacity by `opacityStep` or more; none when no animation moves that much
    // before it ends. A spring's slow tail and the wait of a delayed animation take few frames.
    std::optional<double> nextVisibleChange(double now, double interval, double step, double opacityStep) const;

    // The animatable values of one view, and how its drawing is moved and scaled (about
    // `anchor`, a point of its frame as fractions) with everything inside by a transition.
    struct Values {
        Rect frame;
        double opacity = 1;
        Point shift;
        Point scale{1, 1};  // drawn this much larger than laid out: scale effects around it
        Point zoom{1, 1};
        UnitPoint anchor = UnitPoint::center;
        double rotation = 0;  // degrees its symbols turn: rotation effects around it
        bool operator==(const Values&) const = default;
    };
    // A move and a scale along each axis, as a transition applies them to a view's insides.
    struct Placement {
        Point scale{1, 1}, offset;
        Point apply(Point point) const { return {point.x * scale.x + offset.x, point.y * scale.y + offset.y}; }
        Rect apply(Rect rect) const;
        // This placement applied after `inner`.
        Placement after(const Placement& inner) const;
        bool isIdentity() const { return scale == Point{1, 1} && offset == Point{}; }
    };

    // Views are keyed by identity and depth among the wrappers that share it ("identity|depth").
    // Identities run long, so each view's identity is hashed once as a walk meets it and the
    // hashed containers take that hash, mixed with the depth, instead of hashing the text again.
    struct HashedText {
        std::string_view text;
        std::size_t hash = 0;
    };
    struct Key {
        std::string text;
        std::size_t hash = 0;
    };
    struct ByHash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const noexcept { return key.hash; }
        std::size_t operator()(const HashedText& key) const noexcept { return key.hash; }
    };
    struct SameText {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text);
        }
    };
    template <class Value>
    using KeyedBy = std::unordered_map<Key, Value, ByHash, SameText>;
    // How many views of each identity a walk has met, by the identities of the tree walked.
    using IdentityCounts = std::unordered_map<HashedText, int, ByHash, SameText>;

private:
    struct Track {
        Animation animation;
        double start = 0;
        Values from, to;
        std::uint64_t group = 0;
        Values at(double now) const;
        // A microsecond early counts: media time and timer deadlines round differently.
        bool over(double now) const { return now + 1e-6 >= start + animation.totalDuration(); }
    };
    struct Leaving {
        PlacedView view;  // as it was last shown
        std::string parent;
        std::size_t index = 0;
        Track track;
    };
    struct Group {
        std::function<void()> completion;
        int running = 0;
    };

    void finish(std::uint64_t group, std::vector<std::function<void()>>& due);
    // `shown` holds a copy of `model` and is brought to what shows at `now`, in place.
    void build(const PlacedView& model, PlacedView& shown, const std::string& key, const Placement& around, double now,
               std::vector<std::function<void()>>& due);

    // Works out `modelValues` and `animatedValues` of a tree.
    void valuesOf(const PlacedView& tree);

    const PlacedView* model = nullptr;  // the host's
    bool laidOut = false;      // a model came before
    bool modelMoves = false;   // the model has views that animate or come and go by themselves
    bool valuesStale = false;  // `modelValues` are those of an earlier model: work them out of `model`
    bool valuesPartial = false;  // `modelValues` hold only the views that can move by themselves
    struct Kept {
        Values values;
        std::uint64_t round = 0;  // the update that wrote them
    };
    KeyedBy<Kept> modelValues;  // by key: identity and depth among its wrappers
    std::uint64_t valuesRound = 0;  // the model's values are those of this round
    std::size_t depthsArenaBytes = 4096;  // what the last walk's counts took
    KeyedBy<std::string> animatedValues;  // `animation(_, value)` values by key
    std::map<std::string, Track> tracks;
    std::vector<Leaving> leaving;
    std::map<std::uint64_t, Group> groups;
    std::uint64_t nextGroup = 1;
    std::map<std::string, Values> shownValues;  // the last presentation, where interrupted animations start
    std::map<std::string, PlacedView> shownViews;
    std::map<std::string, std::pair<std::string, std::size_t>> shownPlaces;  // key → parent key, index
    IdentityCounts depthsNow;  // keys of the presentation being built, by the model's identities
    // The model's views that come and go with a transition, found by the last update.
    struct Transitioned {
        std::string key, parent;
        std::size_t index = 0;
        const PlacedView* view = nullptr;  // in `model`
    };
    std::vector<Transitioned> transitioned;
    bool transitionedKept = false;  // `shownViews` holds them as the model shows them

    // The presentation built whole last, and its views that animate. Until the next update, while
    // nothing goes out and no transition moves or scales a view (so every view stands where its
    // own values put it), a frame writes the values of these alone into it: the rest shows as it
    // did, and copying the whole tree each frame was most of a frame of a window in which a few
    // icons move.
    struct Moving {
        std::map<std::string, Track>::iterator track;  // `tracks.end()` once it ended
        std::map<std::string, Values>::iterator shownValue;
        const PlacedView* from = nullptr;  // in `model`
        PlacedView* shown = nullptr;       // in the presentation
    };
    std::vector<Moving> animating;
    const PlacedView* presented = nullptr;  // the presentation, while `animating` holds its views
    std::uint64_t updates = 0;
    std::uint64_t presentedUpdate = 0;
    // The views that come and go with a transition, as the presentation shows them, until
    // `keepShown` copies them into `shownViews`: only a later update reads them there.
    std::map<std::string, const PlacedView*> shownLive;
    void keepShown();
    // A view's drawing as its values show it where nothing around it moves or scales it.
    static void show(const PlacedView& from, PlacedView& shown, const Values& values);
};

} // namespace trelis
