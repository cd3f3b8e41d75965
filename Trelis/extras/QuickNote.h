#pragma once

// Quick Note: the extra posts the system's Quick Note shortcut as the user's own key press, read
// from the symbolic hot keys (entry "190" of "com.apple.symbolichotkeys"); when it cannot, it opens
// Notes instead. No state; main thread.

#include "TrelisEngine/EngineLog.h"
#include "platform/DesktopServices.h"
#include "platform/UserDefaults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace trelis::QuickNote {

struct Shortcut {
    std::uint16_t keyCode = 12;
    std::uint64_t flags = 0x800000;
    bool operator==(const Shortcut&) const = default;
};

// The shortcut of entry "190" (the Function-Q default without one), or why it cannot be posted.
std::variant<Shortcut, std::string> shortcut(const std::optional<DefaultsValue::Dictionary>& hotKeys);
void trigger(const DesktopServices& desktop, const LogSink& log);

} // namespace trelis::QuickNote
