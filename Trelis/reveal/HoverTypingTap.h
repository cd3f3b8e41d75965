#pragma once

// While the hidden-icons panel is open by hover (it is not the key window), takes key presses away
// from the front application when the pointer is over the panel and hands their characters to the
// panel's search. It steps aside ("yields") while one of the application's own windows has a text
// field or a recording shortcut recorder in focus, so typing goes where the user expects. What the
// tap's side reads (`armed`, the zone, the swallowed keys, yielding) is shared under `lock`; the
// typed text reaches `onType` on the main run loop. The panel presenter makes one and arms it.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/DesktopServices.h"
#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class HoverTypingTap final {
public:
    // Posted on the application's own notification centre when the command bar's field takes the
    // keyboard focus.
    static constexpr std::string_view typingFocusMoved = "app.vesk9.Trelis.typingFocusMoved";

    // `focusOwner` describes who has the keys when it is not the panel ("a text field in Settings",
    // "a shortcut recorder in Settings"), or none; it leaves out the window given (one that is
    // resigning key). `desktop`'s facilities outlive the tap.
    using FocusOwner = std::function<std::optional<std::string>(std::optional<WindowNumber> leaveOut)>;
    HoverTypingTap(DesktopServices desktop, NotificationCenter* ownCenter, FocusOwner focusOwner,
                   std::function<void(std::string)> onType, LogSink log);
    ~HoverTypingTap();
    HoverTypingTap(const HoverTypingTap&) = delete;
    HoverTypingTap& operator=(const HoverTypingTap&) = delete;

    // The zone in screen coordinates (y up); false when no tap could be made.
    bool arm(Rect zone, bool keepSwallowed = false);
    void updateZone(Rect zone);
    void disarm();
    // Looks again at who has the keys; logs a change while armed.
    void reevaluateYielding(bool force = false, std::optional<WindowNumber> leaveOut = std::nullopt);

    std::optional<InputEvent> handle(const InputEvent& event);

private:
    Rect toZone(Rect screenRect) const;
    void installObservers();

    DesktopServices desktop;
    NotificationCenter* ownCenter;
    FocusOwner focusOwner;
    std::function<void(std::string)> onType;
    LogSink log;
    std::mutex lock;
    bool armed = false;
    Rect zone;
    std::set<std::int64_t> swallowed;
    bool yielding = false;
    bool observing = false;
    std::vector<NotificationCenter::Token> keyObservers;
    std::unique_ptr<EventMonitor> focusMonitor;
    std::unique_ptr<EventTap> tap;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
