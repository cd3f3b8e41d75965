#pragma once

// The window server's list of on-screen windows, front to back. Every field of an entry may be
// missing on the real system, so each is optional; the whole list may be unreadable.

#include "base/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct WindowInfo {
    std::optional<std::uint32_t> number;
    std::optional<std::int32_t> layer;
    std::optional<std::int32_t> ownerPID;
    std::optional<std::string> ownerName;
    std::optional<std::string> name;
    std::optional<double> alpha;
    std::optional<Rect> bounds;  // global
    std::optional<bool> isOnScreen = std::nullopt;  // only filled by `windowInfo`
    bool operator==(const WindowInfo&) const = default;
};

// Window levels the program compares against.
namespace WindowLevel {
inline constexpr std::int32_t normal = 0;
inline constexpr std::int32_t floating = 3;
inline constexpr std::int32_t modalPanel = 8;
inline constexpr std::int32_t mainMenu = 24;  // the bar window
inline constexpr std::int32_t status = 25;    // status items, the agent's hidden bar; own covers
inline constexpr std::int32_t panel = 26;
inline constexpr std::int32_t popUpMenu = 101;
inline constexpr std::int32_t cursor = 2147483630;  // the level of the cursor key
} // namespace WindowLevel

class WindowList {
public:
    virtual ~WindowList() = default;
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() const = 0;
    // One window's entry, on screen or not (the list option that names a single window), with its
    // on-screen flag; none when the list cannot be read or has no such window. Cheap enough to poll
    // at 125 Hz.
    virtual std::optional<WindowInfo> windowInfo(std::uint32_t number) const {
        (void)number;
        return std::nullopt;
    }
};

} // namespace trelis
