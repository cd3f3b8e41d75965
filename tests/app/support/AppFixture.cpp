#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"
#include "support/UnknownSymbols.h"

#include "TrelisEngine/AgentBarEngine.h"
#include "platform/UserDefaults.h"
#include "sim/SimDemoBar.h"
#include "sim/SimEventSystem.h"

#include "Trelis/live/LiveMirror.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/model/SettingsStoreKept.h"

#include <algorithm>

namespace trelis::test {

AppFixture::AppFixture() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {
    desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
    statusBar = std::make_unique<SimStatusBar>(*desktop, desktop->ownPID());
    application = std::make_unique<SimApplication>(RunLoop::main());
    application->onTerminate = [] {};
    application->showMenusOn(desktop.get());
    // As the program's entry does: the update framework installs what it staged when the program quits.
    services.updates.installOnQuitOf(*application);
    // The section grouper drags strays back a few seconds after any change of the bar; suites
    // that are not about it keep it out of their way (the grouper's own tests turn it on).
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", false);
    // The hub's status sources run the desktop's stand-ins of the system tools, never the system's.
    simTools();
}

AppFixture::~AppFixture() {
    if (desktop) expectEverySymbolDrawn(desktop->imagery());
    // The engine's background walks hold it while they sleep: stop it and let them end first, so
    // nothing outlives the desktop it reads.
    if (hub) {
        // As the program's quit does: live mode's covers go first.
        if (hub->liveMirror) hub->liveMirror->quit();
        time.runTask(hub->engine->stop(), std::chrono::minutes(1));
        time.runFor(std::chrono::seconds(5));
        // Held covers keep their ghosts' safety checks armed for up to a minute: stand them down
        // and let those checks run out while the window server is still there.
        hub->transitions().dropHeld("test end");
        time.runFor(std::chrono::seconds(61));
    }
    hub.reset();
    if (application) application->setDelegate(nullptr);
    programDelegate.reset();
    time.runUntilIdle();
}

SimItemKey AppFixture::addApp(const std::string& bundle, const std::string& name) {
    return keys[bundle] = SimDemoBar::addApp(*desktop, bundle, name, name + "Item");
}

SimItemKey AppFixture::addSystemItem(const std::string& identifier, int systemItem) {
    return keys[identifier] = SimDemoBar::addSystemItem(*desktop, identifier, systemItem);
}

void AppFixture::buildRealisticBar() { keys.merge(SimDemoBar::addRealisticBar(*desktop)); }

void AppFixture::storeAssignments(const std::map<std::string, Section>& bundles) {
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto loaded = SettingsStore::load(storage);
    // Every application on the bar is known already, so none of them counts as new.
    for (const auto& app : desktop->runningApplications())
        if (app.bundleIdentifier && app.bundleIdentifier->starts_with("com.example."))
            loaded.settings.sectionModel.knownBundles.insert(*app.bundleIdentifier);
    for (const auto& [bundle, section] : bundles) loaded.settings.sectionModel.place(ItemID::bundle(bundle), section);
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
}

void AppFixture::storeExtras(const std::vector<ExtraItemSpec>& extras, const std::map<std::string, Section>& sections,
                             bool showLiveActivities) {
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto loaded = SettingsStore::load(storage);
    for (const auto& app : desktop->runningApplications())
        if (app.bundleIdentifier && app.bundleIdentifier->starts_with("com.example."))
            loaded.settings.sectionModel.knownBundles.insert(*app.bundleIdentifier);
    loaded.settings.extraItems = extras;
    loaded.settings.showLiveActivities = showLiveActivities;
    for (const auto& [name, section] : sections)
        loaded.settings.sectionModel.place(ItemID::status("app.vesk9.Trelis", name), section);
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
}

void AppFixture::userClick(Point at, bool right, std::uint64_t flags) {
    InputEvent down{.type = right ? EventType::rightMouseDown : EventType::leftMouseDown, .location = at};
    down.button = right ? MouseButton::right : MouseButton::left;
    down.flags = flags;
    InputEvent up = down;
    up.type = right ? EventType::rightMouseUp : EventType::leftMouseUp;
    desktop->events().userEvent(down);
    desktop->events().userEvent(up);
    time.runFor(std::chrono::milliseconds(200));
}

bool AppFixture::clickStatusItem(const StatusItem& item, bool right) {
    const auto frame = item.windowFrame();
    if (!frame) return false;
    // Window frames stand with the origin at the bottom left; the pointer's at the top left.
    userClick(Point{frame->midX(), 982 - frame->midY()}, right);
    return true;
}

void AppFixture::placeLeftOfChevron(const std::vector<std::string>& bundles) {
    auto order = desktop->order();
    std::vector<SimItemKey> moved;
    for (const auto& bundle : bundles) {
        moved.push_back(keys.at(bundle));
        std::erase(order, moved.back());
    }
    auto chevron = std::ranges::find_if(order, [&](SimItemKey key) {
        auto spec = desktop->item(key);
        return spec && spec->pid == desktop->ownPID();
    });
    order.insert(chevron, moved.begin(), moved.end());
    desktop->setOrder(order);
    desktop->layoutChanged();
}

void AppFixture::commandDragEvent(EventType type, Point at) {
    InputEvent event;
    event.type = type;
    event.location = at;
    event.flags = EventFlags::command;
    desktop->events().userEvent(event);
    time.runFor(std::chrono::milliseconds(50));
}

AppEnvironment AppFixture::environment() {
    AppEnvironment env;
    env.desktop = desktop->services();
    env.statusBar = statusBar.get();
    env.application = application.get();
    env.helpers = helpers;
    env.defaults = UserDefaults::standard();
    env.shortVersion = "1.0.0";
    env.log = [this](std::string_view line) {
        std::lock_guard guard(lock);
        logLines.emplace_back(line);
    };
    return env;
}

std::shared_ptr<AppState> AppFixture::makeHub() {
    hub = std::make_shared<AppState>(environment());
    return hub;
}

std::shared_ptr<AppState> AppFixture::startHub() {
    AppDelegate::Steps steps;
    steps.logBlocking = [this](std::string_view line) {
        std::lock_guard guard(lock);
        logLines.emplace_back(line);
    };
    steps.exitNow = [] {};
    steps.handleLink = AppDelegate::Steps::standard().handleLink;
    programDelegate = std::make_unique<AppDelegate>(*application, environment(), std::move(steps));
    // As the program does: the system's requests (a quit, links, a reopen) reach the delegate.
    application->setDelegate(programDelegate.get());
    hub = programDelegate->appState();
    if (pastOnboarding) hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = true; });
    programDelegate->applicationDidFinishLaunching();
    EXPECT_TRUE(time.runUntil([&] { return hub->launchBaselineApplied; }, std::chrono::minutes(1)));
    return hub;
}

void AppFixture::dropHub() {
    hub.reset();
    application->setDelegate(nullptr);
    programDelegate.reset();
}

std::vector<std::string> AppFixture::lines() const {
    std::lock_guard guard(lock);
    return logLines;
}

bool AppFixture::logged(const std::string& line) const {
    std::lock_guard guard(lock);
    return std::ranges::find(logLines, line) != logLines.end();
}

bool AppFixture::loggedPrefix(const std::string& prefix) const { return countLogged(prefix) > 0; }

int AppFixture::countLogged(const std::string& prefix) const {
    std::lock_guard guard(lock);
    return static_cast<int>(
        std::ranges::count_if(logLines, [&](const std::string& line) { return line.starts_with(prefix); }));
}

void AppFixture::clearLog() {
    std::lock_guard guard(lock);
    logLines.clear();
}

bool AppFixture::chevronOnBar() const {
    for (auto key : desktop->order()) {
        auto spec = desktop->item(key);
        if (spec && spec->pid == desktop->ownPID() && spec->title == "Trelis.StatusItem") return desktop->isOnBar(key);
    }
    return false;
}

} // namespace trelis::test
