// Cut-outs: a strip of the bar compared with a picture of the same place without its icons keeps
// only the pixels that differ, so its icons can show over the live bar; and the one-line account
// of what changed behind the bar. The comparison is one pass of whole-number arithmetic over the
// two bitmaps' rows; it runs for every cover of a revealed strip.

#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace trelis {

using bararithmetic::intersection;
using bararithmetic::intersects;
using bararithmetic::pixelsPerPoint;
using bararithmetic::rounded;
using bararithmetic::whole;

namespace {

constexpr const char* skipped = "ghost: cut-out skipped — ";

// Scales closer than this are one scale: the same display photographed twice.
constexpr double scaleTolerance = 0.01;
// Channel distances up to `matchDistance` match the background; from `keepDistance` on the pixel
// is kept whole; between them it fades in along a ramp.
constexpr int matchDistance = 6;
constexpr int keepDistance = 26;
// A background that differs in this share of the compared pixels or more is not this strip's.
constexpr std::int64_t refusedNumerator = 3;
constexpr std::int64_t refusedDenominator = 5;

std::vector<Screen> screenList() {
    const auto* displays = ConcealGhostOverlay::services.desktop.displays;
    return displays ? displays->screens() : std::vector<Screen>{};
}

// Compares `length` pixels of row `a` with row `b` and fades the matching ones out of `a`; gives
// the number of pixels kept whole.
std::int64_t cutRow(std::uint8_t* a, const std::uint8_t* b, int length) {
    std::int64_t differing = 0;
    for (int c = 0; c < length; ++c, a += 4, b += 4) {
        const int distance = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
        if (distance <= matchDistance) {
            std::memset(a, 0, 4);
        } else if (distance < keepDistance) {
            // 12 at a distance of 7 up to 242 at 25.
            const int alpha = (255 * distance - 1530) / 20;
            a[0] = static_cast<std::uint8_t>(a[0] * alpha / 255);
            a[1] = static_cast<std::uint8_t>(a[1] * alpha / 255);
            a[2] = static_cast<std::uint8_t>(a[2] * alpha / 255);
            a[3] = static_cast<std::uint8_t>(alpha);
        } else {
            ++differing;
        }
    }
    return differing;
}

// Makes columns first … end − 1 of every row fully transparent.
void clearColumns(Bitmap& bitmap, std::int64_t first, std::int64_t end) {
    first = std::max<std::int64_t>(first, 0);
    end = std::min<std::int64_t>(end, bitmap.width);
    if (first >= end) return;
    const std::size_t count = static_cast<std::size_t>(end - first) * Bitmap::bytesPerPixel;
    for (int row = 0; row < bitmap.height; ++row)
        std::memset(bitmap.bytes.data() + static_cast<std::size_t>(row) * bitmap.bytesPerRow() +
                        static_cast<std::size_t>(first) * Bitmap::bytesPerPixel,
                    0, count);
}

// The last `count` numbers of a signature (all of them when it has fewer).
std::vector<std::int64_t> lastNumbers(const std::vector<std::int64_t>& signature, std::size_t count) {
    const std::size_t keep = std::min(count, signature.size());
    return {signature.end() - static_cast<std::ptrdiff_t>(keep), signature.end()};
}

// The groups of 5 numbers before the last two: one per window over the bar.
std::set<std::vector<std::int64_t>> windowGroups(const std::vector<std::int64_t>& signature) {
    std::set<std::vector<std::int64_t>> groups;
    const std::size_t end = signature.size() >= 2 ? signature.size() - 2 : 0;
    for (std::size_t at = 0; at < end; at += 5)
        groups.insert({signature.begin() + static_cast<std::ptrdiff_t>(at),
                       signature.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5, end))});
    return groups;
}

} // namespace

