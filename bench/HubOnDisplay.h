#pragma once

// A hub of the program on a simulated desktop with one 1512 × 982 display, not started, in a
// scratch home named by the benchmark, on virtual time; it logs nothing. Benchmarks that read
// placed applications add their bundles to the desktop and their places to the settings.

#include "Trelis/AppState.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimApplication.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace trelis {

struct HubOnDisplay {
    std::filesystem::path home;
    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;
    std::unique_ptr<SimStatusBar> bar;
    std::unique_ptr<SimApplication> application;
    std::shared_ptr<AppState> hub;

    explicit HubOnDisplay(const std::string& homeName)
        : home(std::filesystem::temp_directory_path() / homeName) {
        std::filesystem::create_directories(home);
        ::setenv("AMBREL_HOME", home.c_str(), 1);
        desktop = std::make_unique<SimDesktop>(runtimeTimeSource());
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        bar = std::make_unique<SimStatusBar>(*desktop, desktop->ownPID());
        application = std::make_unique<SimApplication>(RunLoop::main());
        AppEnvironment environment;
        environment.desktop = desktop->services();
        environment.statusBar = bar.get();
        environment.application = application.get();
        environment.defaults = UserDefaults::standard();
        environment.log = [](std::string_view) {};
        hub = std::make_shared<AppState>(environment);
    }

    // Applications installed under /Applications as stem + ending, each placed in Hidden and not
    // running; `also` edits the same settings change.
    template <class Stems, class Endings>
    void placeHiddenApps(const Stems& stems, const Endings& endings, const std::function<void(SettingsStore&)>& also = {}) {
        hub->settings.modify([&](SettingsStore& settings) {
            if (also) also(settings);
            for (const char* stem : stems)
                for (const char* ending : endings) {
                    const std::string name = std::string(stem) + ending;
                    const std::string bundle = "com.example." + name;
                    desktop->addBundleOnDisk("/Applications/" + name + ".app", bundle);
                    settings.sectionModel.assignments[ItemID::bundle(bundle)] = Section::hidden;
                }
        });
    }
};

} // namespace trelis
