/*
 * Records the name of each sound played, in order, and refuses names marked missing, with one lock
 * over both.
 */
#include "sim/SimSystemSounds.h"

namespace trelis {

bool SimSystemSounds::play(const std::string& name) {
    std::lock_guard guard(lock);
    // A refused sound leaves no entry in the history.
    if (missing.contains(name)) return false;
    history.push_back(name);
    return true;
}

void SimSystemSounds::beep() {
    std::lock_guard guard(lock);
    history.emplace_back("beep");
}

void SimSystemSounds::setMissing(const std::string& name, bool isMissing) {
    std::lock_guard guard(lock);
    if (isMissing) missing.insert(name);
    else missing.erase(name);
}

std::vector<std::string> SimSystemSounds::played() const {
    std::lock_guard guard(lock);
    return history;
}

} // namespace trelis