std::optional<Bitmap> ConcealGhostOverlay::barBitmap(const Bitmap& picture, int width, int height) {
    if (width <= 0 || height <= 0 || !bararithmetic::wellFormed(picture)) return std::nullopt;
    Bitmap bitmap;
    if (width == picture.width && height <= picture.height) {
        // The picture's own top rows: one copy, no clearing first.
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bytes.assign(picture.bytes.begin(),
                            picture.bytes.begin() + static_cast<std::ptrdiff_t>(height * picture.bytesPerRow()));
        return bitmap;
    }
    bitmap = Bitmap::clear(width, height);
    const int rows = std::min(height, picture.height);
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(width, picture.width)) * Bitmap::bytesPerPixel;
    for (int row = 0; row < rows; ++row)
        std::memcpy(bitmap.bytes.data() + static_cast<std::size_t>(row) * bitmap.bytesPerRow(),
                    picture.bytes.data() + static_cast<std::size_t>(row) * picture.bytesPerRow(), rowBytes);
    return bitmap;
}

std::optional<Bitmap> ConcealGhostOverlay::cutStrip(const BarSnapshot& strip, const BarSnapshot& background,
                                                    const std::vector<ClearSpan>& clear) {
    const Rect overlap = intersection(strip.windowFrame, background.windowFrame);
    if (!(overlap.width() > 4)) {
        log(std::string(skipped) + "strip and background don't overlap");
        return std::nullopt;
    }
    if (!strip.image || !background.image) return std::nullopt;
    const double s = pixelsPerPoint(strip.image->width, strip.windowFrame.width());
    const double backgroundScale = pixelsPerPoint(background.image->width, background.windowFrame.width());
    if (!(std::abs(s - backgroundScale) < scaleTolerance)) {
        log(std::string(skipped) + "strip and background scales differ");
        return std::nullopt;
    }

    const int W = strip.image->width;
    const int Wb = background.image->width;
    const int H = std::min(strip.image->height, background.image->height);
    auto A = barBitmap(*strip.image, W, H);
    // The background drawn into its own width and H rows is its own top H rows: read in place.
    const Bitmap& B = *background.image;
    if (!A || Wb <= 0 || !bararithmetic::wellFormed(B)) return std::nullopt;

    const std::int64_t K = rounded(s * (overlap.minX() - strip.windowFrame.minX()));
    const std::int64_t M = rounded(s * (overlap.minX() - background.windowFrame.minX()));
    const std::int64_t N = rounded(s * overlap.width());
    const std::int64_t L = std::min({N, W - K, Wb - M});
    if (L < 1 || K < 0 || M < 0) return std::nullopt;

    std::int64_t differing = 0;
    for (int row = 0; row < H; ++row)
        differing += cutRow(A->bytes.data() + static_cast<std::size_t>(row) * A->bytesPerRow() +
                                static_cast<std::size_t>(K) * Bitmap::bytesPerPixel,
                            B.bytes.data() + static_cast<std::size_t>(row) * B.bytesPerRow() +
                                static_cast<std::size_t>(M) * Bitmap::bytesPerPixel,
                            static_cast<int>(L));

    // Clear spans go after the count: they say where icons are to show through, not what differs.
    for (const auto& span : clear)
        clearColumns(*A, rounded(s * (span.lower - strip.windowFrame.minX())),
                     rounded(s * (span.upper - strip.windowFrame.minX())));

    const std::int64_t compared = L * H;
    if (differing * refusedDenominator >= compared * refusedNumerator) {
        log(std::string(skipped) + std::to_string(differing * 100 / compared) +
            "% of the strip differs from the background");
        return std::nullopt;
    }
    return A;
}

double ConcealGhostOverlay::primaryAlignedX(const BarSnapshot& strip, const std::vector<BarSnapshot>& strips) {
    if (strips.empty()) return 0;
    const auto screens = screenList();
    const Rect primary = screens.empty() ? Rect{} : screens.front().frame;
    auto reference = std::find_if(strips.begin(), strips.end(), [&](const BarSnapshot& candidate) {
        return primary.contains({candidate.windowFrame.midX(), primary.midY()});
    });
    if (reference == strips.end()) {
        reference = strips.begin();
        for (auto candidate = strips.begin(); candidate != strips.end(); ++candidate)
            if (std::abs(candidate->windowFrame.minX()) < std::abs(reference->windowFrame.minX())) reference = candidate;
    }
    return strip.windowFrame.minX() - (strip.windowFrame.maxX() - reference->windowFrame.maxX());
}

