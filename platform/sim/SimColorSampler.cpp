/*
 * Holds at most one waiting callback, stored by show and taken out under the lock by the next
 * pick, cancel or show, so it is called at most once.
 */
#include "sim/SimColorSampler.h"

#include <cstdint>
#include <utility>

namespace trelis {

void SimColorSampler::show(std::function<void(std::optional<ColorSampler::SampledColor>)> selection) {
    std::function<void(std::optional<ColorSampler::SampledColor>)> replaced;
    {
        std::lock_guard guard(lock);
        replaced = std::exchange(pending, std::move(selection));
    }
    // Showing it again ends the earlier session as cancelled, as the system does.
    if (replaced) replaced(std::nullopt);
}

bool SimColorSampler::isShowing() const {
    std::lock_guard guard(lock);
    return bool(pending);
}

void SimColorSampler::pick(std::uint32_t rgb) {
    // 0xFF8000 gives red 1.0, green 128 / 255.0 (about 0.502) and blue 0; bits above the low 24
    // are dropped.
    finish(ColorSampler::SampledColor{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0});
}

// Still an engaged optional, unlike the nullopt of a cancel.
void SimColorSampler::pickUnconvertible() { finish(ColorSampler::SampledColor{}); }

void SimColorSampler::cancel() { finish(std::nullopt); }

void SimColorSampler::finish(std::optional<ColorSampler::SampledColor> colour) {
    std::function<void(std::optional<ColorSampler::SampledColor>)> selection;
    {
        std::lock_guard guard(lock);
        selection = std::exchange(pending, nullptr);
    }
    // Called with the lock released, so the callback may call show again without deadlocking.
    if (selection) selection(std::move(colour));
}

} // namespace trelis
