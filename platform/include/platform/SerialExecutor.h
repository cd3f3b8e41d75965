#pragma once

// A named thread that runs its own `RunLoop`: the executor of an actor (the engine, the item
// enumerator), a serial queue ("trelis.log", "app.vesk9.Trelis.ghost.capture") or an event tap
// ("trelis.pointer-tap"; the tap adds its sources to `runLoop()`). Jobs run one at a time in the
// order posted. Under `VirtualTime` it counts as an executor for idleness like the main loop.
//
//   SerialExecutor engineQueue{"trelis.engine"};
//   Task<Snapshot> AgentBarEngine::refresh() { co_await on(engineQueue); ... }

#include "platform/Executor.h"
#include "platform/RunLoop.h"

#include <memory>
#include <string>
#include <thread>

namespace trelis {

class SerialExecutor final : public Executor {
public:
    // Starts the thread (its system name is the first 15 characters of `name`).
    explicit SerialExecutor(std::string name);
    // Stops the loop after the running job and joins the thread; jobs not yet run are dropped.
    // Never destroy an executor from one of its own jobs.
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    RunLoop& runLoop() { return *loop; }

    void post(Job job) override { loop->post(std::move(job)); }
    TimerID postAt(MonotonicInstant deadline, Job job, Duration tolerance = {}) override {
        return loop->postAt(deadline, std::move(job), tolerance);
    }
    void cancelTimer(TimerID id) override { loop->cancelTimer(id); }
    bool isCurrent() const override { return loop->isCurrent(); }
    const std::string& name() const override { return loop->name(); }

private:
    std::unique_ptr<RunLoop> loop;
    std::thread thread;
};

} // namespace trelis
