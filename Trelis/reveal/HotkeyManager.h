#pragma once

// The application's link to the system's global hot keys: seven fixed slots and any number of item
// shortcuts (numbers from 100 up), each registered under the application's own signature. It turns
// the system's hot-key events into calls of `onTrigger` and `onItemTrigger`, always on a later turn
// of the main run loop; what a slot does is the hub's business. Main thread only; the hub owns the
// one manager from its start step on.

#include "TrelisEngine/EngineLog.h"
#include "core/model/HotkeySpec.h"
#include "platform/GlobalHotKeys.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace trelis {

class HotkeyManager final {
public:
    enum class Slot : std::uint32_t {
        toggle = 1,
        settings = 2,
        notificationCenter = 3,
        alwaysHidden = 4,
        search = 5,
        alwaysHiddenOnly = 6,
        controlCenter = 7,
    };
    // "Trls": the application's signature on every registration.
    static constexpr std::uint32_t signature = 0x54726C73;

    // `hotKeys` outlives the manager (the hub's environment).
    HotkeyManager(GlobalHotKeys* hotKeys, std::function<void(Slot)> onTrigger, LogSink log);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // True when nothing is in conflict: registered, or nothing to register (no spec, a cleared
    // one). False when the system refused the combination.
    bool registerSlot(Slot slot, const std::optional<HotkeySpec>& spec);
    bool registerItem(const HotkeySpec& spec, std::uint32_t itemSlot);
    void unregisterItem(std::uint32_t itemSlot);

    std::map<Slot, GlobalHotKeys::Registration> hotKeyRefs;
    std::map<std::uint32_t, GlobalHotKeys::Registration> itemRefs;
    std::function<void(std::uint32_t)> onItemTrigger;

private:
    void installHandlerOnce();
    void handle(HotKeyID id, HotKeyEdge edge);

    GlobalHotKeys* hotKeys;
    bool handlerRef = false;
    std::function<void(Slot)> onTrigger;
    LogSink log;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

std::string_view toRaw(HotkeyManager::Slot slot);
std::optional<HotkeyManager::Slot> hotkeySlotFromRaw(std::uint32_t raw);

} // namespace trelis
