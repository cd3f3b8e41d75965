#pragma once

// The program started by its own delegate on a simulated desktop with one display, in a scratch
// home named by the benchmark and the process (two runs at once each have their own, removed when
// the program is destroyed), on virtual time; it logs nothing and its onboarding is done. The
// bar holds one icon of each invented application stem + ending ("com.example.<name>"), started
// before the program, which has applied its first layout when the constructor returns.

#include "Trelis/AppState.h"
#include "Trelis/startup/AppDelegate.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimApplication.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"
#include "sim/SimSystemTools.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace trelis {

// A scratch home of this process, removed with it: declared first, it outlives the program in it.
struct ScratchHome {
    std::filesystem::path path;
    explicit ScratchHome(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
};

struct ProgramOnDisplay {
    ScratchHome scratch;
    std::filesystem::path home;
    VirtualTime time;
    SimSystemTools tools;
    std::unique_ptr<SimDesktop> desktop;
    std::unique_ptr<SimStatusBar> bar;
    std::unique_ptr<SimApplication> application;
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<AppState> hub;

    template <class Stems, class Endings>
    ProgramOnDisplay(const std::string& homeName, Rect display, const Stems& stems, const Endings& endings)
        : scratch(homeName), home(scratch.path) {
        ::setenv("AMBREL_HOME", home.c_str(), 1);
        desktop = std::make_unique<SimDesktop>(runtimeTimeSource());
        desktop->addDisplay({1, display, 24, 2});
        bar = std::make_unique<SimStatusBar>(*desktop, desktop->ownPID());
        application = std::make_unique<SimApplication>(RunLoop::main());
        application->onTerminate = [] {};
        for (const char* stem : stems)
            for (const char* ending : endings) {
                const std::string name = std::string(stem) + ending;
                SimDemoBar::addApp(*desktop, "com.example." + name, name, name + "Item");
            }
        AppEnvironment environment;
        environment.desktop = desktop->services();
        environment.statusBar = bar.get();
        environment.application = application.get();
        environment.defaults = UserDefaults::standard();
        environment.shortVersion = "1.0.0";
        environment.log = [](std::string_view) {};
        AppDelegate::Steps steps;
        steps.logBlocking = [](std::string_view) {};
        steps.exitNow = [] {};
        delegate = std::make_unique<AppDelegate>(*application, environment, std::move(steps));
        hub = delegate->appState();
        hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = true; });
        delegate->applicationDidFinishLaunching();
        time.runUntil([&] { return hub->launchBaselineApplied; }, std::chrono::minutes(1));
    }
};

} // namespace trelis
