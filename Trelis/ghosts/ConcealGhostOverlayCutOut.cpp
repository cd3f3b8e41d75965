// Cut-outs: a strip of the bar against a picture of the same stretch without its icons, in
// whole-number arithmetic on the bar bitmap; and the text that names what changed behind the bar.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/GhostGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace trelis {

using ghostgeometry::intersection;
using ghostgeometry::intersects;
using ghostgeometry::rounded;
using ghostgeometry::whole;

namespace {

constexpr const char* skipped = "ghost: cut-out skipped — ";

// Empty when there is no display service, so callers must not assume a first screen.
std::vector<Screen> screenList() {
    const auto& services = ConcealGhostOverlay::services();
    return services.displays ? services.displays->screens() : std::vector<Screen>{};
}

} // namespace

// Copies the picture into a clear bitmap of exactly the given size, aligned at the top left: what
// sticks out is cropped and what is lacking stays clear. A size of zero or less gives nullopt,
// whereas a picture with too few bytes gives a wholly clear bitmap.
std::optional<Bitmap> ConcealGhostOverlay::barBitmap(const Bitmap& picture, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    Bitmap bitmap = Bitmap::clear(width, height);
    if (picture.isEmpty() || picture.bytes.size() < picture.bytesPerRow() * static_cast<std::size_t>(picture.height))
        return bitmap;
    const int rows = std::min(height, picture.height);
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(width, picture.width)) * Bitmap::bytesPerPixel;
    // Copied row by row because the two bitmaps can have different row lengths.
    for (int row = 0; row < rows; ++row)
        std::memcpy(&bitmap.bytes[static_cast<std::size_t>(row) * bitmap.bytesPerRow()],
                    &picture.bytes[static_cast<std::size_t>(row) * picture.bytesPerRow()], rowBytes);
    return bitmap;
}

// Gives the left edge the strip would have if its right edge met that of the primary strip. A
// strip at 3114..3356 beside a primary one at 1194..1436 gives 3114 - 1920 = 1194.
double ConcealGhostOverlay::primaryAlignedX(const BarSnapshot& strip, const std::vector<BarSnapshot>& strips) {
    if (strips.empty()) return 0;
    auto screens = screenList();
    const Rect reference = screens.empty() ? Rect{} : screens.front().frame;
    const BarSnapshot* primary = nullptr;
    for (const auto& candidate : strips)
        if (reference.contains({candidate.windowFrame.midX(), reference.midY()})) {
            primary = &candidate;
            break;
        }
    // If no strip has its centre on the first screen, the one whose left edge lies nearest to x =
    // 0 stands in. On a tie the earlier one stays. As strips is not empty, primary is set after
    // this.
    if (!primary) {
        for (const auto& candidate : strips)
            if (!primary || std::abs(candidate.windowFrame.minX()) < std::abs(primary->windowFrame.minX()))
                primary = &candidate;
    }
    return strip.windowFrame.minX() - (strip.windowFrame.maxX() - primary->windowFrame.maxX());
}

