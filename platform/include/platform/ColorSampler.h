#pragma once

// The system's screen colour sampler: a magnifier the person moves over the screen to pick one
// pixel's colour, or cancels. Through the backend the program's entry installed (SystemService.h).

#include <functional>
#include <optional>

namespace trelis::ColorSampler {

// A picked colour in its own colour space; its sRGB components (0…1, possibly outside for wide
// colours) when it converts to sRGB, none when it does not.
struct SampledColor {
    std::optional<double> red, green, blue;
    bool operator==(const SampledColor&) const = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Shows the sampler; `selection` runs once, with the colour or none when cancelled, on any thread.
    virtual void show(std::function<void(std::optional<SampledColor>)> selection) = 0;
};

// Without a backend the sampler answers at once as cancelled.
void show(std::function<void(std::optional<SampledColor>)> selection);

} // namespace trelis::ColorSampler
