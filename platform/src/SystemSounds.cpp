/*
 * Forwards sound requests to the installed Backend; with none installed, play returns false and
 * beep does nothing.
 */
#include "platform/SystemSounds.h"

#include "platform/SystemService.h"

namespace trelis::SystemSounds {

bool play(const std::string& name) {
    auto* backend = SystemService<Backend>::backend();
    return backend && backend->play(name);
}

void beep() {
    if (auto* backend = SystemService<Backend>::backend()) backend->beep();
}

} // namespace trelis::SystemSounds
