/*
 * Registers system-wide hot keys for fixed slots and for numbered items, and routes their events
 * back by number. Both kinds share one handler and one signature, so the number alone tells them
 * apart: 1 to 7 are slots, 100 and up are items. Registering first drops the old key of that slot
 * or item. Triggers are posted to the main loop and skipped once the manager is gone.
 */
#include "Trelis/reveal/HotkeyManager.h"

#include "platform/RunLoop.h"

#include <string>

namespace trelis {

std::string_view toRaw(HotkeyManager::Slot slot) {
    switch (slot) {
    case HotkeyManager::Slot::toggle: return "toggle";
    case HotkeyManager::Slot::settings: return "settings";
    case HotkeyManager::Slot::notificationCenter: return "notificationCenter";
    case HotkeyManager::Slot::alwaysHidden: return "alwaysHidden";
    case HotkeyManager::Slot::search: return "search";
    case HotkeyManager::Slot::alwaysHiddenOnly: return "alwaysHiddenOnly";
    case HotkeyManager::Slot::controlCenter: return "controlCenter";
    }
    return "toggle";
}

// Gives none outside 1 to 7, which lets handle fall through to the items: 3 becomes a slot, 100
// does not.
std::optional<HotkeyManager::Slot> hotkeySlotFromRaw(std::uint32_t raw) {
    if (raw < 1 || raw > 7) return std::nullopt;
    return static_cast<HotkeyManager::Slot>(raw);
}

HotkeyManager::HotkeyManager(GlobalHotKeys* keys, std::function<void(Slot)> trigger, LogSink sink)
    : hotKeys(keys), onTrigger(std::move(trigger)), log(std::move(sink)) {}

HotkeyManager::~HotkeyManager() {
    // Registrations live until the process ends; only the handler's calls stop with the manager.
    *alive = false;
}

void HotkeyManager::installHandlerOnce() {
    // With no hot key service the flag stays unset, and the register calls then return false.
    if (handlerRef || !hotKeys) return;
    handlerRef = true;
    hotKeys->installHandler([this, alive = alive](HotKeyID id, HotKeyEdge edge) {
        if (*alive) handle(id, edge);
    });
}

bool HotkeyManager::registerSlot(Slot slot, const std::optional<HotkeySpec>& spec) {
    // The old key goes before the new one is tried, so after a refusal the slot holds no key at
    // all; the previous one is not restored.
    if (auto held = hotKeyRefs.find(slot); held != hotKeyRefs.end()) {
        if (hotKeys) hotKeys->unregisterHotKey(held->second);
        hotKeyRefs.erase(held);
    }
    // Nothing to register counts as success, which makes an empty or cleared spec the way to free
    // a slot.
    if (!spec || spec->isCleared()) return true;
    installHandlerOnce();
    if (!hotKeys) return false;
    auto registered = hotKeys->registerHotKey(spec->keyCode, spec->modifiers, {signature, static_cast<std::uint32_t>(slot)});
    if (registered) {
        hotKeyRefs[slot] = *registered;
        return true;
    }
    log("hotkey: " + spec->display + " (" + std::string(toRaw(slot)) + ") not registered (status " +
        std::to_string(registered.error()) + ") — held by another app?");
    return false;
}

// The item number must be 100 or more: 5 would be taken for a slot in handle, and 8 to 99 are
// dropped there.
bool HotkeyManager::registerItem(const HotkeySpec& spec, std::uint32_t itemSlot) {
    unregisterItem(itemSlot);
    installHandlerOnce();
    if (!hotKeys) return false;
    auto registered = hotKeys->registerHotKey(spec.keyCode, spec.modifiers, {signature, itemSlot});
    if (registered) {
        itemRefs[itemSlot] = *registered;
        return true;
    }
    log("hotkey: " + spec.display + " (item slot " + std::to_string(itemSlot) + ") not registered (status " +
        std::to_string(registered.error()) + ") — held by another app?");
    return false;
}

void HotkeyManager::unregisterItem(std::uint32_t itemSlot) {
    auto held = itemRefs.find(itemSlot);
    if (held == itemRefs.end()) return;
    if (hotKeys) hotKeys->unregisterHotKey(held->second);
    itemRefs.erase(held);
}

void HotkeyManager::handle(HotKeyID id, HotKeyEdge edge) {
    // Both callbacks run on a later turn, never inside the system's event dispatch.
    if (auto slot = hotkeySlotFromRaw(id.number)) {
        // Acting on one edge only makes a press and its release fire once; controlCenter waits
        // until the keys are let go.
        bool acts = *slot == Slot::controlCenter ? edge == HotKeyEdge::released : edge == HotKeyEdge::pressed;
        if (!acts) return;
        RunLoop::main().post([this, alive = alive, slot = *slot] {
            if (*alive && onTrigger) onTrigger(slot);
        });
        return;
    }
    if (id.number >= 100 && edge == HotKeyEdge::pressed)
        RunLoop::main().post([this, alive = alive, number = id.number] {
            if (*alive && onItemTrigger) onItemTrigger(number);
        });
}

} // namespace trelis
