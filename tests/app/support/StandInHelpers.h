#pragma once

// The two helper programs stood in for on the simulated desktop. A launch starts a simulated
// process of the helper's bundle, which announces itself once `startUp` has passed (a helper
// coming up on a busy machine) and then hosts what each sync asks for as status items of its own,
// reporting each one hosted as the helper program does. The hosts hear it as the helper they
// launched: this test process stands in for its number, so their exit watch follows a live one.

#include "Trelis/bookkeeping/HelperHostsSystem.h"
#include "platform/Clock.h"

#include <functional>
#include <memory>
#include <string>

namespace trelis {
class HelperHosts;
class SimDesktop;
}

namespace trelis::test {

// `hosts` answers the program's hosts, or none once the program is gone; the hosts' lines go to `log`.
// A sync is carried out `syncLag` after it is sent (a helper answering late on a busy machine).
std::shared_ptr<const HelperHostsSystem> standInHelpers(SimDesktop& desktop, std::function<HelperHosts*()> hosts,
                                                        Duration startUp, std::function<void(const std::string&)> log,
                                                        Duration syncLag = Duration::zero());

} // namespace trelis::test
