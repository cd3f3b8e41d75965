#pragma once

// Layers and their animations, as the program's own windows draw them: a tree of layers with a
// model value for every property, animations that override a property for a span of media time,
// and presentation values (what is on screen now) worked out from both. The window server draws a
// window's content layer with its presentation values, so captures and tests see animations
// mid-flight.
//
//   auto picture = Layer::make();
//   picture->setContents(bitmap);
//   picture->setFrame(Rect::make(0, 0, 300, 24));
//   {
//       LayerTransaction transaction;
//       transaction.setCompletion([weak] { standDown(weak); });
//       picture->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, picture->presentation().opacity, 0,
//                                                   fadeSeconds, TimingCurve{0.55, 0, 0.8, 0.4}),
//                             "trelisAlphaFade");
//       picture->setOpacity(0);
//   }   // commits; the completion runs on the main run loop once the fade is over or removed
//
// Media time is the monotonic clock in seconds (`Layer::currentTime()`), so on virtual time an
// animation plays as the test advances the clock. The model has no implicit animations: setting a
// property never animates by itself. Main thread only.
//
// Geometry: points, in the superlayer's space, origin at the top left, y down. A layer's frame
// places its bounds (origin 0) in its superlayer; `position` is the frame's centre. The horizontal
// translation moves what the layer draws (and its sublayers) without moving its frame.

#include "base/Geometry.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// 0xAARRGGBB, not premultiplied (the window server's colour form).
using LayerColour = std::uint32_t;

// A cubic Bézier timing curve from (0, 0) to (1, 1) through two control points.
struct TimingCurve {
    double c1x = 0;
    double c1y = 0;
    double c2x = 1;
    double c2y = 1;
    static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
    // The curve's y at x = progress (clamped to 0…1).
    double valueAt(double progress) const;
    bool operator==(const TimingCurve&) const = default;
};

// The animatable properties.
namespace LayerKeyPath {
inline constexpr const char* opacity = "opacity";
inline constexpr const char* positionX = "position.x";
inline constexpr const char* translationX = "transform.translation.x";
// The picture: a contents animation cross-fades to the model contents from another picture.
inline constexpr const char* contents = "contents";
} // namespace LayerKeyPath

struct LayerAnimation {
    std::string keyPath;
    // A basic animation has two values (from, to); a keyframe animation one per key frame, spaced
    // evenly over the duration and joined linearly.
    std::vector<double> values;
    double duration = 0.25;  // seconds
    TimingCurve timing = TimingCurve::linear();
    // The animated value is added to the model value instead of replacing it.
    bool additive = false;
    // Media time at which the animation starts; none: when it is added.
    std::optional<double> beginTime;
    // Before its begin time the animation already shows its first value.
    bool fillsBackwards = false;
    // A contents animation: the picture it fades from; its values are the model contents' share
    // of the mix (0…1).
    std::shared_ptr<const Bitmap> fromContents = nullptr;

    static LayerAnimation basic(std::string keyPath, double from, double to, double duration,
                                TimingCurve timing = TimingCurve::linear());
    // A cross-fade from `from` to whatever the layer's contents are while it runs.
    static LayerAnimation contentsFade(std::shared_ptr<const Bitmap> from, double duration,
                                       TimingCurve timing = TimingCurve::linear());
    static LayerAnimation keyframes(std::string keyPath, std::vector<double> values, double duration);

    // The value at `progress` (0…1 of the duration), after the timing curve.
    double valueAt(double progress) const;
    bool operator==(const LayerAnimation&) const = default;
};

// What a layer shows at one moment: its model values with the running animations applied.
struct LayerValues {
    Rect frame;
    double opacity = 1;
    double translationX = 0;
    // While the contents cross-fade: the picture faded from, and the contents' share of the mix
    // (1 when nothing fades).
    std::shared_ptr<const Bitmap> fadingFrom = nullptr;
    double contentsShare = 1;
    Point position() const { return {frame.midX(), frame.midY()}; }
    bool operator==(const LayerValues&) const = default;
};

// A linear gradient: colours at locations (0…1) along the axis from `start` to `end`, both in unit
// coordinates of the layer's bounds.
struct LayerGradient {
    std::vector<LayerColour> colours;
    std::vector<double> locations;
    Point start{0, 0.5};
    Point end{1, 0.5};
    bool operator==(const LayerGradient&) const = default;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make();
    // A gradient layer: draws the gradient over its bounds (as a mask: alpha by the colours' alpha).
    static std::shared_ptr<Layer> makeGradient(LayerGradient gradient);
    // Seconds of media time now (the monotonic clock).
    static double currentTime();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer();

