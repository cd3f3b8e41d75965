/*
 * Builds the simulated desktop that the engine tests share, runs an engine on it and records what
 * the engine logs and emits. Items are added first, then makeEngine() starts the recording of log
 * lines, and collectEvents() needs that engine to exist. Log lines and events sit behind one
 * mutex, and the readers return copies or counts taken under it.
 */
#include "engine/support/DesktopFixture.h"

#include "platform/RunLoop.h"
#include "sim/SimDemoBar.h"

#include <algorithm>

namespace trelis::test {

DesktopFixture::DesktopFixture() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {
    desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
}

DesktopFixture::~DesktopFixture() {
    // Background walks keep the engine alive while they sleep: stop it and let them end, so the
    // engine goes before the desktop it reads.
    if (engine) {
        // The clock is virtual, so stop() only makes progress while the clock is run here.
        time.runTask(engine->stop(), std::chrono::minutes(1));
        time.runFor(std::chrono::seconds(5));
    }
    // The consumer waits on the engine's stream, so it is cancelled before the engine is released;
    // the last run then lets the remaining work end while the desktop still exists.
    consumer.cancel();
    engine.reset();
    time.runUntilIdle();
}

SimItemKey DesktopFixture::addApp(const std::string& bundle, const std::string& name, const std::string& title,
                                  double width) {
    auto key = SimDemoBar::addApp(*desktop, bundle, name, title, width);
    pids[bundle] = desktop->item(key)->pid;
    return keys[bundle] = key;
}

SimItemKey DesktopFixture::addSystemItem(const std::string& identifier, int systemItem) {
    return keys[identifier] = SimDemoBar::addSystemItem(*desktop, identifier, systemItem);
}

void DesktopFixture::buildRealisticBar() {
    // merge keeps an entry that is already there, so an item added earlier under the same name
    // stays the one in keys.
    keys.merge(SimDemoBar::addRealisticBar(*desktop));
    for (const auto& app : SimDemoBar::apps()) pids[app.bundle] = desktop->item(keys[app.bundle])->pid;
    SimItemSpec chevron;
    // The chevron belongs to the program's own process, unlike the applications' items.
    chevron.pid = desktop->ownPID();
    chevron.title = "Trelis.StatusItem";
    chevron.width = 20;
    keys["chevron"] = desktop->addItem(chevron);
}

std::shared_ptr<AgentBarEngine> DesktopFixture::makeEngine() {
    // The sink refers to this fixture. The engine is also kept as a member, so that the destructor
    // can stop it.
    engine = std::make_shared<AgentBarEngine>(desktop->services(), [this](std::string_view line) {
        std::lock_guard guard(lock);
        logLines.emplace_back(line);
    });
    return engine;
}

void DesktopFixture::collectEvents() {
    auto stream = engine->events();
    consumer = spawn(RunLoop::main(), [this, stream]() -> Task<void> {
        // The lock is taken anew for each event and is not held across co_await, so readers are
        // not blocked while the stream is quiet.
        while (auto event = co_await stream.next()) {
            std::lock_guard guard(lock);
            received.push_back(*event);
        }
    });
}

std::vector<std::string> DesktopFixture::lines() const {
    std::lock_guard guard(lock);
    return logLines;
}

bool DesktopFixture::logged(const std::string& line) const {
    std::lock_guard guard(lock);
    return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
}

int DesktopFixture::countLogged(const std::string& prefix) const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(logLines.begin(), logLines.end(),
                                          [&](const std::string& line) { return line.starts_with(prefix); }));
}

std::vector<EngineEvent> DesktopFixture::events() const {
    std::lock_guard guard(lock);
    return received;
}

int DesktopFixture::countEvents(const EngineEvent& event) const {
    std::lock_guard guard(lock);
    // A change carries the walk that saw it; changes count by their kind.
    if (event.is<EngineEvent::ItemsChanged>())
        return static_cast<int>(std::ranges::count_if(received, [](const EngineEvent& each) { return each.is<EngineEvent::ItemsChanged>(); }));
    return static_cast<int>(std::count(received.begin(), received.end(), event));
}

void DesktopFixture::clearLog() {
    std::lock_guard guard(lock);
    // Clears lines and events together; whatever the engine sends afterwards is recorded as usual.
    logLines.clear();
    received.clear();
}

} // namespace trelis::test
