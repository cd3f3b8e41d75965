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
    bool operator==(const WindowInfo&) const = default;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() const = 0;
};

} // namespace trelis
