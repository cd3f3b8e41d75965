#pragma once

// The application object as the simulated desktop runs it: requests arrive as posted jobs on the
// main run loop; menus wait until the user answers them on the desktop that shows them (the
// pointer and the keys, see `showMenusOn`) or, where no desktop shows them, a test answers the model
// with `choose` / `dismissMenu`. Tests also deliver links and reopen requests as the system would,
// and see how a quit went.

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/EventSystem.h"
#include "platform/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class SimDesktop;

class SimApplication final : public Application {
public:
    explicit SimApplication(RunLoop& loop);
    ~SimApplication() override;
    SimApplication(const SimApplication&) = delete;
    SimApplication& operator=(const SimApplication&) = delete;

    void setDelegate(ApplicationDelegate* delegate) override;
    void finishLaunching() override;
    void terminate(std::optional<QuitRequestEvent> event = std::nullopt) override;
    void replyToApplicationShouldTerminate(bool shouldTerminate) override;
    std::optional<QuitRequestEvent> currentAppleEvent() const override { return currentEvent; }
    bool isActive() const override { return active; }
    void activate() override { active = true; }
    void deactivate() override { active = false; }
    // The alert sounds played, counted.
    void beep() override { ++beepCount; }
    int beeps() const { return beepCount; }
    Task<void> popUpMenu(Menu menu, Point at) override;

    // The system delivers links and reopen requests; each reaches the delegate on the next turn.
    void openURLs(std::vector<std::string> urls);
    void reopen(bool hasVisibleWindows = false);

    // What termination does after "will terminate"; the default stops the run loop.
    std::function<void()> onTerminate;
    // A service of the system that acts as the application ends (the update framework installs
    // what it staged): it runs once the delegate heard "will terminate". The observer's owner
    // keeps what it holds alive or checks that it is.
    void addTerminationObserver(std::function<void()> observer);

    bool terminationPending() const { return pending; }
    bool hasTerminated() const { return terminated; }
    // Replies to the pending quit request, the ignored ones included.
    int repliesReceived() const { return replies; }
    std::optional<MonotonicInstant> terminatedAt() const { return terminatedInstant; }

    // The desktop whose screen shows the open menu (none: menus stay models only). It outlives
    // this object.
    // While a menu shows there it tracks the hand: the pointer lights entries and opens submenus,
    // a click on an entry chooses it, a click off the cards closes the menu; the arrow keys walk
    // the entries (right into a submenu, left out of it), return or space chooses, escape closes.
    void showMenusOn(SimDesktop* desktop);

    const Menu* openMenu() const;
    std::optional<Point> openMenuLocation() const;
    // Chooses an entry by its path of titles ({"Animation", "Fade"}); false when there is none or
    // it has no action. The menu closes either way when an entry was found.
    bool choose(const std::vector<std::string>& titles);
    void dismissMenu();
    int menusShown() const { return menuCount; }

private:
    struct OpenMenu;
    void finishTermination();
    bool track(const InputEvent& event);
    // Closes the menu and runs the entry's action next turn; false for an entry that cannot be chosen.
    bool chooseEntry(const MenuItem& entry);

    RunLoop& loop;
    ApplicationDelegate* delegate = nullptr;
    std::optional<QuitRequestEvent> currentEvent;
    bool active = false;
    bool pending = false;
    bool terminated = false;
    int replies = 0;
    int menuCount = 0;
    std::optional<MonotonicInstant> terminatedInstant;
    std::shared_ptr<OpenMenu> menu;
    std::vector<std::function<void()>> terminationObservers;
    SimDesktop* screen = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    int beepCount = 0;
};

} // namespace trelis
