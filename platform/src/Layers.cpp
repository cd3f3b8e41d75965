/*
 * Keeps a tree of layers, their timed animations and the transactions that report when those
 * animations are over. Model values stay untouched while an animation runs; presentationAt
 * computes what to show for a given time. addAnimation joins the innermost open transaction of the
 * thread and posts a timer that drops the entry at its end. Dropping an entry, for whatever
 * reason, lowers its group's count, and the group posts its completion to the main run loop once
 * it is committed and the count is zero.
 */
#include "platform/Layers.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace trelis {

// The completion of one transaction: it runs once the transaction is committed and every
// animation added under it has ended or been removed.
struct LayerTransaction::Group {
    std::function<void()> completion;
    // Raised by addAnimation and lowered by ~Running, so it equals the number of live entries that
    // hold this group.
    int pending = 0;
    bool committed = false;
    bool done = false;

    // `self` must be the shared pointer to this very group: the posted task holds it, keeping the
    // group alive after the last animation and the transaction are gone.
    void settle(const std::shared_ptr<Group>& self) {
        if (done || !committed || pending > 0) return;
        // Set even without a completion, so a group settles at most once.
        done = true;
        if (!completion) return;
        RunLoop::main().post([self] {
            // Moved out before the call, so whatever the completion captured is released after it
            // runs, even if that includes this group.
            auto run = std::move(self->completion);
            self->completion = nullptr;
            if (run) run();
        });
    }
};

// One animation in a layer's map. Its lifetime is the bookkeeping: destroying it is what tells the
// transaction that the animation is over.
struct Layer::Running {
    LayerAnimation animation;  // begin time resolved
    std::uint64_t serial = 0;
    std::shared_ptr<LayerTransaction::Group> group;

    ~Running() {
        if (!group) return;
        --group->pending;
        group->settle(group);
    }
    // Needs beginTime to be set, which addAnimation sees to. A negative duration counts as zero.
    double end() const { return *animation.beginTime + std::max(animation.duration, 0.0); }
};

