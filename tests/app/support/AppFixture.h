#pragma once

// The application on a realistic simulated desktop, on virtual time: one 1512-point display, the
// agent's system items, a dozen applications' items, the program's own status bar and application
// object and the desktop's other system services, a temporary home, and a log sink that keeps every line of the hub and the engine.

#include "Trelis/startup/AppDelegate.h"
#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/HelperHostsSystem.h"
#include "platform/EventSystem.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimApplication.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"
#include "sim/SimSystemServices.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelis::test {

class AppFixture : public ::testing::Test {
protected:
    AppFixture();
    ~AppFixture() override;

    SimItemKey addApp(const std::string& bundle, const std::string& name);
    SimItemKey addSystemItem(const std::string& identifier, int systemItem);
    // The clock, control center, battery and wifi, then twelve applications.
    void buildRealisticBar();
    // Files some applications' items under a section in the stored settings (before the hub).
    void storeAssignments(const std::map<std::string, Section>& bundles);
    // Stores the extras (and the sections of some of them, by autosave name) before the hub starts.
    // With `showLiveActivities` on and the Screen Recording grant, live mode shows the Live
    // Activities and no Live Activity extra is hosted.
    void storeExtras(const std::vector<ExtraItemSpec>& extras, const std::map<std::string, Section>& sections = {},
                     bool showLiveActivities = false);
    // The user's click (left or right, with modifier flags) at a global point (origin at the top
    // left), then 200 ms.
    void userClick(Point at, bool right = false, std::uint64_t flags = 0);
    // The user's click in the middle of a status item of the program on the main display's bar;
    // false when the item stands on no bar.
    bool clickStatusItem(const StatusItem& item, bool right = false);
    // Moves these applications' items, in this order, to just left of the chevron, where hidden
    // icons stand on a real bar (the realistic bar has them among the others).
    void placeLeftOfChevron(const std::vector<std::string>& bundles);
    // One event of the user's ⌘-drag (down, dragged or up) at a screen point, then 50 ms.
    void commandDragEvent(EventType type, Point at);

    AppEnvironment environment();
    // The hub alone, not started: for tests of a step's own logic.
    std::shared_ptr<AppState> makeHub();
    // The hub as the program makes and starts it (its application delegate, set as the
    // application's, then the hub's start step and the owners it installs); runs until the launch pass has applied its baseline. The
    // delegate's steps around the hub (bundle relocation, the predecessor's settings, the instance
    // guard, the login item) are left out: they reach the real system.
    std::shared_ptr<AppState> startHub();
    // The hub gone, with the delegate that kept it.
    void dropHub();

    std::vector<std::string> lines() const;
    bool logged(const std::string& line) const;
    bool loggedPrefix(const std::string& prefix) const;
    int countLogged(const std::string& prefix) const;
    void clearLog();
    bool onBar(const std::string& bundle) const { return desktop->isOnBar(keys.at(bundle)); }
    bool chevronOnBar() const;

    static ItemID status(const std::string& bundle, const std::string& title) { return ItemID::status(bundle, title); }

    // `startHub` starts as a user past the intro, so the onboarding window does not stand over the
    // bar; the onboarding tests start as a first run.
    bool pastOnboarding = true;

    TempHome home;
    // A hub started under the sanitizers on a busy machine takes tens of seconds of real time;
    // the limit only turns a deadlock into a failure.
    VirtualTime time{VirtualTime::Options{.realTimeLimit = std::chrono::seconds(120)}};
    std::unique_ptr<SimDesktop> desktop;
    std::unique_ptr<SimStatusBar> statusBar;
    std::unique_ptr<SimApplication> application;
    SimSystemServices services;
    // The helper programs as the hub reaches them; none: the hub hosts no helper's items.
    std::shared_ptr<const HelperHostsSystem> helpers;
    std::shared_ptr<AppState> hub;
    std::unique_ptr<AppDelegate> programDelegate;  // made by startHub
    std::map<std::string, SimItemKey> keys;

private:
    mutable std::mutex lock;
    std::vector<std::string> logLines;
};

} // namespace trelis::test
