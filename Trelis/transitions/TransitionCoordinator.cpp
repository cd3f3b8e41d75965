#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"

namespace trelis {

TransitionCoordinator::TransitionCoordinator(std::weak_ptr<AppState> appState, std::shared_ptr<AgentBarEngine> engine)
    : appState(std::move(appState)), engine(std::move(engine)) {}

TransitionCoordinator::~TransitionCoordinator() = default;

void TransitionCoordinator::startRevealTask(std::set<Section> sections, std::shared_ptr<PerfTrace> trace) {
    (void)sections;
    (void)trace;
}

void TransitionCoordinator::dismissOnBar(std::shared_ptr<PerfTrace> trace, std::set<ItemID> items) {
    (void)trace;
    (void)items;
}

std::optional<std::string> TransitionCoordinator::busyReason() const { return std::nullopt; }

void TransitionCoordinator::takeBarHold(BarHold hold) {
    barHold = hold;
    passHasWaiter = false;
    ++pressHolds;
    ++pressEpoch;
}

void TransitionCoordinator::releaseBarHold() {}

} // namespace trelis
