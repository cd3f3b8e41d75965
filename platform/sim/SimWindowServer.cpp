#include "sim/SimWindowServer.h"

#include "sim/SimDesktop.h"

#include <algorithm>
#include <tuple>

namespace trelis {

namespace {

// The system's windows sit behind every other window of their level.
constexpr std::size_t behindTheLevel = static_cast<std::size_t>(-1);

} // namespace

SimWindowServer::SimWindowServer(const SimDesktop& desktop) : desktop(desktop) { hiddenBarNumber = nextNumber++; }

Rect SimWindowServer::globalBounds(const Rect& screenFrame) const {
    auto displays = desktop.activeDisplays();
    return Displays::flipped(screenFrame, displays.empty() ? 0 : displays.front().bounds.maxY());
}

WindowNumber SimWindowServer::systemNumber(std::uint32_t displayID) const {
    auto found = barWindows.find(displayID);
    if (found != barWindows.end()) return found->second;
    return barWindows[displayID] = nextNumber++;
}

WindowNumber SimWindowServer::open(std::int32_t pid, const WindowSpec& spec, bool onScreen) {
    std::lock_guard guard(lock);
    WindowNumber number = nextNumber++;
    windows[number] = Entry{WindowState{number, pid, spec, false}};
    if (onScreen) insertFront(number);
    return number;
}

WindowNumber SimWindowServer::create(const WindowSpec& spec) { return open(desktop.ownPID(), spec, false); }

void SimWindowServer::detach(WindowNumber number) {
    std::erase(front, number);
    if (auto found = windows.find(number); found != windows.end()) found->second.state.onScreen = false;
}

void SimWindowServer::insertFront(WindowNumber number) {
    detach(number);
    auto& entry = windows.at(number);
    const int level = entry.state.spec.level;
    auto at = std::find_if(front.begin(), front.end(),
                           [&](WindowNumber other) { return windows.at(other).state.spec.level <= level; });
    front.insert(at, number);
    entry.state.onScreen = true;
}

void SimWindowServer::orderFront(WindowNumber window) {
    std::lock_guard guard(lock);
    if (windows.contains(window)) insertFront(window);
}

void SimWindowServer::orderAbove(WindowNumber window, WindowNumber relativeTo) { orderBeside(window, relativeTo, true); }

void SimWindowServer::orderBelow(WindowNumber window, WindowNumber relativeTo) { orderBeside(window, relativeTo, false); }

void SimWindowServer::orderBeside(WindowNumber window, WindowNumber relativeTo, bool above) {
    std::lock_guard guard(lock);
    if (!windows.contains(window)) return;
    if (relativeTo == window || std::find(front.begin(), front.end(), relativeTo) == front.end()) {
        insertFront(window);
        return;
    }
    detach(window);
    auto& entry = windows.at(window);
    entry.state.spec.level = windows.at(relativeTo).state.spec.level;
    auto other = std::find(front.begin(), front.end(), relativeTo);
    front.insert(above ? other : other + 1, window);
    entry.state.onScreen = true;
}

void SimWindowServer::orderOut(WindowNumber window) {
    std::lock_guard guard(lock);
    detach(window);
}

void SimWindowServer::close(WindowNumber window) {
    std::lock_guard guard(lock);
    detach(window);
    windows.erase(window);
    omitted.erase(window);
}

void SimWindowServer::closeWindowsOf(std::int32_t pid) {
    std::lock_guard guard(lock);
    std::vector<WindowNumber> owned;
    for (const auto& [number, entry] : windows)
        if (entry.state.ownerPID == pid) owned.push_back(number);
    for (WindowNumber number : owned) close(number);
}

template <typename F> void SimWindowServer::change(WindowNumber window, F edit) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found != windows.end()) edit(found->second.state.spec);
}

void SimWindowServer::setFrame(WindowNumber window, Rect frame) {
    change(window, [&](WindowSpec& spec) { spec.frame = frame; });
}

void SimWindowServer::setLevel(WindowNumber window, int level) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.state.spec.level == level) return;
    found->second.state.spec.level = level;
    // A window that changes level goes to the front of its new level.
    if (found->second.state.onScreen) insertFront(window);
}

void SimWindowServer::setAlpha(WindowNumber window, double alpha) {
    change(window, [&](WindowSpec& spec) { spec.alpha = std::clamp(alpha, 0.0, 1.0); });
}

void SimWindowServer::setIgnoresMouseEvents(WindowNumber window, bool ignores) {
    change(window, [&](WindowSpec& spec) { spec.ignoresMouseEvents = ignores; });
}

void SimWindowServer::setContent(WindowNumber window, std::shared_ptr<const Bitmap> content) {
    change(window, [&](WindowSpec& spec) { spec.content = std::move(content); });
}

void SimWindowServer::setBackgroundColour(WindowNumber window, std::optional<WindowColour> colour) {
    change(window, [&](WindowSpec& spec) { spec.backgroundColour = colour; });
}

