#include "sim/SimDemoBar.h"

#include "sim/SimImagery.h"

#include <tuple>
#include <utility>

namespace trelis::SimDemoBar {

const std::vector<App>& apps() {
    static const std::vector<App> list{
        {"com.example.boxwell", "Boxwell", "cloud"},       {"com.example.chatterly", "Chatterly", "bubble"},
        {"com.example.meetvia", "Meetvia", "camera"},      {"com.example.lockhaven", "Lockhaven", "key"},
        {"com.example.crateship", "Crateship", "crate"},   {"com.example.tunewisp", "Tunewisp", "note"},
        {"com.example.skyglass", "Skyglass", "sun"},       {"com.example.gaugely", "Gaugely", "gauge"},
        {"com.example.tilewise", "Tilewise", "grid"},      {"com.example.duskshift", "Duskshift", "moon"},
        {"com.example.pagewright", "Pagewright", "page"},  {"com.example.tunnelo", "Tunnelo", "shield"},
    };
    return list;
}

void addLaptopDisplay(SimDesktop& desktop) {
    constexpr double width = 1512, height = 982, bar = 37, housing = 200;
    desktop.addDisplay({1, Rect::make(0, 0, width, height), bar, 2});
    // The housing is as tall as the bar: the screen's top safe-area inset, and the bar's
    // stretches left and right of it.
    desktop.setCameraHousing(1, Size{housing, bar});
}

SimItemKey addApp(SimDesktop& desktop, const std::string& bundle, const std::string& name, const std::string& title,
                  double width, std::optional<std::string> symbol) {
    // Installed in the applications folder, so that it can be opened again once it has quit; the
    // bundle there shows the application's icon, as its running copy does.
    desktop.addBundleOnDisk("/Applications/" + name + ".app", bundle);
    desktop.imagery().addFile("/Applications/" + name + ".app");
    auto pid = desktop.launch({0, bundle, name, "/Applications/" + name + ".app",
                               "/Applications/" + name + ".app/Contents/MacOS/" + name, true});
    SimItemSpec spec;
    spec.pid = pid;
    spec.title = title;
    spec.extrasTitle = title;
    spec.width = width;
    spec.symbol = std::move(symbol);
    return desktop.addItem(spec);
}

SimItemKey addSystemItem(SimDesktop& desktop, const std::string& identifier, int systemItem, double width) {
    SimItemSpec spec;
    spec.pid = desktop.agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = identifier;
    spec.systemItem = systemItem;
    spec.width = width;
    return desktop.addItem(spec);
}

std::map<std::string, SimItemKey> addSystemItems(SimDesktop& desktop) {
    std::map<std::string, SimItemKey> keys;
    // The clock shows the time of day as text, so it is as wide as that text.
    const std::tuple<const char*, int, double> systemItems[] = {{"com.apple.menuextra.clock", 2, 124},
                                                                {"com.apple.menuextra.controlcenter", 8, 30},
                                                                {"com.apple.menuextra.battery", 0, 30},
                                                                {"com.apple.menuextra.wifi", 6, 30}};
    for (const auto& [identifier, number, width] : systemItems)
        keys[identifier] = addSystemItem(desktop, identifier, number, width);
    return keys;
}

std::map<std::string, SimItemKey> addRealisticBar(SimDesktop& desktop) {
    auto keys = addSystemItems(desktop);
    for (const auto& app : apps()) keys[app.bundle] = addApp(desktop, app.bundle, app.name, app.name + "Item", 22, app.symbol);
    return keys;
}

} // namespace trelis::SimDemoBar