// Clears from the strip what matches the background and returns the strip at full width. Columns
// outside the overlap are not compared and keep their pixels unless a clear span covers them. The
// result is nullopt when the two cannot be compared or differ too much.
std::optional<BarPicture> ConcealGhostOverlay::cutStrip(const BarSnapshot& strip, const BarSnapshot& background,
                                                        const std::vector<ClearSpan>& clear) {
    if (!strip.image || !background.image) return std::nullopt;
    const Rect overlap = intersection(strip.windowFrame, background.windowFrame);
    if (overlap.width() <= 4) {
        log(std::string(skipped) + "strip and background don't overlap");
        return std::nullopt;
    }
    const double s = strip.scale();
    const double sb = background.scale();
    // Written as a negated comparison so that a scale that is not a number is refused too.
    if (!(std::abs(s - sb) < 0.01)) {
        log(std::string(skipped) + "strip and background scales differ");
        return std::nullopt;
    }
    const int W = strip.image->width;
    const int Wb = background.image->width;
    const int H = std::min(strip.image->height, background.image->height);
    auto a = barBitmap(*strip.image, W, H);
    auto b = barBitmap(*background.image, Wb, H);
    if (!a || !b) return std::nullopt;

    // Pixel offsets of the overlap within the strip and within the background. At scale 2, a strip
    // starting at 100 over a background starting at 90 gives K = 0 and M = 20.
    const auto K = rounded(s * (overlap.minX() - strip.windowFrame.minX()));
    const auto M = rounded(s * (overlap.minX() - background.windowFrame.minX()));
    const auto N = rounded(s * overlap.width());
    // Rounding can push the overlap a pixel past an edge, so the length is held to the columns
    // both bitmaps have. The pointers in the pass below rely on this.
    const auto L = std::min({N, static_cast<std::int64_t>(W) - K, static_cast<std::int64_t>(Wb) - M});
    if (L < 1 || K < 0 || M < 0) return std::nullopt;

    // One pass over the overlap: matching pixels go, near matches fade along the ramp, the rest stay
    // and are counted.
    std::int64_t differing = 0;
    for (int row = 0; row < H; ++row) {
        std::uint8_t* p = &a->bytes[static_cast<std::size_t>(row) * a->bytesPerRow() + static_cast<std::size_t>(K) * 4];
        const std::uint8_t* q =
            &b->bytes[static_cast<std::size_t>(row) * b->bytesPerRow() + static_cast<std::size_t>(M) * 4];
        for (std::int64_t c = 0; c < L; ++c, p += 4, q += 4) {
            const int db = std::abs(int(p[0]) - int(q[0]));
            const int dg = std::abs(int(p[1]) - int(q[1]));
            const int dr = std::abs(int(p[2]) - int(q[2]));
            // The largest difference in any one colour channel decides, so a change in a single
            // channel is enough to keep a pixel.
            const int u = std::max(db, std::max(dg, dr));
            if (u <= 6) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else if (u <= 25) {
                // Alpha rises from 0 at a difference of 6 towards 255 at 26: 7 gives 12, 15 gives
                // 114 and 25 gives 242. The colours are scaled by the same value, which leaves
                // them premultiplied.
                const int v = (255 * u - 1530) / 20;
                p[0] = static_cast<std::uint8_t>(p[0] * v / 255);
                p[1] = static_cast<std::uint8_t>(p[1] * v / 255);
                p[2] = static_cast<std::uint8_t>(p[2] * v / 255);
                p[3] = static_cast<std::uint8_t>(v);
            } else {
                ++differing;
            }
        }
    }

    // Spans are in screen points and are clamped to the strip; an empty or outside span is
    // skipped. At scale 2 on a strip starting at 100, 110..120 clears pixels 20 to 39. Clearing
    // comes after the count, so it does not lower the share of differing pixels.
    for (const auto& span : clear) {
        const auto first = std::max<std::int64_t>(rounded(s * (span.lower - strip.windowFrame.minX())), 0);
        const auto end = std::min<std::int64_t>(rounded(s * (span.upper - strip.windowFrame.minX())), W);
        if (first >= end) continue;
        for (int row = 0; row < H; ++row)
            std::memset(&a->bytes[static_cast<std::size_t>(row) * a->bytesPerRow() + static_cast<std::size_t>(first) * 4],
                        0, static_cast<std::size_t>(end - first) * 4);
    }

    const std::int64_t compared = L * H;
    // From 60% differing pixels on, the background is taken not to fit: of 1000 compared, 600 fail
    // and 599 pass. Faded pixels are not counted. Both L and H are at least 1 here, so the
    // division below has a non-zero divisor.
    if (differing * 10 >= compared * 6) {
        log(std::string(skipped) + std::to_string(differing * 100 / compared) +
            "% of the strip differs from the background");
        return std::nullopt;
    }
    return std::make_shared<const Bitmap>(std::move(*a));
}

