/*
 * Keeps the registered key combinations in a table behind one mutex and routes simulated key edges
 * to the installed handler. Presses, releases and raw key events meet in deliver, which finds the
 * combination under the lock, copies the handler and posts the call to the main run loop. A
 * combination has at most one registration, because registering refuses both those marked as held
 * elsewhere and those already in the table.
 */
#include "sim/SimGlobalHotKeys.h"

#include "platform/EventSystem.h"
#include "platform/RunLoop.h"

namespace trelis {

namespace {

// The classic modifier mask of the platform's event flags (the inverse of what registrations take).
std::uint32_t classicModifiers(std::uint64_t flags) {
    // Other flags are dropped, so they cannot keep a combination from matching. Command with shift
    // gives 0x100 | 0x200 = 0x300, which has to equal the registered mask exactly.
    std::uint32_t modifiers = 0;
    if (flags & EventFlags::command) modifiers |= 0x100;
    if (flags & EventFlags::shift) modifiers |= 0x200;
    if (flags & EventFlags::option) modifiers |= 0x800;
    if (flags & EventFlags::control) modifiers |= 0x1000;
    if (flags & EventFlags::function) modifiers |= 0x20000;
    return modifiers;
}

} // namespace

void SimGlobalHotKeys::installHandler(Handler installed) {
    std::lock_guard guard(lock);
    handler = std::move(installed);
}

std::expected<GlobalHotKeys::Registration, std::int32_t> SimGlobalHotKeys::registerHotKey(std::uint32_t keyCode,
                                                                                         std::uint32_t modifiers,
                                                                                         HotKeyID id) {
    std::lock_guard guard(lock);
    if (heldElsewhere.contains({keyCode, modifiers})) return std::unexpected(heldElsewhereStatus);
    for (const auto& [registration, entry] : entries)
        if (entry.keyCode == keyCode && entry.modifiers == modifiers) return std::unexpected(heldElsewhereStatus);
    // Numbers count up from 1 and are not reused after an unregistration, so an old number cannot
    // remove a newer entry.
    Registration registration = nextRegistration++;
    entries.emplace(registration, Entry{keyCode, modifiers, id});
    return registration;
}

void SimGlobalHotKeys::unregisterHotKey(Registration registration) {
    std::lock_guard guard(lock);
    entries.erase(registration);
}

void SimGlobalHotKeys::holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard guard(lock);
    // A registration already in the table stays and still fires; only later attempts to register
    // are refused.
    heldElsewhere.insert({keyCode, modifiers});
}

bool SimGlobalHotKeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    return deliver(keyCode, modifiers, HotKeyEdge::pressed);
}

bool SimGlobalHotKeys::release(std::uint32_t keyCode, std::uint32_t modifiers) {
    return deliver(keyCode, modifiers, HotKeyEdge::released);
}

bool SimGlobalHotKeys::keyEvent(std::uint32_t keyCode, std::uint64_t eventFlags, bool down) {
    return deliver(keyCode, classicModifiers(eventFlags), down ? HotKeyEdge::pressed : HotKeyEdge::released);
}

bool SimGlobalHotKeys::deliver(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyEdge edge) {
    Handler target;
    HotKeyID id;
    {
        std::lock_guard guard(lock);
        bool found = false;
        for (const auto& [registration, entry] : entries)
            if (entry.keyCode == keyCode && entry.modifiers == modifiers) {
                id = entry.id;
                found = true;
                break;
            }
        if (!found) return false;
        target = handler;
    }
    // Posted after the lock is released, so the handler can register or unregister without
    // deadlock. With no handler installed the key still counts as taken.
    if (target) RunLoop::main().post([target, id, edge] { target(id, edge); });
    return true;
}

int SimGlobalHotKeys::registrationCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(entries.size());
}

bool SimGlobalHotKeys::isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const {
    std::lock_guard guard(lock);
    for (const auto& [registration, entry] : entries)
        if (entry.keyCode == keyCode && entry.modifiers == modifiers) return true;
    return false;
}

} // namespace trelis
