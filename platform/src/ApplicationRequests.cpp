/*
 * Keeps one process-wide handler for quitting and one for activation, and runs the one a caller
 * asks for; quitting without a handler stops the main run loop. One mutex guards both.
 */
#include "platform/ApplicationRequests.h"

#include "platform/RunLoop.h"

#include <mutex>

namespace trelis::ApplicationRequests {

namespace {

std::mutex lock;
std::function<void()> terminateHandler;
std::function<void()> activateHandler;

} // namespace

void terminate() {
    std::function<void()> handler;
    {
        // Copied under the lock but called outside it, so a handler may install another one
        // without deadlocking on this mutex.
        std::lock_guard guard(lock);
        handler = terminateHandler;
    }
    if (handler) handler();
    else RunLoop::main().stop();
}

void activateIgnoringOtherApps() {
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

} // namespace trelis::ApplicationRequests
