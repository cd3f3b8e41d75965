#pragma once

// The demo desktop that the run script's demo and the tests play on: a laptop display with a
// camera housing, the agent's clock, Control Center, battery and Wi-Fi items, then one item of
// each of a dozen other applications (invented names, each with its own drawing).

#include "sim/SimDesktop.h"

#include <map>
#include <string>
#include <vector>

namespace trelis::SimDemoBar {

struct App {
    std::string bundle;
    std::string name;
    std::string symbol;  // the desktop's drawing for its item
};

// The other applications, in the order they are added (each new item lands at the left end).
const std::vector<App>& apps();

// The demo's display (id 1): 1512 × 982 points at 2×, a 37 pt bar, a camera housing in the middle.
void addLaptopDisplay(SimDesktop& desktop);

// Launches /Applications/<name>.app and puts one item of it, titled `title`, on the bar.
SimItemKey addApp(SimDesktop& desktop, const std::string& bundle, const std::string& name,
                  const std::string& title, double width = 22, std::optional<std::string> symbol = std::nullopt);

// One of the agent's own items, showing system item number `systemItem`.
SimItemKey addSystemItem(SimDesktop& desktop, const std::string& identifier, int systemItem, double width = 30);

// The agent's own items: clock, Control Center, battery and Wi-Fi, right to left.
std::map<std::string, SimItemKey> addSystemItems(SimDesktop& desktop);

// The whole demo bar; each item's key by bundle identifier (applications) or identifier (system items).
std::map<std::string, SimItemKey> addRealisticBar(SimDesktop& desktop);

} // namespace trelis::SimDemoBar
