#pragma once

// What the demo's user does on a first run, one numbered picture per step: walks the onboarding
// (its first page, the Accessibility grant, the exercise), then, once the program has put the
// sections away, rests the pointer on the bar until Hidden comes out behind its cover, leaves it
// until the bar conceals again, option-clicks the chevron for Always Hidden too, presses the
// shortcut of a Hidden item (its menu opens), and, with the bar too full for every icon, presses
// the shortcut of an icon stacked behind the system's «, opens the command bar with its hot key
// and searches, then opens the hidden-icons panel by the chevron and types a search into it, opens
// the settings on the Menu Bar tab, where the icons stand in their three sections, and on the
// Search tab, whose embedded command bar it types into, and last opens a link while the program
// runs (a second start hands it over), and last a Live Activity starts: its pill comes onto the
// bar, which live mode covers with a picture of the concealed bar and the pill drawn on it. The
// player moves virtual time and
// takes the pictures, so they come out the same on every run.

#include "sim/SimDesktop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace trelis::SimDemoScenario {

// An item shortcut the demo's layout gives: the item's roster key, and the combination as the
// global hot keys register it.
struct Shortcut {
    std::string item;
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    std::string display;
};
const std::vector<Shortcut>& shortcuts();

struct Player {
    std::function<void(std::chrono::milliseconds)> runFor;
    // Writes a picture of the display under this file name.
    std::function<void(const std::string&)> picture;
    std::function<void(const std::string&)> log;
    // The user chooses, in the settings, to see hidden icons in the panel instead of the bar.
    std::function<void()> showHiddenIconsInPanel;
    // The settings window opens on the tab of this title ("General", "Behavior").
    std::function<void(const std::string&)> openSettings;
    // The desktop's link handler starts the program a second time with this link as its argument;
    // returns once that start has ended.
    std::function<void(const std::string&)> openLinkBySecondStart;
    // The agent says in its log, which the program follows, that a Live Activity of the
    // application with this bundle identifier started; returns once the program heard of it (or
    // stopped waiting).
    std::function<void(const std::string&)> announceLiveActivity;
    // This version comes onto the update feed (the next look at the feed finds it).
    std::function<void(const std::string&)> findUpdate;
};

// The applications whose items open a menu when clicked: every one the shortcuts press.
void prepare(SimDesktop& desktop, const std::map<std::string, SimItemKey>& items);
// A first run's onboarding, walked as a user walks it: its first page, the access step with the
// system's Accessibility alert answered, the exercise on the demo bar, and "Start using Ambrel".
// False when no onboarding is on screen.
bool playOnboarding(SimDesktop& desktop, const Player& player);
void play(SimDesktop& desktop, const std::map<std::string, SimItemKey>& items, const Player& player);

} // namespace trelis::SimDemoScenario
