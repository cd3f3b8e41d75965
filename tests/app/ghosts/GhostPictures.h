/*
 * Builds bitmaps in memory and installs a reduced set of overlay services for one test. Pictures
 * are filled, touched up pixel by pixel, then frozen into shared snapshots. The scope object owns
 * the screen list and log lines that the installed services point back to, so it must outlive
 * their use.
 */
#pragma once

// Small pictures and a fixed screen list for the ghost overlay's tests.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "platform/Bitmap.h"
#include "platform/Displays.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelis::test {

inline Bitmap solid(int width, int height, std::array<std::uint8_t, 4> bgra) {
    Bitmap bitmap = Bitmap::clear(width, height);
    for (std::size_t i = 0; i < bitmap.bytes.size(); i += 4)
        for (std::size_t c = 0; c < 4; ++c) bitmap.bytes[i + c] = bgra[c];
    return bitmap;
}

// The pixel must lie inside the bitmap, as nothing is clamped: x 3, y 1 writes the four bytes from
// bytesPerRow + 12.
inline void paint(Bitmap& bitmap, int x, int y, std::array<std::uint8_t, 4> bgra) {
    auto* p = &bitmap.bytes[static_cast<std::size_t>(y) * bitmap.bytesPerRow() + static_cast<std::size_t>(x) * 4];
    for (std::size_t c = 0; c < 4; ++c) p[c] = bgra[c];
}

// The result is const, so paint before handing the bitmap over.
inline BarPicture shared(Bitmap bitmap) { return std::make_shared<const Bitmap>(std::move(bitmap)); }

inline ConcealGhostOverlay::BarSnapshot snapshot(Bitmap bitmap, Rect frame) {
    return {shared(std::move(bitmap)), frame, {}};
}

// Displays side by side along the top (global bounds), each with a 24 pt bar.
class FixedDisplays final : public Displays {
public:
    explicit FixedDisplays(std::vector<Display> list) : list(std::move(list)) {}
    std::vector<Display> activeDisplays() const override { return list; }
    // The first display in the list counts as the main one; an empty list gives 0.
    std::uint32_t mainDisplayID() const override { return list.empty() ? 0 : list.front().displayID; }
    std::optional<Rect> bounds(std::uint32_t displayID) const override {
        for (const auto& display : list)
            if (display.displayID == displayID) return display.bounds;
        return std::nullopt;
    }
    std::vector<Display> list;
};

// Installs the services for one test and keeps the lines the overlay writes.
struct GhostServicesScope {
    explicit GhostServicesScope(std::vector<Display> displayList = {{1, Rect::make(0, 0, 1512, 982), 2, 24, {}}})
        : displays(std::move(displayList)) {
        GhostServices services;
        services.displays = &displays;
        services.ownPID = 4242;
        // The callback captures this, so the scope must stay where it was constructed.
        services.log = [this](std::string_view line) { lines.emplace_back(line); };
        ConcealGhostOverlay::install(std::move(services));
    }
    // Runs before the members are destroyed, so the services are replaced while displays and lines
    // still exist.
    ~GhostServicesScope() { ConcealGhostOverlay::install({}); }
    FixedDisplays displays;
    std::vector<std::string> lines;
};

} // namespace trelis::test
