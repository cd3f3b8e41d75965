/*
 * Holds an optional bundle path behind a mutex, so that one thread can change it with `setPath`
 * while another reads it.
 */
#include "sim/SimMainBundle.h"

namespace trelis {

SimMainBundle::SimMainBundle(std::optional<std::filesystem::path> bundle) : bundle(std::move(bundle)) {}

std::optional<std::filesystem::path> SimMainBundle::mainBundlePath() {
    std::lock_guard guard(lock);
    return bundle;
}

void SimMainBundle::setPath(std::optional<std::filesystem::path> newBundle) {
    std::lock_guard guard(lock);
    bundle = std::move(newBundle);
}

} // namespace trelis
