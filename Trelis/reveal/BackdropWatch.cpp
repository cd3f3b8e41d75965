/*
 * Funnels global mouse and key events and workspace notifications through schedule into one
 * callback. A mouse release reports at once, while the other sources restart a shared 0.6 s timer.
 * Each stored callback holds its own reference to the alive flag, which the destructor clears, so
 * a late one does nothing.
 */
#include "Trelis/reveal/BackdropWatch.h"

namespace trelis {

BackdropWatch::BackdropWatch(DesktopServices services, std::function<void()> change)
    : desktop(services), onChange(std::move(change)) {}

BackdropWatch::~BackdropWatch() {
    *alive = false;
    if (desktop.workspaceCenter)
        for (auto token : observers) desktop.workspaceCenter->removeObserver(token);
}

void BackdropWatch::start() {
    if (desktop.monitors) {
        monitors.push_back(desktop.monitors->addGlobalMonitor(eventMaskBit(EventType::leftMouseUp),
                                                              [this, alive = alive](const InputEvent&) {
                                                                  if (*alive) schedule(0);
                                                              }));
        monitors.push_back(desktop.monitors->addGlobalMonitor(
            eventMaskBit(EventType::keyUp), [this, alive = alive](const InputEvent& event) {
                constexpr auto modifiers = EventFlags::control | EventFlags::option | EventFlags::command;
                if (*alive && (event.flags & modifiers)) schedule(0.6);
            }));
    }
    if (desktop.workspaceCenter)
        for (const char* name : {"NSWorkspaceActiveSpaceDidChangeNotification", "NSWorkspaceDidActivateApplicationNotification"})
            observers.push_back(desktop.workspaceCenter->addObserver(name, [this, alive = alive] {
                // The hop to the main loop puts the flag test and the schedule call in the same
                // main-thread turn.
                RunLoop::main().post([this, alive] {
                    if (*alive) schedule(0.6);
                });
            }));
}

void BackdropWatch::schedule(double seconds) {
    // Cancelling first also covers the immediate case: a shortcut at 0 s and a click at 0.3 s give
    // one call at 0.3 s and none at 0.6 s.
    pending.invalidate();
    if (seconds <= 0) {
        if (onChange) onChange();
        return;
    }
    pending = RunLoop::main().addTimer(toDuration(Seconds(seconds)), [this, alive = alive] {
        if (*alive && onChange) onChange();
    });
}

} // namespace trelis
