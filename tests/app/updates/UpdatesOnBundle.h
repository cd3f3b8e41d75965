#pragma once

// The running bundle of the update tests on the started program: version 2.1, build 21, with an
// update feed and key (updates on), in the home's Applications folder.

#include "Trelis/updates/UpdateController.h"
#include "support/TestBundle.h"

#include <filesystem>

namespace trelis::test {

inline std::filesystem::path makeUpdatesOnBundle(const std::filesystem::path& home) {
    const auto folder = home / "Applications" / "Ambrel.app";
    TestBundle::make(folder, {{"CFBundleIdentifier", "app.vesk9.Trelis"},
                              {"CFBundleShortVersionString", "2.1"},
                              {"CFBundleVersion", "21"},
                              {UpdateController::feedURLKey, "https://updates.example/appcast.xml"},
                              {UpdateController::publicKeyKey, "p8Zc3kq0mN1x="}});
    return folder;
}

} // namespace trelis::test
