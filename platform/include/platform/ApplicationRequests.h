#pragma once

// Requests to the application object that any part of the program may make: quit (answered by
// the delegate, which may let the quit wait for the hub's stop step) and come to the front.
// The delegate installs the handlers; until then a quit request stops the main run loop and an
// activation does nothing. Main thread.

#include <functional>

namespace trelis::ApplicationRequests {

void terminate();
void activateIgnoringOtherApps();

void setTerminateHandler(std::function<void()> handler);
void setActivateHandler(std::function<void()> handler);

} // namespace trelis::ApplicationRequests
