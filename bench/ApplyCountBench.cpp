// The pending count behind the Apply button, which runs on every refresh of the button: a 60-item
// bar over two displays with pending edits in all three sections. After the first call the line is
// unchanged, so no log line is written. The hub runs on virtual time in a scratch home.

#include "Trelis/AppState.h"
#include "core/model/TrelisBundle.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace trelis {
namespace {

struct Scene {
    Scene() {
        char pattern[] = "/tmp/ambrel-bench-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("AMBREL_HOME", home.c_str(), 1);
        time = std::make_unique<VirtualTime>();
        desktop = std::make_unique<SimDesktop>(runtimeTimeSource());
        desktop->addDisplay({1, Rect::make(0, 0, 3000, 982), 24, 2});
        desktop->addDisplay({2, Rect::make(3000, 0, 1920, 1080), 24, 1});
        AppEnvironment env;
        env.desktop = desktop->services();
        env.defaults = UserDefaults::standard();
        env.log = [this](std::string_view) { ++logged; };
        hub = std::make_shared<AppState>(env);

        EngineSnapshot walk;
        SectionModel model;
        OrderEdits edits;
        for (int index = 0; index < 60; ++index) {
            const std::string bundle = "com.example.app" + std::to_string(index);
            const double x = 2900 - 24.0 * index;
            walk.items.insert(walk.items.begin(), ObservedItem{ItemID::status(bundle, "Item"), Rect::make(x, 0, 22, 24),
                                                               std::nullopt, false, 500 + index});
            // Every item has a copy on the second display's bar too.
            walk.items.push_back(ObservedItem{ItemID::status(bundle, "Item"), Rect::make(x + 3000, 0, 22, 24),
                                              std::nullopt, false, 500 + index});
            auto section = index < 20 ? Section::visible : index < 45 ? Section::hidden : Section::alwaysHidden;
            model.place(ItemID::bundle(bundle), section);
        }
        walk.items.insert(walk.items.begin() + 40,
                          ObservedItem{ItemID::status(TrelisBundle::ownID(), "Trelis.StatusItem"),
                                       Rect::make(2900 - 24.0 * 19.5, 0, 10, 24), std::nullopt, false, 400});
        for (auto section : {Section::visible, Section::hidden, Section::alwaysHidden}) {
            auto wanted = model.order[section];
            std::swap(wanted[1], wanted[3]);
            edits.order[section] = wanted;
            edits.previousOrder[section] = model.order[section];
            edits.dropped.insert(wanted[1]);
        }
        hub->settings.modify([&](SettingsStore& s) {
            s.sectionModel = model;
            s.orderEdits = edits;
        });
        walk.itemsAtRest = true;
        walk.takenAt = WallClock::now();
        hub->snapshot.set(walk);
    }
    ~Scene() {
        hub.reset();
        time->runUntilIdle();
        std::filesystem::remove_all(home);
    }

    std::string home;
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<SimDesktop> desktop;
    std::shared_ptr<AppState> hub;
    int logged = 0;
};

void PendingCount(benchmark::State& state) {
    Scene scene;
    int total = scene.hub->pendingCount();
    const int linesBefore = scene.logged;
    for (auto _ : state) benchmark::DoNotOptimize(total = scene.hub->pendingCount());
    state.counters["total"] = total;
    state.counters["linesWritten"] = scene.logged - linesBefore;
}
BENCHMARK(PendingCount)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
