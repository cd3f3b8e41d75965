#pragma once

// The bar the layout benchmarks measure: 60 applications' items right to left from x = 2900 on a
// 3000-point display (20 Visible, 25 Hidden, 15 Always Hidden), the chevron between Visible and
// Hidden, and a hub on virtual time in a scratch home that counts the log lines it writes. With
// `secondDisplay`, every item also has a copy on a second display's bar. Nothing is drawn or moved.

#include "Trelis/AppState.h"
#include "core/model/TrelisBundle.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace trelis {

struct BarScene {
    explicit BarScene(bool secondDisplay = false) {
        char pattern[] = "/tmp/ambrel-bench-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("AMBREL_HOME", home.c_str(), 1);
        time = std::make_unique<VirtualTime>();
        desktop = std::make_unique<SimDesktop>(runtimeTimeSource());
        desktop->addDisplay({1, Rect::make(0, 0, 3000, 982), 24, 2});
        if (secondDisplay) desktop->addDisplay({2, Rect::make(3000, 0, 1920, 1080), 24, 1});
        AppEnvironment env;
        env.desktop = desktop->services();
        env.defaults = UserDefaults::standard();
        env.log = [this](std::string_view) { ++logged; };
        hub = std::make_shared<AppState>(env);

        for (int index = 0; index < 60; ++index) {
            const std::string bundle = "com.example.app" + std::to_string(index);
            const double x = 2900 - 24.0 * index;
            walk.items.insert(walk.items.begin(), ObservedItem{ItemID::status(bundle, "Item"), Rect::make(x, 0, 22, 24),
                                                               std::nullopt, false, 500 + index});
            if (secondDisplay)
                walk.items.push_back(ObservedItem{ItemID::status(bundle, "Item"), Rect::make(x + 3000, 0, 22, 24),
                                                  std::nullopt, false, 500 + index});
            auto section = index < 20 ? Section::visible : index < 45 ? Section::hidden : Section::alwaysHidden;
            model.place(ItemID::bundle(bundle), section);
        }
        walk.items.insert(walk.items.begin() + 40,
                          ObservedItem{ItemID::status(TrelisBundle::ownID(), "Trelis.StatusItem"),
                                       Rect::make(2900 - 24.0 * 19.5, 0, 10, 24), std::nullopt, false, 400});
        walk.itemsAtRest = true;
        walk.takenAt = WallClock::now();
    }
    ~BarScene() {
        hub.reset();
        time->runUntilIdle();
        std::filesystem::remove_all(home);
    }
    BarScene(const BarScene&) = delete;
    BarScene& operator=(const BarScene&) = delete;

    std::string home;
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<SimDesktop> desktop;
    std::shared_ptr<AppState> hub;
    EngineSnapshot walk;
    SectionModel model;  // the stored sections of the 60 items; the benchmark stores it
    int logged = 0;
};

} // namespace trelis
