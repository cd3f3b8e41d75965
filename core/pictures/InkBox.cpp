/*
 * Finds the box by projecting alpha onto one axis at a time. Rows with ink are grouped into runs
 * and stray runs are dropped; columns are then projected from the kept rows alone and filtered in
 * the same way. A last pass over what survives fixes the top and bottom. Each stage depends on the
 * result of the one before, so their order matters.
 */
#include "core/pictures/InkBox.h"

#include <algorithm>
#include <vector>

namespace trelis::InkBox {

namespace {

constexpr std::uint8_t inkAlpha = 25;      // above 24
constexpr std::uint8_t strongAlpha = 161;  // above 160

// Runs of consecutive set flags.
std::vector<Run> runsOf(const std::vector<std::uint8_t>& flags) {
    std::vector<Run> runs;
    const int n = static_cast<int>(flags.size());
    for (int i = 0; i < n;) {
        if (!flags[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && flags[static_cast<std::size_t>(j + 1)]) ++j;
        runs.push_back({i, j});
        i = j + 1;
    }
    return runs;
}

bool anyIn(const std::vector<std::uint8_t>& flags, const Run& run) {
    return std::any_of(flags.begin() + run.first, flags.begin() + run.last + 1, [](std::uint8_t f) { return f != 0; });
}

} // namespace

std::expected<std::optional<Box>, PictureError> scan(std::span<const std::uint8_t> rgba, int width, int height) {
    // Tested before the buffer, so a picture with a zero or negative side is absent rather than an
    // error, whatever the buffer holds.
    if (width <= 0 || height <= 0) return std::optional<Box>{};
    if (!PictureBuffer::fits(rgba, width, height)) return std::unexpected(PictureError::sizeMismatch);

    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    auto alpha = [&](std::size_t x, std::size_t y) { return rgba[(y * w + x) * 4 + 3]; };

    std::vector<std::uint8_t> rowInk(h, 0), rowStrong(h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t a = alpha(x, y);
            if (a >= inkAlpha) rowInk[y] = 1;
            if (a >= strongAlpha) {
                rowStrong[y] = 1;
                // A strong pixel is ink too, so both flags of this row are settled. The column
                // pass below cannot stop early, because each column has a flag of its own.
                break;
            }
        }
    }

    // Faint lines along the top and bottom edges are the bar's shading, not the item.
    std::vector<Run> rowRuns = runsOf(rowInk);
    // A lone run stays even when it is faint and at an edge, otherwise a faint picture could lose
    // all its ink.
    if (rowRuns.size() > 1) {
        std::erase_if(rowRuns, [&](const Run& r) {
            // With height 22, runs that start in row 0 or 1 or end in row 20 or 21 count as being
            // at the edge.
            const bool atEdge = r.first <= 1 || r.last >= height - 2;
            return atEdge && !anyIn(rowStrong, r);
        });
    }
    std::vector<std::uint8_t> kept(h, 0);
    for (const Run& r : rowRuns)
        std::fill(kept.begin() + r.first, kept.begin() + r.last + 1, std::uint8_t{1});

    std::vector<std::uint8_t> colInk(w, 0), colStrong(w, 0);
    for (std::size_t y = 0; y < h; ++y) {
        // Skipping dropped rows matters: a faint line across the whole width would otherwise join
        // all columns into one run.
        if (!kept[y]) continue;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t a = alpha(x, y);
            if (a >= inkAlpha) colInk[x] = 1;
            if (a >= strongAlpha) colStrong[x] = 1;
        }
    }
    std::vector<Run> colRuns = runsOf(colInk);
    if (colRuns.empty()) return std::optional<Box>{};

    // Neighbouring items cut off at the left or right edge must not widen the box.
    if (colRuns.size() > 1) {
        int longest = 0;
        for (const Run& r : colRuns) longest = std::max(longest, r.length());
        std::erase_if(colRuns, [&](const Run& r) {
            const bool atEdge = r.first == 0 || r.last == width - 1;
            // An edge run stays only if it has a strong pixel and at least two fifths of the
            // longest run's length. With a longest run of 20, 8 columns pass (40 ≥ 40) and 7 do
            // not (35 < 40).
            return atEdge && !(anyIn(colStrong, r) && 5 * r.length() >= 2 * longest);
        });
        // Two faint runs, one at each edge, are both dropped, which leaves nothing to box.
        if (colRuns.empty()) return std::optional<Box>{};
    }

    const int x0 = colRuns.front().first;
    const int x1 = colRuns.back().last;
    // Top and bottom are measured again because a kept row may have had its ink only in columns
    // dropped since.
    int top = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        if (!kept[static_cast<std::size_t>(y)]) continue;
        for (int x = x0; x <= x1; ++x) {
            if (alpha(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) >= inkAlpha) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0) return std::optional<Box>{};

    // The margin is cut at the picture's sides: ink in columns 0 to 9 of 20 gives left 0, right 10
    // and width 11.
    const int left = std::max(x0 - 1, 0);
    const int right = std::min(x1 + 1, width - 1);
    const int upper = std::max(top - 1, 0);
    const int lower = std::min(bottom + 1, height - 1);
    return std::optional<Box>{Box{left, upper, right - left + 1, lower - upper + 1}};
}

} // namespace trelis::InkBox
