#pragma once

// The application object: where the system's launch, link, reopen and quit requests enter the
// program, and what shows its menus. One per process, on the main run loop; the program's entry
// makes the system's (here the simulated desktop's `SimApplication`).
//
//   SimApplication app{RunLoop::main()};
//   app.setDelegate(&delegate);
//   app.finishLaunching();                 // delegate hears "did finish launching" next turn
//   auto quit = RunLoop::main().onSignal(SIGTERM, [&] { app.terminate(); });
//   RunLoop::main().run();                 // ends when the application terminates
//
// Quitting: `terminate` asks the delegate; `now` ends at once, `cancel` keeps running, `later`
// leaves the request pending until `replyToApplicationShouldTerminate` — the first reply decides,
// further replies are ignored. Termination tells the delegate "will terminate" and then ends the
// main run loop.
//
// Menus pop up as models: `popUpMenu` returns when the menu has closed, having run the chosen
// entry's action. While a menu is open the run loop is in event-tracking mode. (Modal alerts:
// ModalAlert.h.)

#include "base/Geometry.h"
#include "platform/Menu.h"
#include "platform/Task.h"

#include <cstdint>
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
    virtual ~Application() = default;

    // The delegate outlives the application object's use of it.
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;

    // The delegate hears "did finish launching" on the next turn of the run loop.
    virtual void finishLaunching() = 0;
    // A quit request; `event` is what the system tells about its sender (none: from inside).
    virtual void terminate(std::optional<QuitRequestEvent> event = std::nullopt) = 0;
    virtual void replyToApplicationShouldTerminate(bool shouldTerminate) = 0;

    // The event being handled right now (set only while the delegate answers a quit request).
    virtual std::optional<QuitRequestEvent> currentAppleEvent() const = 0;
    virtual bool isActive() const = 0;
    virtual void activate() = 0;
    // Gives up being the active application (the last of its windows closed).
    virtual void deactivate() {}

    // Shows `menu` at `at`; returns once the menu has closed (its chosen action has run by then).
    virtual Task<void> popUpMenu(Menu menu, Point at) = 0;
    // The system's alert sound.
    virtual void beep() {}
};

} // namespace trelis