namespace {

// Open transactions of this thread, innermost last.
thread_local std::vector<std::shared_ptr<LayerTransaction::Group>> openTransactions;
// Serials give the order of adding and tell an entry from a later one under the same key.
std::uint64_t nextSerial = 1;

double bezier(double a, double b, double t) {
    // One coordinate of the curve through 0, a, b, 1.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier by t, needed for the Newton steps; a change to one formula must be
// matched in the other.
double bezierSlope(double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

// Values are spaced evenly: for {0, 10, 4} at progress 0.75 the span is 1.5, halfway from 10 to 4,
// giving 7. An empty list gives 0.
double interpolate(const std::vector<double>& values, double progress) {
    if (values.empty()) return 0;
    if (values.size() == 1 || progress <= 0) return values.front();
    if (progress >= 1) return values.back();
    const double span = progress * static_cast<double>(values.size() - 1);
    const auto index = static_cast<std::size_t>(std::floor(span));
    // Rounding can lift a progress just below 1 to the last index, where index + 1 would read past
    // the end.
    if (index + 1 >= values.size()) return values.back();
    const double within = span - static_cast<double>(index);
    return values[index] + (values[index + 1] - values[index]) * within;
}

} // namespace

double TimingCurve::valueAt(double progress) const {
    const double x = std::clamp(progress, 0.0, 1.0);
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // With both control points on the diagonal, x and y follow the same polynomial.
    if (c1x == c1y && c2x == c2y) return x;  // a straight line
    // Solve bezier(c1x, c2x, t) = x: Newton's method, then bisection when it strays.
    double t = x;
    for (int step = 0; step < 8; ++step) {
        const double error = bezier(c1x, c2x, t) - x;
        if (std::abs(error) < 1e-7) return bezier(c1y, c2y, t);
        const double slope = bezierSlope(c1x, c2x, t);
        // A nearly flat slope would throw t far off, so bisection takes over.
        if (std::abs(slope) < 1e-6) break;
        t -= error / slope;
    }
    double low = 0;
    double high = 1;
    t = x;
    // Halving relies on x rising with t, which holds while c1x and c2x lie between 0 and 1. The
    // first probe is x itself, then the middle of what remains.
    for (int step = 0; step < 60; ++step) {
        const double value = bezier(c1x, c2x, t);
        if (std::abs(value - x) < 1e-9) break;
        if (value < x) low = t;
        else high = t;
        t = (low + high) / 2;
    }
    return bezier(c1y, c2y, t);
}

LayerAnimation LayerAnimation::basic(std::string keyPath, double from, double to, double duration, TimingCurve timing) {
    LayerAnimation animation;
    animation.keyPath = std::move(keyPath);
    animation.values = {from, to};
    animation.duration = duration;
    animation.timing = timing;
    return animation;
}

LayerAnimation LayerAnimation::keyframes(std::string keyPath, std::vector<double> values, double duration) {
    LayerAnimation animation;
    animation.keyPath = std::move(keyPath);
    animation.values = std::move(values);
    animation.duration = duration;
    return animation;
}

// The values 0 to 1 are the new picture's share. Only the old picture travels with the animation;
// the new one is the layer's own contents and has to be set there separately.
LayerAnimation LayerAnimation::contentsFade(std::shared_ptr<const Bitmap> from, double duration, TimingCurve timing) {
    auto animation = basic(LayerKeyPath::contents, 0, 1, duration, timing);
    animation.fromContents = std::move(from);
    return animation;
}

// Timing bends the progress of the whole animation before the values are looked up, not each
// stretch between keyframes.
double LayerAnimation::valueAt(double progress) const { return interpolate(values, timing.valueAt(progress)); }

// Layers have to be owned by a shared_ptr, since the tree and the timers rely on weak_from_this
// and shared_from_this.
std::shared_ptr<Layer> Layer::make() { return std::shared_ptr<Layer>(new Layer()); }

std::shared_ptr<Layer> Layer::makeGradient(LayerGradient gradient) {
    auto layer = make();
    layer->gradientSpec = std::move(gradient);
    return layer;
}

double Layer::currentTime() { return MonotonicClock::seconds(); }

Layer::~Layer() {
    for (auto& child : children) child->parent.reset();
}

// Moves the centre and keeps the size: centre (50, 20) with size 40 × 10 puts the origin at (30,
// 15).
void Layer::setPosition(Point centre) {
    modelFrame = Rect::make(centre.x - modelFrame.width() / 2, centre.y - modelFrame.height() / 2, modelFrame.width(),
                            modelFrame.height());
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    // Taken out of its parent first, so it is not drawn as a sublayer as well.
    if (mask) mask->removeFromSuperlayer();
    maskLayer = std::move(mask);
}

void Layer::detachChild(const Layer* child) {
    std::erase_if(children, [&](const std::shared_ptr<Layer>& each) { return each.get() == child; });
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), children.size() + 1); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Removal comes before the index is clamped, since the layer may already be a child here.
    // Moving A to index 2 in A, B, C leaves B, C and then gives B, C, A.
    layer->removeFromSuperlayer();
    layer->parent = weak_from_this();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(index, children.size())), std::move(layer));
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, const std::shared_ptr<Layer>& above) {
    if (!layer || layer.get() == this) return;
    // Removed before the search because that can shift `above`: putting A above B in A, B, C finds
    // B at 0 and gives B, A, C. If `above` is not a child, the layer goes on top.
    layer->removeFromSuperlayer();
    auto found = std::find(children.begin(), children.end(), above);
    const std::size_t index = found == children.end() ? children.size() : static_cast<std::size_t>(found - children.begin()) + 1;
    insertSublayer(std::move(layer), index);
}

void Layer::removeFromSuperlayer() {
    auto holder = parent.lock();
    parent.reset();
    if (!holder) return;
    auto keep = shared_from_this();  // the parent held the last reference, perhaps
    holder->detachChild(this);
}

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    const double now = currentTime();
    if (!animation.beginTime) animation.beginTime = now;
    auto entry = std::make_shared<Running>();
    entry->serial = nextSerial++;
    if (!openTransactions.empty()) {
        entry->group = openTransactions.back();
        // Must stay paired with setting the group, because ~Running lowers the count for any entry
        // that has one.
        ++entry->group->pending;
    }
    entry->animation = std::move(animation);
    const double end = entry->end();
    // A weak pointer, so a waiting timer does not keep the layer alive.
    std::weak_ptr<Layer> weak = weak_from_this();
    const auto deadline = MonotonicClock::time_point(toDuration(Seconds(end)));
    // Ends it (and so lets its transaction complete) on time; a stale timer finds another serial.
    RunLoop::main().postAt(deadline, [weak, key, serial = entry->serial] {
        if (auto layer = weak.lock()) layer->finish(key, serial);
    });
    auto previous = std::move(running[key]);
    running[key] = std::move(entry);
    previous.reset();  // the replaced animation counts as removed
}

