#pragma once

// The bundle this program runs from: its folder ("…/Ambrel.app", the executable being
// "Contents/MacOS/<name>"), the entries of its information file "Contents/Info.plist" and its
// resources under "Contents/Resources". A program started outside a bundle has none of these.
// The location is read afresh on every call, so a bundle moved while running is found at its
// new place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trelis::MainBundle {

std::optional<std::filesystem::path> path();
std::optional<std::string> bundleIdentifier();

// A string entry of the information file; none when missing, unreadable or not a string.
std::optional<std::string> infoString(std::string_view key);
std::optional<std::string> infoString(const std::filesystem::path& bundle, std::string_view key);

// "Contents/MacOS/" + the "CFBundleExecutable" entry of a bundle, when that file exists.
std::optional<std::filesystem::path> executable(const std::filesystem::path& bundle);

// The bundle folder around a program "…/X.app/Contents/MacOS/<name>"; none for a program that
// lies in no bundle.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

// "Contents/Resources/<name>.<type>" of the main bundle, when that file exists.
std::optional<std::filesystem::path> resource(std::string_view name, std::string_view type);

// Where a process that runs as another bundle's program finds its main bundle: the simulated
// desktop's processes install one (SystemService.h). Without one, the bundle is the folder
// around the running executable.
class Locator {
public:
    virtual ~Locator() = default;
    // The main bundle's folder; none: the process has no bundle.
    virtual std::optional<std::filesystem::path> mainBundlePath() = 0;
};

} // namespace trelis::MainBundle