    // Model values.
    Rect frame() const { return modelFrame; }
    void setFrame(Rect frame) { modelFrame = frame; }
    Rect bounds() const { return Rect::make(0, 0, modelFrame.width(), modelFrame.height()); }
    Point position() const { return {modelFrame.midX(), modelFrame.midY()}; }
    void setPosition(Point centre);
    double opacity() const { return modelOpacity; }
    void setOpacity(double opacity) { modelOpacity = opacity; }
    double translationX() const { return modelTranslationX; }
    void setTranslationX(double dx) { modelTranslationX = dx; }
    bool isHidden() const { return hidden; }
    void setHidden(bool isHidden) { hidden = isHidden; }
    // Drawn scaled to the bounds.
    const std::shared_ptr<const Bitmap>& contents() const { return picture; }
    void setContents(std::shared_ptr<const Bitmap> contents) { picture = std::move(contents); }
    std::optional<LayerColour> backgroundColour() const { return background; }
    void setBackgroundColour(std::optional<LayerColour> colour) { background = colour; }
    const std::optional<LayerGradient>& gradient() const { return gradientSpec; }
    void setGradient(std::optional<LayerGradient> gradient) { gradientSpec = std::move(gradient); }
    std::string name;  // for tests and dumps

    // The mask: where the mask layer (drawn in this layer's bounds) is clear, this layer and its
    // sublayers are not drawn. None: no mask.
    const std::shared_ptr<Layer>& mask() const { return maskLayer; }
    void setMask(std::shared_ptr<Layer> mask);

    // The tree. Adding a layer that has a superlayer moves it.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return children; }
    std::shared_ptr<Layer> superlayer() const { return parent.lock(); }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    // Directly above `sibling`; on top when `sibling` is not a sublayer of this one.
    void insertSublayer(std::shared_ptr<Layer> layer, const std::shared_ptr<Layer>& above);
    void removeFromSuperlayer();

    // Animations by key; adding under a key in use replaces (and so removes) the old animation.
    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    // A running or pending animation (its begin time resolved); none once it has ended or was removed.
    std::optional<LayerAnimation> animation(const std::string& key) const;
    bool hasAnimation(const std::string& key) const { return animation(key).has_value(); }
    std::vector<std::string> animationKeys() const;

    // Presentation values now, or at any media time given the animations as they stand.
    LayerValues presentation() const { return presentationAt(currentTime()); }
    LayerValues presentationAt(double mediaTime) const;
    LayerValues model() const {
        LayerValues values;
        values.frame = modelFrame;
        values.opacity = modelOpacity;
        values.translationX = modelTranslationX;
        return values;
    }

    struct Running;  // one added animation and the transaction waiting for it

private:
    Layer() = default;
    void detachChild(const Layer* child);
    void finish(const std::string& key, std::uint64_t serial);

    Rect modelFrame;
    double modelOpacity = 1;
    double modelTranslationX = 0;
    bool hidden = false;
    std::shared_ptr<const Bitmap> picture;
    std::optional<LayerColour> background;
    std::optional<LayerGradient> gradientSpec;
    std::shared_ptr<Layer> maskLayer;
    std::vector<std::shared_ptr<Layer>> children;
    std::weak_ptr<Layer> parent;
    std::map<std::string, std::shared_ptr<Running>> running;
};

// Groups property changes and animations; its completion runs on the main run loop once every
// animation added while it was open has ended or been removed (at the next turn when it added
// none). Transactions nest; an animation belongs to the innermost open one. Begins when made,
// commits when destroyed unless committed before.
class LayerTransaction {
public:
    LayerTransaction();
    ~LayerTransaction();
    LayerTransaction(const LayerTransaction&) = delete;
    LayerTransaction& operator=(const LayerTransaction&) = delete;

    // The model never animates implicitly; kept so callers can say what they mean.
    void setDisableActions(bool disable) { disablesActions = disable; }
    void setCompletion(std::function<void()> completion);
    void commit();

    struct Group;

private:
    std::shared_ptr<Group> group;
    bool committed = false;
    bool disablesActions = false;
};

} // namespace trelis
