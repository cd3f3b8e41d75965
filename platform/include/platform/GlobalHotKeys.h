#pragma once

// The system's global hot keys: a key combination registered under an identifier (a signature of
// the application's own and a number) reaches the application's one handler on every press and
// release, whichever application is in front. The system refuses a combination that another
// application holds; the refusal carries the system's status code.
//
//   hotKeys.installHandler([](HotKeyID id, HotKeyEdge edge) { ... });   // main thread
//   auto registered = hotKeys.registerHotKey(43, 0x900, {signature, 1});
//   if (!registered) log("status " + std::to_string(registered.error()));

#include <cstdint>
#include <expected>
#include <functional>

namespace trelis {

struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t number = 0;
    bool operator==(const HotKeyID&) const = default;
};

enum class HotKeyEdge { pressed, released };

class GlobalHotKeys {
public:
    using Registration = std::uint64_t;
    using Handler = std::function<void(HotKeyID, HotKeyEdge)>;

    // The system's status when another application holds the combination.
    static constexpr std::int32_t heldElsewhereStatus = -9878;

    virtual ~GlobalHotKeys() = default;
    // Replaces the application's handler; events arrive on the main thread.
    virtual void installHandler(Handler handler) = 0;
    // `modifiers` in the classic mask: command 0x100, shift 0x200, option 0x800, control 0x1000,
    // function key 0x20000.
    virtual std::expected<Registration, std::int32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                                     HotKeyID id) = 0;
    virtual void unregisterHotKey(Registration registration) = 0;
};

} // namespace trelis
