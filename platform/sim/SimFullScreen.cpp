// The simulated desktop's Spaces: full-screen applications that take a display's bar away, the
// shared or separate Spaces of the displays, and the notifications of Spaces, activation,
// appearance and the now-playing state.

#include "sim/SimDesktop.h"

#include "platform/WindowServer.h"
#include "sim/SimNotificationCenter.h"
#include "sim/SimWindowServer.h"

namespace trelis {

void SimDesktop::setSeparateSpaces(bool separate) {
    {
        std::lock_guard guard(lock);
        separateSpaces = separate;
    }
    touch();
}

bool SimDesktop::screensHaveSeparateSpaces() const {
    std::lock_guard guard(lock);
    return separateSpaces;
}

// Full screen is a normal-level window as large as the display, remembered with that display under
// the application's pid. A display without a frame changes nothing and posts nothing.
void SimDesktop::enterFullScreen(std::int32_t pid, std::uint32_t displayID) {
    auto frame = screenFrame(displayID);
    if (!frame) return;
    WindowSpec spec;
    spec.level = WindowLevel::normal;
    spec.frame = *frame;
    spec.title = "Full Screen";
    const auto window = windowFacade->open(pid, spec);
    {
        std::lock_guard guard(lock);
        fullScreenWindows[pid] = {displayID, window};
    }
    // The entry is stored before the Space change is posted, so an observer that asks drawsNoBar
    // then gets the new answer.
    touch();
    changeSpace();
}

// Takes the entry out under the lock but closes the window after releasing it, so the window
// facade is called unlocked. A pid with no entry posts no notification.
void SimDesktop::leaveFullScreen(std::int32_t pid) {
    std::optional<std::uint32_t> window;
    {
        std::lock_guard guard(lock);
        if (auto found = fullScreenWindows.find(pid); found != fullScreenWindows.end()) {
            window = found->second.second;
            fullScreenWindows.erase(found);
        }
    }
    if (!window) return;
    windowFacade->close(*window);
    touch();
    changeSpace();
}

std::optional<std::uint32_t> SimDesktop::fullScreenDisplayOf(std::int32_t pid) const {
    std::lock_guard guard(lock);
    auto found = fullScreenWindows.find(pid);
    if (found == fullScreenWindows.end()) return std::nullopt;
    return found->second.first;
}

// With separate Spaces only the full-screen display loses its bar; with shared ones, a single
// full-screen application takes it from every display. Given one entry, on display 1, display 2
// yields false when separate and true when shared.
bool SimDesktop::drawsNoBar(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    for (const auto& [pid, entry] : fullScreenWindows)
        if (entry.first == displayID || !separateSpaces) return true;
    return false;
}

void SimDesktop::changeSpace() { workspaceNotes->post(SpaceNotification::activeSpaceDidChange); }

void SimDesktop::changeAppearance() { distributed->post(SpaceNotification::themeChanged); }

void SimDesktop::postActivation() { workspaceNotes->post(SpaceNotification::didActivateApplication); }

void SimDesktop::postNowPlayingChanged() { darwinNotes->post(SpaceNotification::nowPlayingChanged); }

} // namespace trelis
