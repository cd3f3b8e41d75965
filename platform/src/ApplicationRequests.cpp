#include "platform/ApplicationRequests.h"

#include "platform/RunLoop.h"

#include <atomic>
#include <mutex>

namespace trelis::ApplicationRequests {

namespace {

std::mutex lock;
std::function<void()> terminateHandler;
std::function<void()> activateHandler;
std::atomic<int> terminates{0};
std::atomic<int> activations{0};

} // namespace

void terminate() {
    ++terminates;
    std::function<void()> handler;
    {
        std::lock_guard guard(lock);
        handler = terminateHandler;
    }
    if (handler) handler();
    else RunLoop::main().stop();
}

void activateIgnoringOtherApps() {
    ++activations;
    std::function<void()> handler;
    {
        std::lock_guard guard(lock);
        handler = activateHandler;
    }
    if (handler) handler();
}

void setTerminateHandler(std::function<void()> handler) {
    std::lock_guard guard(lock);
    terminateHandler = std::move(handler);
}

void setActivateHandler(std::function<void()> handler) {
    std::lock_guard guard(lock);
    activateHandler = std::move(handler);
}

namespace testing {

int terminateCount() { return terminates.load(); }
int activateCount() { return activations.load(); }

void reset() {
    std::lock_guard guard(lock);
    terminateHandler = nullptr;
    activateHandler = nullptr;
    terminates = 0;
    activations = 0;
}

} // namespace testing

} // namespace trelis::ApplicationRequests
