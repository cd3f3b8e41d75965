#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<void> TransitionCoordinator::revealItems(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace) {
    (void)items;
    (void)settles;
    (void)trace;
    co_return;
}

Task<void> TransitionCoordinator::concealItems(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace) {
    (void)items;
    (void)settles;
    (void)trace;
    co_return;
}

Task<std::optional<std::string>> TransitionCoordinator::runQuietApply(std::set<Section> sections, bool first,
                                                                      bool second, std::function<void()> completion) {
    (void)sections;
    (void)first;
    (void)second;
    (void)completion;
    co_return std::nullopt;
}

} // namespace trelis
