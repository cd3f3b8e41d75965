#pragma once

// A realistic simulated desktop on virtual time for engine tests: one 1512-point display, the
// menu-bar agent's system items, a dozen applications' items and the program's own chevron, and
// a log sink that keeps every engine line.

#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelis {
inline void PrintTo(const ItemID& id, std::ostream* out) { *out << id.rawValue(); }
} // namespace trelis

namespace trelis::test {

class DesktopFixture : public ::testing::Test {
protected:
    DesktopFixture();
    ~DesktopFixture() override;

    // Launches an application and puts one item of it on the bar.
    SimItemKey addApp(const std::string& bundle, const std::string& name, const std::string& title, double width = 22);
    SimItemKey addSystemItem(const std::string& identifier, int systemItem);
    // The system items, twelve applications and the chevron.
    void buildRealisticBar();

    std::shared_ptr<AgentBarEngine> makeEngine();
    // Collects the engine's events on the main loop.
    void collectEvents();

    template <typename T> auto run(Task<T> task) {
        auto result = time.runTask(std::move(task), std::chrono::minutes(10));
        EXPECT_TRUE(result.has_value()) << "task did not end";
        return result;
    }
    void settle(Duration duration) { time.runFor(duration); }

    std::vector<std::string> lines() const;
    bool logged(const std::string& line) const;
    int countLogged(const std::string& prefix) const;
    std::vector<EngineEvent> events() const;
    int countEvents(const EngineEvent& event) const;
    void clearLog();

    static ItemID status(const std::string& bundle, const std::string& title) { return ItemID::status(bundle, title); }

    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;
    std::shared_ptr<AgentBarEngine> engine;
    std::map<std::string, SimItemKey> keys;  // by bundle (or identifier for system items)
    std::map<std::string, std::int32_t> pids;

private:
    mutable std::mutex lock;
    std::vector<std::string> logLines;
    std::vector<EngineEvent> received;
    TaskHandle<void> consumer;
};

} // namespace trelis::test
