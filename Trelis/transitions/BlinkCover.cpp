/*
 * Keeps a stack of ghost pictures over the bar and wipes a new one in over those already there.
 * `shadeClock` makes a second picture with a faint shade and passes it to `wipeIn`, which moves
 * the current set to `beneath` and starts the wipe. Ending or fading the cover goes through both
 * the current set and those beneath, so each picture laid stays reachable. Once dismissed, the
 * cover takes no more shaded pictures.
 */
#include "Trelis/transitions/BlinkCover.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Layers.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <cmath>

namespace trelis {

namespace {

// The wipe's frames: how far left of the screen's right edge the middle of the soft edge stands,
// frame by frame.
const std::vector<double> defaultWipeInsets{0, 16, 40, 130, 215, 255, 288, 316, 336, 352, 364, 374, 380, 382};
constexpr double defaultWipeDelayMs = 130;
constexpr double defaultWipeEdge = 110;
// One inset per frame at 60 frames a second: the 14 default insets span about 0.23 s, after the
// delay.
constexpr double wipeFrame = 1.0 / 60;
// The pressed clock's faint shade, darker at the top.
constexpr LayerColour shadeTop = 0x1C000000;     // black at 0.11
// The top byte is the opacity: 0x1C is 28, and 28 / 255 is about 0.11; 0x09 gives 9 / 255, about
// 0.035.
constexpr LayerColour shadeBottom = 0x09000000;  // black at 0.035

// Both links are weak, so the result is null when either the coordinator or its hub is gone;
// callers then go without log and stored settings.
std::shared_ptr<AppState> hubOf(const std::weak_ptr<TransitionCoordinator>& coordinator) {
    auto owner = coordinator.lock();
    return owner ? owner->appState.lock() : nullptr;
}

// The insets as the developer set them: every element a number, else the defaults.
std::vector<double> wipeInsets(const UserDefaults* defaults) {
    const auto stored = defaults ? defaults->object("trelis.wipe.insets") : std::nullopt;
    const auto* array = stored ? stored->get<DefaultsValue::Array>() : nullptr;
    // Whole and fractional numbers may be mixed, but a single element of another type discards the
    // whole list: 0, 16.5, "x" gives the defaults, not the first two values.
    if (!array) return defaultWipeInsets;
    std::vector<double> insets;
    for (const auto& element : *array) {
        if (const auto* real = element.get<double>()) insets.push_back(*real);
        else if (const auto* integer = element.get<std::int64_t>()) insets.push_back(static_cast<double>(*integer));
        else return defaultWipeInsets;
    }
    return insets;
}

double wipeNumber(const UserDefaults* defaults, std::string_view key, double fallback) {
    const auto value = defaults ? defaults->doubleValue(key) : std::nullopt;
    // A stored NaN or infinity falls back like a missing value, which keeps it out of the wipe's
    // timing and geometry.
    return value && std::isfinite(*value) ? *value : fallback;
}

} // namespace

void BlinkCover::dismiss() {
    // `shadeClock` reads this flag, so a call that comes after the end lays no new picture over
    // the bar.
    dismissed = true;
    current.finish();
    for (const auto& set : beneath) set.finish();
}

void BlinkCover::fade(double seconds) const {
    current.setSafetyEnd(seconds);
    for (const auto& set : beneath) set.setSafetyEnd(seconds);
}

std::string BlinkCover::idList() const {
    std::string text;
    auto add = [&](const GhostSet& set) {
        const auto ids = set.idList();
        if (ids.empty()) return;
        if (!text.empty()) text += ' ';
        text += ids;
    };
    // Oldest first, the current set last. Empty sets are passed over, so no stray spaces appear.
    for (const auto& set : beneath) add(set);
    add(current);
    return text;
}

void BlinkCover::shadeClock() {
    RunLoop::assertMainThread();
    const auto hub = hubOf(coordinator);
    auto say = [&](const std::string& line) {
        if (hub) hub->log(line);
    };
    if (dismissed) {
        say("clock: cover " + idList() + " already down, no shaded picture");
        return;
    }
    auto shaded = pictures.empty() ? std::nullopt : ConcealGhostOverlay::coverUnder(pictures, false, false, safety);
    // Without a picture the existing cover is left as it is: `wipeIn` is not reached, and
    // `current` stays on top.
    if (!shaded || shaded->overlays.empty()) {
        say("clock: no picture to shade, bare cover stays");
        return;
    }
    for (const auto& overlay : shaded->overlays) {
        // An overlay that is finished or has no content gets no shade, but still goes to `wipeIn`
        // with the rest.
        if (overlay->finished || !overlay->contentLayer) continue;
        auto shade = Layer::makeGradient({{shadeTop, shadeBottom}, {0, 1}, {0.5, 0}, {0.5, 1}});
        // The shade is sized to the content and added before the wipe begins, so that picture and
        // shade come in together.
        shade->setFrame(overlay->contentLayer->bounds());
        overlay->addLayer(std::move(shade));
    }
    wipeIn(shaded->overlays, "shaded picture");
}

void BlinkCover::wipeIn(const std::vector<std::shared_ptr<ConcealGhostOverlay>>& overlays, const std::string& label) {
    RunLoop::assertMainThread();
    // The old set is kept, not finished: it goes on covering the bar while the new one wipes in,
    // and `dismiss` and `fade` still reach it. `current` is moved from here and must be given the
    // new set at once.
    beneath.push_back(std::move(current));
    current = GhostSet{overlays};
    const auto hub = hubOf(coordinator);
    const UserDefaults* defaults = hub ? hub->environment().defaults.get() : nullptr;
    const auto insets = wipeInsets(defaults);
    const double delayMs = wipeNumber(defaults, "trelis.wipe.delayMs", defaultWipeDelayMs);
    const double edge = wipeNumber(defaults, "trelis.wipe.edge", defaultWipeEdge);
    // The delay is stored in milliseconds and passed in seconds: 130 becomes 0.13. The log cuts
    // off fractions, the wipe does not.
    for (const auto& overlay : overlays) overlay->wipe(insets, wipeFrame, delayMs / 1000, edge);
    if (hub)
        hub->log("clock: " + label + " wiping in over the cover (" + std::to_string(insets.size()) + " frames, delay " +
                 std::to_string(static_cast<long long>(std::trunc(delayMs))) + "ms)");
}

} // namespace trelis