// All or nothing: one strip without a usable background or cut makes the whole call nullopt.
// Otherwise the result has one entry per strip in the same order, cropped to keep when that is
// given.
std::optional<std::vector<ConcealGhostOverlay::BarSnapshot>> ConcealGhostOverlay::cutOut(
    const std::vector<BarSnapshot>& strips, const std::vector<BarSnapshot>& backgrounds,
    const std::vector<ClearSpan>& clear, std::optional<ClearSpan> keep) {
    if (strips.empty()) return std::nullopt;
    std::vector<BarSnapshot> result;
    result.reserve(strips.size());
    for (const auto& strip : strips) {
        // The first background at the same height, within a point, that overlaps the strip is
        // used; later candidates are not tried if its cut fails.
        const BarSnapshot* background = nullptr;
        for (const auto& candidate : backgrounds)
            if (std::abs(candidate.windowFrame.minY() - strip.windowFrame.minY()) < 1 &&
                intersects(candidate.windowFrame, strip.windowFrame)) {
                background = &candidate;
                break;
            }
        if (!background) {
            log(std::string(skipped) + "no background under the strip @x=" + whole(strip.windowFrame.minX()));
            return std::nullopt;
        }
        auto cut = cutStrip(strip, *background, clear);
        if (!cut) return std::nullopt;
        if (!keep) {
            result.push_back({*cut, strip.windowFrame, strip.takenAt});
            continue;
        }

        const Rect& frame = strip.windowFrame;
        // keep is given in the primary strip's position, and shift carries it to this strip's
        // display. For a strip at 3114 that aligns to 1194, shift is 1920.
        const double shift = frame.minX() - primaryAlignedX(strip, strips);
        const double s = (*cut)->width / frame.width();
        // At scale 2 on that strip, a keep of 1200..1300 maps to pixels 12..212.
        double e = s * (shift + keep->lower - frame.minX());
        if (!(e >= 0)) e = 0;
        double d = std::min(s * (shift + keep->upper - frame.minX()), static_cast<double>((*cut)->width));
        const std::string keepLine = std::string(skipped) + "keep " + whole(keep->lower) + ".." + whole(keep->upper) +
                                     " maps to " + whole(e) + ".." + whole(d) + " px on the strip @x=" +
                                     whole(frame.minX());
        // The part must be wider than 4 points. This also turns away a reversed span and one that
        // lies off the strip.
        if (!(d - e > 4 * s)) {
            log(keepLine);
            return std::nullopt;
        }
        const auto x = rounded(e);
        const auto width = rounded(d - e);
        Bitmap part = (*cut)->cropped(static_cast<int>(x), 0, static_cast<int>(width), (*cut)->height);
        if (part.isEmpty()) {
            log(keepLine);
            return std::nullopt;
        }
        // The frame is worked out from the rounded pixels, not from keep, so that picture and
        // frame agree: pixel 12 with a width of 200 at scale 2 gives 3120 and 100 points.
        result.push_back({std::make_shared<const Bitmap>(std::move(part)),
                          Rect::make(static_cast<double>(x) / s + frame.minX(), frame.minY(),
                                     static_cast<double>(width) / s, frame.height()),
                          strip.takenAt});
    }
    return result;
}

// Compares two signatures, each made of groups of five values led by a window number, followed by
// two closing values. A change in the closing two is reported by itself; otherwise the owners of
// the changed windows are named. Equal signatures give an empty text.
std::string ConcealGhostOverlay::backdropChangeText(const std::vector<std::int64_t>& from,
                                                    const std::vector<std::int64_t>& to,
                                                    const std::optional<std::vector<WindowInfo>>& windowList) {
    auto tail = [](const std::vector<std::int64_t>& signature) {
        return std::vector<std::int64_t>(signature.end() - std::min<std::ptrdiff_t>(2, signature.size()),
                                         signature.end());
    };
    if (tail(from) != tail(to)) return "wallpaper or appearance";

    auto groups = [](const std::vector<std::int64_t>& signature) {
        std::set<std::vector<std::int64_t>> set;
        // The closing two values are kept out of the groups. The last group may be shorter than
        // five but is not empty, so front() below holds.
        const std::size_t body = signature.size() >= 2 ? signature.size() - 2 : 0;
        for (std::size_t at = 0; at < body; at += 5)
            set.insert(std::vector<std::int64_t>(signature.begin() + static_cast<std::ptrdiff_t>(at),
                                                 signature.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5, body))));
        return set;
    };
    const auto before = groups(from);
    const auto after = groups(to);
    // A window whose values changed differs in both directions, and the set keeps its number once.
    std::set<std::int64_t> numbers;
    for (const auto& group : before)
        if (!after.contains(group)) numbers.insert(group.front());
    for (const auto& group : after)
        if (!before.contains(group)) numbers.insert(group.front());

    std::vector<std::string> names;
    for (auto number : numbers) {
        // This word stays when there is no window list, when the number is not in it, or when the
        // entry has no owner name.
        std::string name = "closed";
        if (windowList)
            for (const auto& entry : *windowList)
                if (entry.number && static_cast<std::int64_t>(*entry.number) == number) {
                    if (entry.ownerName) name = *entry.ownerName;
                    break;
                }
        // Several windows of one owner give a single name.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string text;
    // At most four names are written, and a fifth turns into the ellipsis.
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() >= 5) text += ", …";
    return text;
}

} // namespace trelis
