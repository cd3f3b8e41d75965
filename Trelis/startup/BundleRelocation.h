#pragma once

// Moves a bundle that still carries an earlier product name ("Quarn.app", "Trelis.app",
// "Orvak.app") to "Ambrel.app" in the same folder and starts the moved copy, which takes over
// while this one quits; the moved copy's first launch registers the login item again when the
// user has launch at login on. The delegate calls `relocateIfNeeded` from its initialiser and
// `reregisterLoginItemIfNeeded` after the single-instance guard.
//
// The moved copy is started as a real process with an argument list (no shell) and waits for this
// one to end. When it cannot be started, this copy does not quit: it logs why and runs on from the
// new place, and the login item is registered again by this very launch.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace trelis::BundleRelocation {

inline constexpr const char* newBundleName = "Ambrel.app";
inline constexpr const char* reregisterKey = "trelis.relocatedReregisterLoginItem";

const std::set<std::string>& oldBundleNames();

// What relocation reads and acts through; `standard()` is the real bundle, launcher and
// application, tests replace single members.
struct Environment {
    std::function<std::optional<std::filesystem::path>()> bundlePath;
    // Starts the bundle at a path as a new instance that waits for this process to end.
    std::function<std::expected<std::int32_t, std::string>(const std::filesystem::path&)> openNewInstance;
    std::function<void()> terminate;

    static Environment standard();
};

// True when the bundle was moved and the moved copy is being opened; this process then quits.
bool relocateIfNeeded();
bool relocateIfNeeded(const Environment& environment);

void reregisterLoginItemIfNeeded();

} // namespace trelis::BundleRelocation
