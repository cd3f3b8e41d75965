#pragma once

// Whether the chevron, the application's own status item, is hosted well after a walk of the bar,
// whether to wait, or whether to re-host it (remove and add its status item again), with a limit
// on how often it re-hosts.

#include "base/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis::ChevronHosting {

// Seconds; re-hosts older than this no longer count (the caller prunes its list with it).
inline constexpr double rehostWindow = 600;

struct Verdict {
    enum class Kind { wait, hosted, rehost };
    Kind kind = Kind::hosted;
    std::string reason;  // for `wait` only
    bool operator==(const Verdict&) const = default;

    static Verdict wait(std::string reason) { return {Kind::wait, std::move(reason)}; }
    static Verdict hosted() { return {Kind::hosted, {}}; }
    static Verdict rehost() { return {Kind::rehost, {}}; }
};

// Frames in window-layer coordinates (bottom-left origin, y upwards). `recentRehosts` counts the
// re-hosts within `rehostWindow`.
Verdict verdict(std::optional<Rect> windowFrame, const std::vector<Rect>& screens, int walkItems,
                bool walkSawChevron, int recentRehosts);

// Bottom-left coordinates: the frame's centre lies on a display and the frame reaches into the top
// 50 pt of it.
bool isInMenuBar(const Rect& frame, const std::vector<Rect>& screens);

} // namespace trelis::ChevronHosting
