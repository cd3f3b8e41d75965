#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<void> TransitionCoordinator::reveal(std::set<Section> sections, std::shared_ptr<PerfTrace> trace) {
    (void)sections;
    (void)trace;
    co_return;
}

} // namespace trelis
