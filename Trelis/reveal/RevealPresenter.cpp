/*
 * Passes each call on to the matching transition callback, does nothing when that callback is
 * unset, and ignores the reason.
 */
#include "Trelis/reveal/RevealPresenter.h"

namespace trelis {

void BarPresenter::present(const std::set<Section>& sections, std::optional<RevealReason>,
                           std::shared_ptr<PerfTrace> trace) {
    if (transitions.startRevealTask) transitions.startRevealTask(sections, std::move(trace));
}

void BarPresenter::dismiss(std::shared_ptr<PerfTrace> trace) {
    if (transitions.dismissOnBar) transitions.dismissOnBar(std::move(trace), {});
}

} // namespace trelis
