/*
 * Answers which display a screen stands for, which stable identity that display has and which
 * screen holds a point. Identities go through a process-wide cache that `watchScreenChanges`
 * checks before each lookup, so a new desktop or a changed screen configuration starts it empty.
 * Screens under the pointer are read afresh on every call.
 */
#include "Trelis/press/DisplayUUID.h"

#include "Trelis/press/CenterRegistration.h"

#include "platform/RunLoop.h"

#include <map>

namespace trelis::DisplayUUID {
namespace {

// One cache for the process, emptied whenever the screen configuration changes.
struct IdentityCache {
    std::map<std::uint32_t, std::string> identities;
    CenterRegistration registration;
    const Displays* displays = nullptr;
};

IdentityCache& cache() {
    static IdentityCache shared;
    return shared;
}

void watchScreenChanges(const DesktopServices& desktop) {
    auto& state = cache();
    // Both tests are needed: the token tells that the old centre is gone, the pointer that the
    // caller brings other display services.
    if (!state.registration.lapsed() && state.displays == desktop.displays) return;
    state.identities.clear();
    state.displays = desktop.displays;
    if (!desktop.defaultCenter) return;
    state.registration.add(*desktop.defaultCenter, screenParametersChanged, [] {
        RunLoop::assertMainThread();
        cache().identities.clear();
    });
}

} // namespace

std::optional<std::uint32_t> displayID(const Screen& screen) { return screen.screenNumber; }

std::optional<std::string> displayUUID(const DesktopServices& desktop, std::uint32_t display) {
    watchScreenChanges(desktop);
    auto& identities = cache().identities;
    if (auto found = identities.find(display); found != identities.end()) return found->second;
    if (!desktop.displays) return std::nullopt;
    auto uuid = desktop.displays->displayUUID(display);
    // Leaves before the insert, so a display without an identity yet is asked about again next
    // time.
    if (!uuid) return std::nullopt;
    identities[display] = *uuid;
    return uuid;
}

std::optional<std::string> displayUUID(const DesktopServices& desktop, std::optional<std::uint32_t> display) {
    if (!display) return std::nullopt;
    return displayUUID(desktop, *display);
}

std::optional<Screen> screenUnderMouse(const DesktopServices& desktop, Point point) {
    RunLoop::assertMainThread();
    if (!desktop.displays) return std::nullopt;
    for (const auto& screen : desktop.displays->screens()) {
        const auto& frame = screen.frame;
        // With y up, the top edge belongs to the screen and the bottom edge does not. For a frame
        // from y 0 to 900, a pointer at 900 is inside and one at 0 is outside; x runs the other
        // way, with the left edge inside.
        if (point.x >= frame.minX() && point.x < frame.maxX() && point.y > frame.minY() && point.y <= frame.maxY())
            return screen;
    }
    return std::nullopt;
}

} // namespace trelis::DisplayUUID
