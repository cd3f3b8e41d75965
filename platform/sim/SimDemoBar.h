#pragma once

// The demo menu bar that the program and the tests play on: the agent's clock, Control Center,
// battery and Wi-Fi items, then one item of each of a dozen other applications.

#include "sim/SimDesktop.h"

#include <map>
#include <string>
#include <vector>

namespace trelis::SimDemoBar {

struct App {
    std::string bundle;
    std::string name;
};

// The other applications, in the order they are added (each new item lands at the left end).
const std::vector<App>& apps();

// Launches /Applications/<name>.app and puts one item of it, titled `title`, on the bar.
SimItemKey addApp(SimDesktop& desktop, const std::string& bundle, const std::string& name,
                  const std::string& title, double width = 22);

// One of the agent's own items, showing system item number `systemItem`.
SimItemKey addSystemItem(SimDesktop& desktop, const std::string& identifier, int systemItem);

// The whole demo bar; each item's key by bundle identifier (applications) or identifier (system items).
std::map<std::string, SimItemKey> addRealisticBar(SimDesktop& desktop);

} // namespace trelis::SimDemoBar
