// The screen watch that keeps the capture's display objects in step with the displays, and the
// fingerprint of what lies behind the bar besides windows.

#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include <functional>

namespace trelis {

namespace {

// One token for the whole process, created on first use and shared by the start and the reset.
std::optional<NotificationCenter::Token>& screenObserver() {
    static std::optional<NotificationCenter::Token> token;
    return token;
}

void lookUpMainDisplay() {
    const auto* displays = ConcealGhostOverlay::services().displays;
    if (!displays) return;
    // Read before the task is spawned and captured by value, so the task does not depend on the
    // display list.
    const auto main = displays->mainDisplayID();
    spawnDetached(RunLoop::main(), [main]() -> Task<void> { co_await ConcealGhostOverlay::scDisplay(main); });
}

// A running hash of texts and numbers; only compared within one run.
struct Hasher {
    std::size_t value = 1469598103934665603ull;
    // The shifted running value makes order matter: the same two pictures swapped between screens
    // give another hash.
    void combine(std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ull + (value << 6) + (value >> 2); }
};

} // namespace

// With the token gone, the next start adds an observer again.
void ConcealGhostOverlay::resetScreenWatch() { screenObserver().reset(); }

void ConcealGhostOverlay::startWatchingScreens() {
    auto* centre = services().defaultCenter;
    if (!screenObserver() && centre) {
        screenObserver() = centre->addObserver(screenParametersChanged, [] {
            spawnDetached(RunLoop::main(), []() -> Task<void> {
                displayCache().clear();
                // The main display is asked for only when the task runs, after the cache is
                // emptied, since the change may have made another display the main one.
                const auto* displays = services().displays;
                if (displays) co_await scDisplay(displays->mainDisplayID());
            });
        });
    }
    lookUpMainDisplay();
}

// Two numbers: the appearance's hash, then one hash over the desktop pictures and the wallpaper
// store's modification time. Missing services count as empty text or 0 instead of failing.
std::vector<std::int64_t> ConcealGhostOverlay::backdropSignature() {
    const auto& svc = services();
    Hasher hasher;
    const auto* backdrop = svc.backdrop;
    const std::size_t screens = svc.displays ? svc.displays->screens().size() : 0;
    const auto pictures = backdrop ? backdrop->desktopPictures() : std::vector<std::optional<std::string>>{};
    // Counts by screens, not by pictures: a screen without a known picture still adds a step to
    // the hash, and pictures beyond the last screen are ignored.
    for (std::size_t i = 0; i < screens; ++i)
        hasher.combine(std::hash<std::string>{}(i < pictures.size() && pictures[i] ? *pictures[i] : std::string()));
    const double modified = backdrop ? backdrop->wallpaperStoreModified().value_or(0) : 0;
    hasher.combine(std::hash<double>{}(modified));
    const std::string appearance = backdrop ? backdrop->appearanceName() : std::string();
    return {static_cast<std::int64_t>(std::hash<std::string>{}(appearance)), static_cast<std::int64_t>(hasher.value)};
}

} // namespace trelis
