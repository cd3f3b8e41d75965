// The settings window at 2× (a 1512 × 982 display), as a person uses it:
//  - a click on a switch of the Behavior tab ("Reveal on click in empty space", whose neighbour's
//    caption follows it): the button going down and up through the window server, the setting
//    stored and applied, the window drawn again with the switch flipped. Timed from the press to
//    the picture shown. Budget: under 2 ms;
//  - the window left open on the About tab: the program's icon moves its trails for 1.35 s of
//    every 5.7 s cycle, a frame every sixtieth of a second, and the window draws each frame. One
//    iteration is one whole cycle of the window standing open (its rest included), on virtual
//    time: the CPU time the open window costs for 5.7 s. Budget: under 2 % of a core while it
//    stands open (114 ms a cycle).

#include "HubOnDisplay.h"
#include "PointerEvents.h"
#include "Trelis/settings/AnimatedAppIcon.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "platform/view/ViewWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace trelis;
using namespace std::chrono_literals;

struct OpenSettings : HubOnDisplay {
    explicit OpenSettings(SettingsTab tab) : HubOnDisplay("ambrel-settings-window-bench") {
        hub->showSettingsWindow(tab);
        time.runFor(100ms);
    }
    ~OpenSettings() {
        if (auto* window = SettingsWindowController::shared().window()) window->close();
        time.runFor(100ms);
    }
    ViewWindow* window() const { return SettingsWindowController::shared().window(); }
};

void redrawAfterAClickedSwitch(benchmark::State& state) {
    OpenSettings bench(SettingsTab::behavior);
    if (!bench.window()) {
        state.SkipWithError("no settings window");
        return;
    }
    ViewHost& host = bench.window()->content();
    const std::string title = "Reveal on click in empty space";
    std::optional<Rect> found;
    const std::function<void(const PlacedView&)> find = [&](const PlacedView& view) {
        const auto* label = std::get_if<ViewNode::AccessibilityText>(&view.source.content().node);
        if (!found && label && label->label == title && !view.children.empty() &&
            std::holds_alternative<ViewNode::Toggle>(view.children.front().source.content().node))
            found = view.children.front().control.isEmpty() ? view.frame : view.children.front().control;
        for (const auto& child : view.children) find(child);
    };
    find(host.laidOut());
    if (!found) {
        state.SkipWithError("no switch for the setting");
        return;
    }
    // Global points, y down from the top of the display.
    const Rect onScreen = host.screenRect(*found);
    const Point middle{onScreen.midX(), 982 - onScreen.midY()};
    const auto post = [&](EventType type) { postPointer(*bench.desktop, type, middle); };
    post(EventType::mouseMoved);
    bench.time.runUntilIdle();
    benchmark::IterationCount flips = 0;
    for (auto _ : state) {
        const bool was = bench.hub->settings->revealTriggers.clickEnabled;
        post(EventType::leftMouseDown);
        post(EventType::leftMouseUp);
        bench.time.runUntilIdle();
        flips += bench.hub->settings->revealTriggers.clickEnabled != was;
    }
    if (flips != state.iterations()) state.SkipWithError("a click did not flip the switch");
}
BENCHMARK(redrawAfterAClickedSwitch)->Unit(benchmark::kMillisecond);

void aboutTabOpenForACycle(benchmark::State& state) {
    OpenSettings bench(SettingsTab::about);
    if (!bench.window()) {
        state.SkipWithError("no settings window");
        return;
    }
    const auto cycle = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(AnimatedAppIcon::cycle));
    for (auto _ : state) bench.time.runFor(cycle);
}
BENCHMARK(aboutTabOpenForACycle)->Unit(benchmark::kMillisecond);

} // namespace
