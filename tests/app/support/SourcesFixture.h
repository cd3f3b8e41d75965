#pragma once

// The status sources on the simulated desktop, on virtual time: a temporary home whose
// "SimTools" folder scripts the stand-ins of the system tools, and a log sink that keeps every
// line. The tools run as real child processes, so the fixture waits for them with a hold on
// virtual time (`settle`).

#include "TrelisEngine/EngineLog.h"
#include "platform/ExternalWork.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimSystemTools.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trelis::test {

// The stand-ins of the system tools, installed for the rest of the test program once asked for.
SimSystemTools& simTools();

class SourcesFixture : public ::testing::Test {
private:
    // Before the runtime: tasks that unwind when virtual time ends may still log.
    mutable std::mutex lock;
    std::vector<std::string> logLines;

protected:
    LogSink sink() {
        return [this](std::string_view line) {
            std::lock_guard guard(lock);
            logLines.emplace_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock);
        return logLines;
    }
    bool logged(const std::string& line) const {
        for (const auto& each : lines())
            if (each == line) return true;
        return false;
    }
    int countLogged(const std::string& prefix) const {
        int count = 0;
        for (const auto& each : lines()) count += each.starts_with(prefix) ? 1 : 0;
        return count;
    }
    void clearLog() {
        std::lock_guard guard(lock);
        logLines.clear();
    }

    // A script file of a stand-in: SimTools/<tool>/<name>.
    static void write(const std::string& tool, const std::string& name, const std::string& text) {
        const auto path = SimSystemTools::folder(tool) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static void append(const std::string& tool, const std::string& name, const std::string& text) {
        const auto path = SimSystemTools::folder(tool) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    }
    static void remove(const std::string& tool, const std::string& name) {
        std::filesystem::remove(SimSystemTools::folder(tool) / name);
    }
    // The argument lines the stand-in of `tool` was run with, in order.
    static std::vector<std::string> calls(const std::string& tool) {
        std::vector<std::string> out;
        std::ifstream in(SimSystemTools::folder(tool) / "calls");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // How many "log stream" children of a channel have started.
    static int streamsStarted(const std::string& channel) {
        std::ifstream in(SimSystemTools::folder("log") / channel / "stream.pids");
        int count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }

public:
    // One line of the log tool's NDJSON output.
    static std::string ndjson(const std::string& message, std::optional<double> secondsAgo = 0,
                              std::optional<std::int64_t> userID = std::nullopt, std::int64_t processID = 321);
    // The tool's time stamp of a moment `secondsAgo` before now on the wall clock.
    static std::string stamp(double secondsAgo);
    static std::int64_t ownUserID();

protected:
    // Runs until `predicate` holds, waiting for the children's real answers before time moves.
    bool settle(const std::function<bool()>& predicate, Duration limit = std::chrono::minutes(10)) {
        ExternalWork answers;
        return time.runUntil(predicate, limit);
    }
    bool settleLogged(const std::string& line, Duration limit = std::chrono::minutes(10)) {
        return settle([&] { return logged(line); }, limit);
    }

    ~SourcesFixture() override {
        for (const char* tool : {"/usr/bin/log", "/usr/bin/pgrep", "/usr/bin/tmutil"}) tools.setLaunchable(tool, true);
    }

    TempHome home;
    // The stand-ins are real processes on a shared machine: give a slow start time to answer
    // before virtual time moves on.
    VirtualTime time{VirtualTime::Options{.wallSince1970 = VirtualClock::defaultWallStart,
                                          .realWaitLimit = std::chrono::seconds(5),
                                          .realTimeLimit = std::chrono::seconds(120)}};
    SimSystemTools& tools = simTools();
};

} // namespace trelis::test
