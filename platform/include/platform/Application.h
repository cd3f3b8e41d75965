#pragma once

// The application object: where the system's launch, link, reopen and quit requests enter the
// program, and what shows its menus and modal alerts. One per process, on the main run loop.
//
//   Application app{RunLoop::main()};
//   app.setDelegate(&delegate);
//   app.finishLaunching();                 // delegate hears "did finish launching" next turn
//   auto quit = RunLoop::main().onSignal(SIGTERM, [&] { app.terminate(); });
//   RunLoop::main().run();                 // ends when the application terminates
//
// Quitting: `terminate` asks the delegate; `now` ends at once, `cancel` keeps running, `later`
// leaves the request pending until `replyToApplicationShouldTerminate` — the first reply decides,
// further replies are counted and ignored. Termination tells the delegate "will terminate" and
// then runs `onTerminate` (by default: stop the run loop).
//
// Menus pop up as models: `popUpMenu` returns when the menu has closed, having run the chosen
// entry's action. While a menu is open the run loop is in event-tracking mode. On the simulated
// desktop tests read `openMenu()` and `choose` / `dismissMenu`. (Modal alerts: ModalAlert.h.)

#include "base/Geometry.h"
#include "platform/Clock.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// What the system says about who asked to quit: the sender's process number when it carries one,
// and the quit reason code (a four-character code; 0 when absent).
struct QuitRequestEvent {
    std::optional<std::int32_t> senderPID;
    std::uint32_t reasonCode = 0;
    bool operator==(const QuitRequestEvent&) const = default;
};

enum class TerminateReply { cancel, now, later };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationOpenURLs(const std::vector<std::string>& urls) { (void)urls; }
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::now; }
    virtual void applicationWillTerminate() {}
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
};

class Application {
public:
    explicit Application(RunLoop& loop);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The delegate outlives the application object's use of it.
    void setDelegate(ApplicationDelegate* delegate);

    // Each of these reaches the delegate on the next turn of the run loop.
    void finishLaunching();
    void openURLs(std::vector<std::string> urls);
    void reopen(bool hasVisibleWindows = false);
    // A quit request; `event` is what the system tells about its sender (none: from inside).
    void terminate(std::optional<QuitRequestEvent> event = std::nullopt);
    void replyToApplicationShouldTerminate(bool shouldTerminate);

    // The event being handled right now (set only while the delegate answers a quit request).
    std::optional<QuitRequestEvent> currentAppleEvent() const { return currentEvent; }
    bool isActive() const { return active; }
    void activate() { active = true; }

    // What termination does after "will terminate"; the default stops the run loop.
    std::function<void()> onTerminate;

    // Observable for tests and the entry.
    bool terminationPending() const { return pending; }
    bool hasTerminated() const { return terminated; }
    int repliesReceived() const { return replies; }
    std::optional<MonotonicInstant> terminatedAt() const { return terminatedInstant; }

    // Menus: returns once the menu has closed (its chosen action has run by then).
    Task<void> popUpMenu(Menu menu, Point at);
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
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
