#pragma once

// The ghost overlay's picture side on a simulated desktop on virtual time: one 1440 × 900 display
// at 2×, the overlay's facilities installed from it, every log line kept; and tiny bar pictures
// to cut, mask and edit.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelis::test {

using Snapshot = ConcealGhostOverlay::BarSnapshot;
using Pixel = std::array<std::uint8_t, 4>;  // blue, green, red, alpha

inline Bitmap solid(int width, int height, Pixel pixel) {
    Bitmap picture = Bitmap::clear(width, height);
    for (std::size_t i = 0; i < picture.bytes.size(); i += 4) std::copy(pixel.begin(), pixel.end(), &picture.bytes[i]);
    return picture;
}

inline void paint(Bitmap& picture, int x, int y, Pixel pixel) {
    std::copy(pixel.begin(), pixel.end(), &picture.bytes[(static_cast<std::size_t>(y) * picture.width + x) * 4]);
}

// Columns x0 … x1 − 1 of every row.
inline void paintColumns(Bitmap& picture, int x0, int x1, Pixel pixel) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = x0; x < x1; ++x) paint(picture, x, y, pixel);
}

inline Snapshot snapshotOf(Bitmap picture, Rect frame) {
    return {std::make_shared<const Bitmap>(std::move(picture)), frame, WallClock::time_point{}};
}

class PictureDesktop : public ::testing::Test {
protected:
    PictureDesktop() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1440, 900), 24, 2});
        installServices();
    }
    ~PictureDesktop() override { ConcealGhostOverlay::install({}); }

    void installServices() {
        ConcealGhostOverlay::Services services;
        services.desktop = desktop.services();
        services.ownPID = desktop.ownPID();
        services.log = [this](std::string_view line) { logLines.emplace_back(line); };
        ConcealGhostOverlay::install(std::move(services));
    }
    int countLogged(const std::string& prefix) const {
        return static_cast<int>(std::count_if(logLines.begin(), logLines.end(),
                                              [&](const std::string& line) { return line.starts_with(prefix); }));
    }

    TempHome home;
    VirtualTime time;
    SimDesktop desktop;
    std::vector<std::string> logLines;
};

} // namespace trelis::test