std::optional<std::vector<ConcealGhostOverlay::BarSnapshot>> ConcealGhostOverlay::cutOut(
    const std::vector<BarSnapshot>& strips, const std::vector<BarSnapshot>& backgrounds,
    const std::vector<ClearSpan>& clear, std::optional<ClearSpan> keep) {
    if (strips.empty()) return std::nullopt;
    std::vector<BarSnapshot> cuts;
    for (const auto& strip : strips) {
        const Rect& frame = strip.windowFrame;
        auto background = std::find_if(backgrounds.begin(), backgrounds.end(), [&](const BarSnapshot& candidate) {
            return std::abs(candidate.windowFrame.minY() - frame.minY()) < 1 && intersects(candidate.windowFrame, frame);
        });
        if (background == backgrounds.end()) {
            log(std::string(skipped) + "no background under the strip @x=" + whole(frame.minX()));
            return std::nullopt;
        }
        auto cut = cutStrip(strip, *background, clear);
        if (!cut) return std::nullopt;
        if (!keep) {
            cuts.push_back({std::make_shared<const Bitmap>(std::move(*cut)), frame, strip.takenAt});
            continue;
        }

        const double shift = frame.minX() - primaryAlignedX(strip, strips);
        const double s = pixelsPerPoint(cut->width, frame.width());
        double e = s * (shift + keep->lower - frame.minX());
        if (!(e >= 0)) e = 0;
        double d = s * (shift + keep->upper - frame.minX());
        if (d > cut->width) d = cut->width;
        const std::string keepSkipped = std::string(skipped) + "keep " + whole(keep->lower) + ".." + whole(keep->upper) +
                                        " maps to " + whole(e) + ".." + whole(d) + " px on the strip @x=" +
                                        whole(frame.minX());
        if (!(d - e > 4 * s)) {
            log(keepSkipped);
            return std::nullopt;
        }
        const auto x = rounded(e);
        Bitmap kept = cut->cropped(static_cast<int>(x), 0, static_cast<int>(rounded(d - e)), cut->height);
        if (kept.isEmpty()) {
            log(keepSkipped);
            return std::nullopt;
        }
        // The frame follows the pixels the crop really has, so the picture shows at its own scale
        // where rounding reached past the picture's right edge.
        const Rect keptFrame = Rect::make(x / s + frame.minX(), frame.minY(), kept.width / s, frame.height());
        cuts.push_back({std::make_shared<const Bitmap>(std::move(kept)), keptFrame, strip.takenAt});
    }
    return cuts;
}

std::string ConcealGhostOverlay::backdropChangeText(const std::vector<std::int64_t>& from,
                                                    const std::vector<std::int64_t>& to,
                                                    const std::optional<std::vector<WindowInfo>>& windowList) {
    if (lastNumbers(from, 2) != lastNumbers(to, 2)) return "wallpaper or appearance";

    const auto before = windowGroups(from);
    const auto after = windowGroups(to);
    std::set<std::int64_t> changed;  // ascending, without repeats
    for (const auto& group : before)
        if (!after.contains(group)) changed.insert(group.front());
    for (const auto& group : after)
        if (!before.contains(group)) changed.insert(group.front());

    std::vector<std::string> names;
    for (const auto number : changed) {
        std::string name = "closed";
        if (windowList) {
            auto entry = std::find_if(windowList->begin(), windowList->end(), [&](const WindowInfo& candidate) {
                return candidate.number && std::int64_t{*candidate.number} == number;
            });
            if (entry != windowList->end() && entry->ownerName) name = *entry->ownerName;
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }

    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() >= 5) text += ", …";
    return text;
}

} // namespace trelis
