#pragma once

// The simulated screen colour sampler: shown until a test picks a colour or cancels. Installed
// while it lives.

#include "platform/ColorSampler.h"
#include "sim/SimInstallation.h"

#include <functional>
#include <mutex>
#include <optional>

namespace trelis {

class SimColorSampler final : public ColorSampler::Backend {
public:
    SimColorSampler() = default;

    void show(std::function<void(std::optional<ColorSampler::SampledColor>)> selection) override;
    bool isShowing() const;
    // The person picks an sRGB colour, 0xRRGGBB.
    void pick(std::uint32_t rgb);
    // A colour that does not convert to sRGB.
    void pickUnconvertible();
    void cancel();

private:
    void finish(std::optional<ColorSampler::SampledColor> colour);

    mutable std::mutex lock;
    std::function<void(std::optional<ColorSampler::SampledColor>)> pending;
    SimInstallation<ColorSampler::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
