#include "sim/SimDemoBar.h"

#include <utility>

namespace trelis::SimDemoBar {

const std::vector<App>& apps() {
    static const std::vector<App> list{
        {"com.example.dropbox", "Dropbox"},   {"com.example.slack", "Slack"},   {"com.example.zoom", "Zoom"},
        {"com.example.onepass", "1Password"}, {"com.example.docker", "Docker"}, {"com.example.spotify", "Spotify"},
        {"com.example.weather", "Weather"},   {"com.example.istat", "iStat"},   {"com.example.magnet", "Magnet"},
        {"com.example.flux", "Flux"},         {"com.example.notion", "Notion"}, {"com.example.vpn", "VPN"},
    };
    return list;
}

SimItemKey addApp(SimDesktop& desktop, const std::string& bundle, const std::string& name, const std::string& title,
                  double width) {
    auto pid = desktop.launch({0, bundle, name, "/Applications/" + name + ".app",
                               "/Applications/" + name + ".app/Contents/MacOS/" + name, true});
    SimItemSpec spec;
    spec.pid = pid;
    spec.title = title;
    spec.extrasTitle = title;
    spec.width = width;
    return desktop.addItem(spec);
}

SimItemKey addSystemItem(SimDesktop& desktop, const std::string& identifier, int systemItem) {
    SimItemSpec spec;
    spec.pid = desktop.agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = identifier;
    spec.systemItem = systemItem;
    spec.width = 30;
    return desktop.addItem(spec);
}

std::map<std::string, SimItemKey> addRealisticBar(SimDesktop& desktop) {
    std::map<std::string, SimItemKey> keys;
    const std::pair<const char*, int> systemItems[] = {{"com.apple.menuextra.clock", 2},
                                                       {"com.apple.menuextra.controlcenter", 8},
                                                       {"com.apple.menuextra.battery", 0},
                                                       {"com.apple.menuextra.wifi", 6}};
    for (const auto& [identifier, number] : systemItems) keys[identifier] = addSystemItem(desktop, identifier, number);
    for (const auto& app : apps()) keys[app.bundle] = addApp(desktop, app.bundle, app.name, app.name + "Item");
    return keys;
}

} // namespace trelis::SimDemoBar
