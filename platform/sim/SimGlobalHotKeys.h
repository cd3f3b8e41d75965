#pragma once

// The simulated desktop's global hot keys. A key-down or key-up whose key code and modifiers match
// a registration goes to the application's handler on the main run loop (a later turn) and not to
// the front application. Tests make a combination "held by another application" to see the
// refusal, or press and release a registered combination directly.

#include "platform/GlobalHotKeys.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace trelis {

class SimGlobalHotKeys final : public GlobalHotKeys {
public:
    void installHandler(Handler handler) override;
    std::expected<Registration, std::int32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                             HotKeyID id) override;
    void unregisterHotKey(Registration registration) override;

    // Another application holds the combination from now on.
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers);
    // The user presses or lets go of a combination; true when a registration took it.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers);
    bool release(std::uint32_t keyCode, std::uint32_t modifiers);
    // A key event with the platform's modifier flags; true when a registration took it.
    bool keyEvent(std::uint32_t keyCode, std::uint64_t eventFlags, bool down);

    int registrationCount() const;
    bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const;

private:
    struct Entry {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyID id;
    };
    bool deliver(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyEdge edge);

    mutable std::mutex lock;
    Handler handler;
    std::map<Registration, Entry> entries;
    std::set<std::pair<std::uint32_t, std::uint32_t>> heldElsewhere;
    Registration nextRegistration = 1;
};

} // namespace trelis
