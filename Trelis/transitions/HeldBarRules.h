#pragma once

// Small rules the held bars, the anchor and the Live Activities lift share: the run a held cover
// may show, the backdrop key of held pictures, and the texts of their log lines.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "base/ClosedRange.h"
#include "platform/Backdrop.h"
#include "platform/Clock.h"
#include "platform/Task.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis::heldbars {

using Run = ClosedRange<double>;

// The part of the strip span that the pictures cover, its ends on whole points (halves away from
// zero); only a run wider than 8 pt counts.
inline std::optional<Run> coveredRun(const Run& span, const Run& pictures) {
    const Run run{std::round(std::max(span.lowerBound, pictures.lowerBound)),
                  std::round(std::min(span.upperBound, pictures.upperBound))};
    if (!(run.upperBound - run.lowerBound > 8)) return std::nullopt;
    return run;
}

// What must not have changed for held pictures over `run` to serve: the windows over that stretch
// of the bar and the backdrop behind it.
inline std::vector<std::int64_t> backdropKey(const Run& run, const std::optional<std::vector<WindowInfo>>& windowList) {
    auto key = ConcealGhostOverlay::windowsOverBar(
        Rect::make(run.lowerBound, 0, run.upperBound - run.lowerBound, 1), windowList, false);
    const auto backdrop = ConcealGhostOverlay::backdropSignature();
    key.insert(key.end(), backdrop.begin(), backdrop.end());
    return key;
}

inline long long wholeMilliseconds(Duration elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// Texts joined by single blanks.
inline std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : " ") + text;
    return out;
}

// "[1, 3]"; "[]" for none.
inline std::string displayList(const std::set<std::uint32_t>& displays) {
    std::string out = "[";
    for (auto display : displays) out += (out.size() > 1 ? ", " : "") + std::to_string(display);
    return out + "]";
}

// A task that ends itself drops its own handle without cancelling itself.
inline void forget(TaskHandle<void>& handle) {
    handle.detach();
    handle = {};
}

} // namespace trelis::heldbars