std::optional<WindowState> SimWindowServer::window(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end()) return std::nullopt;
    return found->second.state;
}

std::vector<SimWindowServer::Layer> SimWindowServer::stack() const {
    std::lock_guard guard(lock);
    std::vector<std::tuple<int, std::size_t, Layer>> ranked;
    for (std::size_t index = 0; index < front.size(); ++index) {
        const auto& state = windows.at(front[index]).state;
        ranked.emplace_back(state.spec.level, index, Layer{Layer::Kind::ordinary, state, globalBounds(state.spec.frame), 0});
    }
    const auto displays = desktop.activeDisplays();
    if (hiddenBarShown && !displays.empty()) {
        auto main = displays.front();
        for (const auto& display : displays)
            if (display.displayID == desktop.mainDisplayID()) main = display;
        WindowState state{hiddenBarNumber, desktop.agentPID(), {}, true};
        state.spec.level = WindowLevel::status;
        ranked.emplace_back(WindowLevel::status, behindTheLevel,
                            Layer{Layer::Kind::hiddenBar, state,
                                  Rect::make(main.bounds.minX(), main.bounds.minY(), main.bounds.width(), 24),
                                  main.displayID});
    }
    for (const auto& display : displays) {
        WindowState state{systemNumber(display.displayID), 0, {}, true};
        state.spec.level = WindowLevel::mainMenu;
        state.spec.title = "Menubar";
        ranked.emplace_back(WindowLevel::mainMenu, behindTheLevel,
                            Layer{Layer::Kind::menuBar, state,
                                  Rect::make(display.bounds.minX(), display.bounds.minY(), display.bounds.width(),
                                             display.barHeight),
                                  display.displayID});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
        return std::get<1>(a) < std::get<1>(b);
    });
    std::vector<Layer> layers;
    layers.reserve(ranked.size());
    for (auto& entry : ranked) layers.push_back(std::move(std::get<2>(entry)));
    return layers;
}

std::optional<WindowNumber> SimWindowServer::barWindow(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    for (const auto& display : desktop.activeDisplays())
        if (display.displayID == displayID) return systemNumber(displayID);
    return std::nullopt;
}

std::optional<WindowNumber> SimWindowServer::windowNumberAt(Point global) const {
    for (const auto& layer : stack())
        if (layer.bounds.contains(global)) return layer.state.number;
    return std::nullopt;
}

std::optional<WindowNumber> SimWindowServer::mouseTargetAt(Point global) const {
    for (const auto& layer : stack())
        if (layer.bounds.contains(global) && !layer.state.spec.ignoresMouseEvents) return layer.state.number;
    return std::nullopt;
}

std::optional<std::vector<WindowInfo>> SimWindowServer::onScreenWindows() const {
    std::lock_guard guard(lock);
    ++reads;
    if (!readable) return std::nullopt;
    std::vector<WindowInfo> list;
    for (const auto& layer : stack()) {
        WindowInfo info;
        info.number = layer.state.number;
        info.layer = layer.state.spec.level;
        info.ownerPID = layer.state.ownerPID;
        info.alpha = layer.state.spec.alpha;
        info.bounds = layer.bounds;
        info.name = layer.state.spec.title;
        switch (layer.kind) {
        case Layer::Kind::menuBar: info.ownerName = "Window Server"; break;
        case Layer::Kind::hiddenBar: info.ownerName = "MenuBarAgent"; break;
        case Layer::Kind::ordinary:
            if (auto app = desktop.runningApplication(layer.state.ownerPID)) info.ownerName = app->localizedName;
            break;
        }
        if (auto found = omitted.find(layer.state.number); found != omitted.end()) {
            for (WindowField field : found->second) {
                switch (field) {
                case WindowField::number: info.number.reset(); break;
                case WindowField::layer: info.layer.reset(); break;
                case WindowField::ownerPID: info.ownerPID.reset(); break;
                case WindowField::ownerName: info.ownerName.reset(); break;
                case WindowField::name: info.name.reset(); break;
                case WindowField::alpha: info.alpha.reset(); break;
                case WindowField::bounds: info.bounds.reset(); break;
                }
            }
        }
        list.push_back(std::move(info));
    }
    return list;
}

void SimWindowServer::showHiddenBar(bool shown) {
    std::lock_guard guard(lock);
    hiddenBarShown = shown;
}

void SimWindowServer::setListReadable(bool isReadable) {
    std::lock_guard guard(lock);
    readable = isReadable;
}

void SimWindowServer::omitField(WindowNumber window, WindowField field) {
    std::lock_guard guard(lock);
    omitted[window].insert(field);
}

void SimWindowServer::clearOmittedFields() {
    std::lock_guard guard(lock);
    omitted.clear();
}

int SimWindowServer::listReads() const {
    std::lock_guard guard(lock);
    return reads;
}

} // namespace trelis
