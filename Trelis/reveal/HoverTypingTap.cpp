/*
 * Runs a session event tap that lets a key event through or swallows it, and posts the filtered
 * text of swallowed presses to the main run loop. `arm` builds the tap on first use and afterwards
 * just switches it on; `disarm` switches it off, or leaves that to the release of the last
 * swallowed key. Notification observers and a local event monitor keep `yielding` current, so the
 * key path reads a flag and never asks for the focus itself. The lock covers the shared state
 * alone and is not held while the tap, the log or `focusOwner` is called.
 */
#include "Trelis/reveal/HoverTypingTap.h"

#include "Trelis/reveal/SessionTap.h"
#include "platform/Displays.h"
#include "platform/RunLoop.h"

#include <charconv>

namespace trelis {

namespace {

// The whole text has to be the number: "42" gives 42, while "42a", " 42" and an empty text give
// none.
std::optional<WindowNumber> parseWindowNumber(const std::string& text) {
    WindowNumber number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The panel's typing rule: control characters are dropped, and a lone space on an empty query
// is nothing.
std::string typedText(const std::string& characters) {
    std::string text;
    // Read as unsigned, bytes from 0x80 up pass the test, so multi-byte UTF-8 characters survive;
    // as signed chars they would be negative and dropped.
    for (unsigned char c : characters)
        if (c >= 0x20 && c != 0x7F) text.push_back(static_cast<char>(c));
    return text == " " ? std::string() : text;
}

} // namespace

HoverTypingTap::HoverTypingTap(DesktopServices services, NotificationCenter* center, FocusOwner owner,
                               std::function<void(std::string)> typed, LogSink sink)
    : desktop(services), ownCenter(center), focusOwner(std::move(owner)), onType(std::move(typed)), log(std::move(sink)) {}

// Blocks already posted hold their own copy of `alive`, so they can still read it after this
// object is gone and then do nothing.
HoverTypingTap::~HoverTypingTap() {
    *alive = false;
    if (ownCenter)
        for (auto token : keyObservers) ownCenter->removeObserver(token);
    if (tap) tap->invalidate();
}

// The zone is compared with pointer and event locations, so it must be in their global space.
// Without a displays service the rectangle is taken as given.
Rect HoverTypingTap::toZone(Rect screenRect) const {
    return desktop.displays ? desktop.displays->globalRect(screenRect) : screenRect;
}

// A failed creation returns before `armed` or the zone is touched, and the next call tries again.
bool HoverTypingTap::arm(Rect area, bool keepSwallowed) {
    if (!tap) {
        auto created = makeSessionTap(desktop.events, eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                      false, alive, [this](const InputEvent& event) { return handle(event); });
        if (!created) {
            if (log) log("panel: typing tap unavailable");
            return false;
        }
        tap = std::move(created);
        // Stays off until the zone, `armed` and `yielding` are set below.
        tap->setEnabled(false);
    }
    installObservers();
    {
        std::lock_guard guard(lock);
        zone = toZone(area);
        // Clearing forgets keys still held, so their key-ups go through to the front application;
        // `keepSwallowed` keeps taking them.
        if (!keepSwallowed) swallowed.clear();
        armed = true;
    }
    reevaluateYielding(true);
    tap->setEnabled(true);
    return true;
}

void HoverTypingTap::updateZone(Rect area) {
    std::lock_guard guard(lock);
    zone = toZone(area);
}

void HoverTypingTap::disarm() {
    bool none;
    {
        std::lock_guard guard(lock);
        armed = false;
        none = swallowed.empty();
    }
    // Keys still down keep the tap on, so their key-ups are taken too.
    if (none && tap) tap->setEnabled(false);
}

void HoverTypingTap::installObservers() {
    if (!observing && ownCenter) {
        observing = true;
        // The look is posted, so the focus is read on a later turn than the one that announced the
        // move.
        keyObservers.push_back(ownCenter->addObserver(std::string(typingFocusMoved), [this, alive = alive] {
            RunLoop::main().post([this, alive] {
                if (*alive) reevaluateYielding();
            });
        }));
        // A window that resigns is still key while its notice is delivered: leave it out now,
        // and look once more when the change has settled.
        for (const auto* name : {&WindowNotification::didBecomeKey, &WindowNotification::didResignKey}) {
            const bool resigning = name == &WindowNotification::didResignKey;
            keyObservers.push_back(ownCenter->addNotificationObserver(
                *name, [this, alive = alive, resigning](const Notification& notice) {
                    std::optional<WindowNumber> leaveOut;
                    if (resigning && notice.object)
                        if (auto number = parseWindowNumber(*notice.object)) leaveOut = *number;
                    reevaluateYielding(false, leaveOut);
                    RunLoop::main().post([this, alive] {
                        if (*alive) reevaluateYielding();
                    });
                }));
        }
    }
    // Tested apart from `observing`, so a monitor that could not be made is tried again at the
    // next `arm`. It hands every event on unchanged; a click or key merely prompts another look at
    // the focus.
    if (!focusMonitor && desktop.monitors)
        focusMonitor = desktop.monitors->addLocalMonitor(
            eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::keyDown),
            [this, alive = alive](const InputEvent& event) {
                RunLoop::main().post([this, alive] {
                    if (*alive) reevaluateYielding();
                });
                return std::optional<InputEvent>(event);
            });
}

// `yielding` is updated even while disarmed; only the logging needs `armed`. A line is written
// when an owner appears or goes, and `force` repeats it for an owner that was there already.
void HoverTypingTap::reevaluateYielding(bool force, std::optional<WindowNumber> leaveOut) {
    auto owner = focusOwner ? focusOwner(leaveOut) : std::nullopt;
    bool was, isArmed;
    {
        std::lock_guard guard(lock);
        was = yielding;
        yielding = owner.has_value();
        isArmed = armed;
    }
    if (!isArmed || !log) return;
    if (owner && (!was || force)) log("panel: typing over the hover panel stays with " + *owner + ", it has the keys");
    else if (!owner && was) log("panel: typing over the hover panel is the panel's again");
}

// Returning the event lets it through; returning none swallows it.
std::optional<InputEvent> HoverTypingTap::handle(const InputEvent& event) {
    switch (event.type) {
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput: {
        bool wanted;
        {
            std::lock_guard guard(lock);
            wanted = armed || !swallowed.empty();
        }
        // The system has switched the tap off; it is wanted again while armed, or while a
        // swallowed key still owes its key-up.
        if (wanted && tap) tap->setEnabled(true);
        return event;
    }
    case EventType::keyDown: {
        // Shift is not in the list, so capitals are taken while shortcuts pass.
        if (event.flags & (EventFlags::control | EventFlags::option | EventFlags::command)) return event;
        std::string text = typedText(event.characters);
        if (text.empty()) return event;
        Point at = event.location;
        if (desktop.events)
            if (auto now = desktop.events->currentPointerLocation()) at = *now;
        {
            std::lock_guard guard(lock);
            // A repeat is taken only if its first press was: a key already held for the front
            // application keeps repeating there when the pointer moves over the panel.
            bool takes = armed && !yielding && zone.contains(at) && (!event.autoRepeat || swallowed.contains(event.keyCode));
            if (!takes) return event;
            // Remembered so that the key-up is swallowed too; otherwise the front application
            // would get a release without its press.
            swallowed.insert(event.keyCode);
        }
        RunLoop::main().post([this, alive = alive, text] {
            if (*alive && onType) onType(text);
        });
        return std::nullopt;
    }
    case EventType::keyUp: {
        bool taken, idle, rearmed;
        {
            std::lock_guard guard(lock);
            taken = swallowed.erase(event.keyCode) > 0;
            idle = !armed && swallowed.empty();
        }
        if (idle && tap) {
            tap->setEnabled(false);
            {
                std::lock_guard guard(lock);
                // `arm` may have run between the check above and the switch-off; without this
                // second look the tap would stay off while armed.
                rearmed = armed;
            }
            if (rearmed) tap->setEnabled(true);
        }
        if (taken) return std::nullopt;
        return event;
    }
    default: return event;
    }
}

} // namespace trelis
