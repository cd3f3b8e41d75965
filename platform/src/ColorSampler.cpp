/*
 * Passes a colour pick to the installed backend; without one, the callback gets no colour before
 * show returns.
 */
#include "platform/ColorSampler.h"

#include "platform/SystemService.h"

namespace trelis::ColorSampler {

void show(std::function<void(std::optional<SampledColor>)> selection) {
    if (auto* backend = SystemService<Backend>::backend()) {
        backend->show(std::move(selection));
        return;
    }
    if (selection) selection(std::nullopt);
}

} // namespace trelis::ColorSampler
