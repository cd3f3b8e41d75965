/*
 * Gives each holder a factory for its source and shuts all holders down together. No source is
 * made here; a factory runs when its holder is first started, and again after a stop.
 */
#include "Trelis/sources/StatusSources.h"

namespace trelis {

// The factories copy the services they need; the workspace and preferences stay plain pointers and
// must outlive the sources.
StatusSources::StatusSources(Services services)
    : focus([log = services.log] { return std::make_shared<FocusStatus>(log); }),
      clockTimers([log = services.log] { return std::make_shared<ClockTimerStatus>(log); }),
      sharePlay([log = services.log, workspace = services.workspace] {
          return std::make_shared<SharePlayStatus>(log, workspace);
      }),
      liveActivities([log = services.log, defaults = services.defaults, workspace = services.workspace] {
          return std::make_shared<LiveActivityStatus>(log, defaults, workspace);
      }),
      timeMachine([log = services.log, preferences = services.preferences] {
          return std::make_shared<TimeMachineBackup>(log, preferences);
      }) {}

void StatusSources::stopAll() {
    // The extras manager's order of taking them down.
    clockTimers.stop();
    timeMachine.stop();
    focus.stop();
    liveActivities.stop();
    sharePlay.stop();
}

} // namespace trelis
