#pragma once

// The gallery: a numbered picture of every window state a user meets, each reached the way a
// user reaches it on the demo desktop (the pointer, keys, menu entries, the system's settings)
// on a first run: the onboarding's steps, a reveal in the dark appearance, the command bar's
// states, the panel's, the settings window's tabs top and bottom with their special states, the
// layout editor's, and live mode. The player moves virtual time and takes the pictures, so they
// come out the same on every run; a state the program does not reach is logged and left out.

#include "sim/SimDemoScenario.h"
#include "sim/SimDesktop.h"

#include <map>
#include <string>
#include <vector>

namespace trelis {

class SimApplication;

namespace SimGalleryScenario {

// What the gallery's user touches besides the desktop: the application's menus.
struct Stage {
    SimDesktop& desktop;
    SimApplication& application;
    const std::map<std::string, SimItemKey>& items;
};

// The agent of the gallery's machine remembers where the program's own items stood: at the left end
// of the bar, in the order given (keys "status:<bundle>::<autosave name>"). Without it they stand
// in the order their helper processes happened to come up, which differs from run to run.
void prepare(SimDesktop& desktop, const std::vector<std::string>& ownItemsLeftToRight);

class Gallery {
public:
    Gallery(Stage stage, const SimDemoScenario::Player& player);

    // The onboarding of a first run, step by step; false when none is on screen.
    bool playOnboarding();
    // A later start in the same home that finds the Accessibility grant lost: the onboarding's
    // recovery, pictured into `file` (the name the first start gives it, numbered after its own);
    // false when none shows.
    bool playRecovery(const std::string& file);
    // Everything else, once the program has put the sections away.
    void play();
    // How many pictures were written.
    int pictures() const { return count; }

private:
    void shoot(const std::string& name);
    void leftOut(const std::string& state, const std::string& why);
    void dark();
    void commandBar();
    void panel();
    void settings();
    void divider();
    void panelForms();
    void editor();
    void live();
    void updateStrip();
    void ownStates();
    void nothingHidden();
    void ruleMark();
    void launcher();

    Stage stage;
    const SimDemoScenario::Player& player;
    int count = 0;
};

} // namespace SimGalleryScenario
} // namespace trelis