void Layer::finish(const std::string& key, std::uint64_t serial) {
    auto found = running.find(key);
    if (found == running.end() || found->second->serial != serial) return;
    // Held until the function returns, so the entry is destroyed after the map has let go of it.
    auto entry = std::move(found->second);
    running.erase(found);
}

// The timer is left to fire; it then finds no entry or one with another serial, and does nothing.
void Layer::removeAnimation(const std::string& key) {
    auto found = running.find(key);
    if (found == running.end()) return;
    auto entry = std::move(found->second);
    running.erase(found);
}

void Layer::removeAllAnimations() {
    auto all = std::move(running);
    running.clear();
}

std::optional<LayerAnimation> Layer::animation(const std::string& key) const {
    auto found = running.find(key);
    // An animation past its end counts as gone even if its timer has not fired yet.
    if (found == running.end() || found->second->end() <= currentTime()) return std::nullopt;
    return found->second->animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    const double now = currentTime();
    for (const auto& [key, entry] : running)
        if (entry->end() > now) keys.push_back(key);
    return keys;
}

LayerValues Layer::presentationAt(double mediaTime) const {
    LayerValues values = model();
    // Animations apply in the order they were added.
    std::vector<const Running*> ordered;
    for (const auto& [key, entry] : running) ordered.push_back(entry.get());
    std::sort(ordered.begin(), ordered.end(), [](const Running* a, const Running* b) { return a->serial < b->serial; });
    for (const Running* entry : ordered) {
        const auto& animation = entry->animation;
        const double begin = *animation.beginTime;
        if (mediaTime >= entry->end()) continue;  // ended: removed on completion
        double progress = 0;
        if (mediaTime < begin) {
            // Before its start, an animation that fills backwards shows its first value, because
            // progress stays 0.
            if (!animation.fillsBackwards) continue;
        } else if (animation.duration > 0) {
            // Begun at 10 with duration 2, an animation is at progress 0.25 at time 10.5.
            progress = (mediaTime - begin) / animation.duration;
        }
        const double value = animation.valueAt(progress);
        // `model` is the value left by earlier animations, so an additive one stacks on them and a
        // plain one replaces them.
        auto apply = [&](double model) { return animation.additive ? model + value : value; };
        if (animation.keyPath == LayerKeyPath::opacity) {
            values.opacity = apply(values.opacity);
        } else if (animation.keyPath == LayerKeyPath::translationX) {
            values.translationX = apply(values.translationX);
        } else if (animation.keyPath == LayerKeyPath::positionX) {
            // Animates the horizontal centre; size and vertical place are kept.
            const double centre = apply(values.frame.midX());
            values.frame = Rect::make(centre - values.frame.width() / 2, values.frame.minY(), values.frame.width(),
                                      values.frame.height());
        } else if (animation.keyPath == LayerKeyPath::contents) {
            values.fadingFrom = animation.fromContents;
            values.contentsShare = std::clamp(value, 0.0, 1.0);
        }
    }
    return values;
}

LayerTransaction::LayerTransaction() : group(std::make_shared<Group>()) { openTransactions.push_back(group); }

LayerTransaction::~LayerTransaction() { commit(); }

// Set this before commit: a group that has settled without a completion will not run one given
// later.
void LayerTransaction::setCompletion(std::function<void()> completion) { group->completion = std::move(completion); }

void LayerTransaction::commit() {
    if (committed) return;
    committed = true;
    // Searched for instead of popped, because transactions may be committed in another order than
    // they were opened.
    auto found = std::find(openTransactions.begin(), openTransactions.end(), group);
    if (found != openTransactions.end()) openTransactions.erase(found);
    group->committed = true;
    // With no animations pending this posts the completion right away; otherwise the last ~Running
    // does.
    group->settle(group);
}

} // namespace trelis
