// Cut-outs: each revealed icon's picture, cut out of a picture of the revealed strip against a
// picture of the same bar with the icons concealed. A column is refused when the item lies off the
// strip, when nothing is drawn in it, or when the empty bar itself holds an icon there (the
// comparison would then be unreliable) unless the strip shows exactly that too. A sharper
// display's cut rides along as the picture's sharper copy when both cuts read the icon alike.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/ghosts/BarArithmetic.h"
#include "core/pictures/BarReference.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trelis {

namespace {

using bararithmetic::intersects;
using bararithmetic::pixelsPerPoint;
using bararithmetic::rounded;

// The format must take exactly one double. Text longer than the buffer is cut short, not written
// past its end.
std::string formatted(const char* format, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string percentOf(double share, const char* format) { return formatted(format, share * 100); }

// The picture's pixels in the order the item pictures keep them: red, green, blue, alpha.
PixelImage rgbaOf(const Bitmap& picture) {
    PixelImage image;
    // An empty image is the answer for a picture without pixels and for one whose byte count
    // doesn't match its rows, so the swap below runs over whole pixels.
    if (picture.isEmpty() || picture.bytes.size() != picture.bytesPerRow() * static_cast<std::size_t>(picture.height))
        return image;
    image.width = picture.width;
    image.height = picture.height;
    image.rgba = picture.bytes;
    // Bytes 0 and 2 of each pixel change places: 10, 20, 30, 255 becomes 30, 20, 10, 255.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
    return image;
}

std::optional<PixelImage> croppedImage(const PixelImage& image, const Rect& box) {
    const int x = static_cast<int>(box.minX()), y = static_cast<int>(box.minY());
    const int w = static_cast<int>(box.width()), h = static_cast<int>(box.height());
    // The box is in pixels, with fractions cut off. One that reaches over an edge is refused, not
    // clipped: 10 pixels from x 25 in an image 30 wide give nothing.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > image.width || y + h > image.height) return std::nullopt;
    auto part = PixelImage::make(w, h);
    if (!part) return std::nullopt;
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int r = 0; r < h; ++r) {
        // Rows are taken as packed, four bytes to a pixel with no padding. In an image 30 wide,
        // the first row of a box at x 5, y 2 starts at byte (2 * 30 + 5) * 4 = 260.
        const auto* from = &image.rgba[(static_cast<std::size_t>(y + r) * static_cast<std::size_t>(image.width) +
                                        static_cast<std::size_t>(x)) * 4];
        std::copy(from, from + row, &part->rgba[static_cast<std::size_t>(r) * row]);
    }
    return part;
}

// The share of pixels in the middle rows (a tenth of the rows left out at the top and at the
// bottom) where the two pictures differ by more than 25 in a channel; none for other sizes.
std::optional<double> difference(const PixelImage& a, const PixelImage& b) {
    if (!a.isValid() || !b.isValid() || a.width != b.width || a.height != b.height) return std::nullopt;
    // A picture of 24 rows leaves out 2 at either end and compares 20; below 10 rows the division
    // gives 0 and all rows count.
    const int band = a.height / 10;
    const std::size_t from = static_cast<std::size_t>(band) * static_cast<std::size_t>(a.width) * 4;
    const std::size_t to = static_cast<std::size_t>(a.height - band) * static_cast<std::size_t>(a.width) * 4;
    std::size_t differing = 0;
    for (std::size_t i = from; i < to; i += 4)
        for (std::size_t c = 0; c < 4; ++c)
            if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > 25) {
                // Leaving the channel loop here counts a pixel once, however many of its channels
                // differ.
                ++differing;
                break;
            }
    return static_cast<double>(differing) / static_cast<double>((to - from) / 4);
}

// Pixels per point of a picture; 1 for one a point wide or less.
double resolutionOf(const ItemPictures::Picture& picture) {
    return picture.size.width > 1 ? picture.image.width / picture.size.width : picture.image.width;
}

// Compares only how the two cuts were read, not their pixels or sizes, which may well differ
// between displays of different sharpness.
bool readAlike(const ItemPictures::Picture& a, const ItemPictures::Picture& b) {
    return a.isMonochrome == b.isMonochrome && a.isHighlighted == b.isHighlighted;
}

} // namespace

// Keeps three pictures together for cut: base is the cut-out that items are cropped from, raw is
// the strip as captured, and under is the empty bar on the same display, used to test the ground
// beneath an item.
std::optional<TransitionCoordinator::CutCopy> TransitionCoordinator::cutCopy(
    const BarSnapshot& strip, const std::vector<BarSnapshot>& emptyBar) const {
    RunLoop::assertMainThread();
    auto cuts = ConcealGhostOverlay::cutOut({strip}, emptyBar, {}, std::nullopt);
    if (!cuts || cuts->empty()) return std::nullopt;
    CutCopy copy{cuts->front(), strip, std::nullopt};
    // The matching empty bar has its top edge within a point of the strip's and intersects it. The
    // first match is taken. Without one, under stays unset, and cut then has no ink reading and no
    // mask.
    for (const auto& picture : emptyBar)
        if (std::abs(picture.windowFrame.minY() - strip.windowFrame.minY()) < 1 &&
            intersects(picture.windowFrame, strip.windowFrame)) {
            copy.under = picture;
            break;
        }
    return copy;
}

// Ends in one of three ways: a picture, None with a reason for the log, or Contaminated with the
// share of ink found in the empty bar. The frame has to be in the same coordinates as the strip's
// window frame.
TransitionCoordinator::Cut TransitionCoordinator::cut(const ItemID& key, const CutCopy& copy, bool dump,
                                                      const Rect& frame) const {
    RunLoop::assertMainThread();
    const Rect& base = copy.base.windowFrame;
    const std::string span = spanText(frame, "…");
    // An item partly off the strip is refused whole; one whose edge just meets the strip's edge
    // passes.
    if (frame.minX() < base.minX() || frame.maxX() > base.maxX())
        return {Cut::None{"at " + span + ", off the strip " + spanText(base, "…")}};
    if (!copy.base.image) return {Cut::None{"at " + span + ", no column to crop"}};
    const double s = pixelsPerPoint(copy.base.image->width, base.width());

    // The item's column less a point on each side, and less the bottom point's rows.
    const auto x = static_cast<int>(rounded(s * (frame.minX() + 1 - base.minX())));
    const auto width = static_cast<int>(rounded(s * (frame.width() - 2)));
    const int height = copy.base.image->height - static_cast<int>(rounded(s));
    // Reached by items 2 points wide or less, which the trim uses up.
    if (width <= 0) return {Cut::None{"at " + span + ", no column to crop"}};
    Bitmap columnPixels = copy.base.image->cropped(x, 0, width, height);
    if (columnPixels.isEmpty()) return {Cut::None{"at " + span + ", no column to crop"}};
    // The frame starts at the trimmed left edge, and its width comes from the pixels the crop
    // returned, so points and pixels agree even if the crop came out narrower than asked.
    const BarSnapshot column{std::make_shared<const Bitmap>(columnPixels),
                             Rect::make(frame.minX() + 1, base.minY(), columnPixels.width / s, base.height()),
                             copy.base.takenAt};

    std::optional<PixelImage> underColumn;
    std::optional<double> ink;
    if (copy.under && copy.under->image) {
        // The empty bar's picture may begin at another x, so the column is moved by the
        // difference. A strip from 800 over an empty bar from 0 gives a shift of 1600 pixels at s
        // = 2, and column 202 is read at 1802. The strip's s is applied to both pictures.
        const auto shift = static_cast<int>(rounded(s * (base.minX() - copy.under->windowFrame.minX())));
        Bitmap under = copy.under->image->cropped(x + shift, 0, width, height);
        if (!under.isEmpty()) {
            underColumn = rgbaOf(under);
            if (auto share = BarReference::inkFraction(underColumn->rgba, underColumn->width, underColumn->height)) {
                ink = *share;
                if (dump) logLine("pass: " + key.rawValue() + " empty-bar ink " + percentOf(*ink, "%.1f%%"));
            }
        }
    }
    std::optional<PixelImage> rawColumn;
    // Cropped from the strip as captured, because the cut-out no longer holds the ground that the
    // comparison with the empty bar needs.
    if (copy.raw.image)
        if (Bitmap raw = copy.raw.image->cropped(x, 0, width, height); !raw.isEmpty()) rawColumn = rgbaOf(raw);

    // Without an ink reading nothing is refused here. Both limits are tested as not less than, so
    // a value that isn't a number falls on the refusing side.
    if (ink && !(*ink < BarReference::emptyInkLimit)) {
        const auto unexplained =
            rawColumn && underColumn ? difference(*rawColumn, *underColumn) : std::nullopt;
        // Ink in the empty bar is excused only when the share of differing pixels could be
        // computed and lies under the limit. A missing column or a difference in size therefore
        // refuses the item.
        if (!unexplained || !(*unexplained < BarReference::unexplainedLimit)) return {Cut::Contaminated{*ink}};
        logLine("pass: " + key.rawValue() + " empty-bar ink " + percentOf(*ink, "%.1f%%") +
                " is the bar's own, the strip draws it too (" + percentOf(*unexplained, "%.2f%%") + " unexplained)");
    }

    ItemPictures::Picture picture;
    std::optional<PixelImage> image;
    // A mask made from the two columns is preferred and marks the picture monochrome. Without one
    // the cut-out's own pixels are used and the mark isn't set, but the highlight is recorded
    // either way.
    if (rawColumn && underColumn) {
        auto [mask, highlighted] = ItemPictures::inkCutOut(*rawColumn, *underColumn);
        picture.isHighlighted = highlighted;
        if (mask) {
            image = std::move(mask);
            picture.isMonochrome = true;
        }
    }
    if (!image) image = rgbaOf(columnPixels);
    // The picture shrinks to the box around its ink. A column without ink has no box and ends as
    // None.
    const auto box = ItemPictures::inkBox(*image);
    auto inked = box ? croppedImage(*image, *box) : std::nullopt;
    if (!inked) return {Cut::None{"at " + span + ", nothing drawn in its column"}};
    // The column's pixels per point: its pixel width over its width in points.
    const double scale = columnPixels.width / column.windowFrame.width();
    // At 44 pixels over 22 points the scale is 2, so an ink box of 36 by 30 pixels is 18 by 15
    // points.
    picture.size = Size{inked->width / scale, inked->height / scale};
    picture.image = std::move(*inked);
    picture.takenAt = copy.base.takenAt;
    return {Cut::Picture{std::move(picture), column}};
}

// Cuts the items out of the primary display's bar and, if displayFrames is given, out of the bar
// of the named display as well. The primary cut normally supplies the picture, while the other
// adds a sharper copy or stands in where the primary gave none. Items that neither bar yields are
// absent from the result, so a caller can't count on finding each key.
std::map<ItemID, ItemPictures::Picture> TransitionCoordinator::cutPictures(
    const std::vector<StripItem>& items, const std::vector<BarSnapshot>& strip,
    const std::vector<BarSnapshot>& emptyBar, bool dump, DisplayID display,
    const std::optional<std::map<ItemID, Rect>>& displayFrames) {
    RunLoop::assertMainThread();
    std::map<ItemID, ItemPictures::Picture> result;
    const auto screens = screensNow();

    const BarSnapshot* primary = nullptr;
    // The primary picture is the first whose middle lies within the first screen's width. If no
    // screens are known, the first picture serves.
    for (const auto& picture : strip) {
        const double midX = picture.windowFrame.midX();
        if (screens.empty() || (midX >= screens.front().frame.minX() && midX <= screens.front().frame.maxX())) {
            primary = &picture;
            break;
        }
    }
    // Everything depends on the primary bar: without its picture or its cut-out the result is
    // empty, and the other display isn't tried.
    if (!primary) return result;
    const auto primaryCopy = cutCopy(*primary, emptyBar);
    if (!primaryCopy) return result;
    if (dump) {
        dumpPassPicture({*primary}, "_strip");
        dumpPassPicture(emptyBar, "_empty");
    }

    const std::string displayText = std::to_string(display);
    std::optional<CutCopy> sharperCopy;
    if (displayFrames) {
        // The display is recognised by the screen that contains the picture's centre. The search
        // ends at its first picture even when that can't be cut; sharperCopy then stays unset and
        // the items come from the primary bar alone.
        for (const auto& picture : strip) {
            const Point centre{picture.windowFrame.midX(), picture.windowFrame.midY()};
            auto screen = std::ranges::find_if(screens, [&](const Screen& s) { return s.frame.contains(centre); });
            if (screen == screens.end() || screen->screenNumber != display) continue;
            sharperCopy = cutCopy(picture, emptyBar);
            break;
        }
        if (!sharperCopy) logLine("pass: no cut-out of display " + displayText + "'s bar, all from the primary");
        if (dump && sharperCopy) {
            dumpPassPicture({sharperCopy->raw}, "_strip_sharper");
            if (sharperCopy->under) dumpPassPicture({*sharperCopy->under}, "_empty_sharper");
        }
    }

    int cutThere = 0;
    std::vector<std::string> wontCut, readDifferently;
    std::vector<std::pair<ItemID, double>> contaminated;
    for (const auto& [key, frame] : items) {
        std::optional<Cut::Picture> pick;
        // sharperCopy is set only when displayFrames is, so the frames may be read here. The item
        // is cropped at its place on that display, which can differ from its place on the primary
        // bar.
        if (sharperCopy && displayFrames->contains(key)) {
            auto there = cut(key, *sharperCopy, dump, displayFrames->at(key));
            if (auto* made = std::get_if<Cut::Picture>(&there.value)) {
                pick = std::move(*made);
                ++cutThere;
            } else if (auto* held = std::get_if<Cut::Contaminated>(&there.value)) {
                wontCut.push_back(key.rawValue() + " (the empty bar holds an icon there, " + percentOf(held->ink, "%.1f%%") +
                                  ")");
            } else {
                wontCut.push_back(key.rawValue() + " (" + std::get<Cut::None>(there.value).reason + ")");
            }
        }

        auto here = cut(key, *primaryCopy, dump, frame);
        std::optional<Cut::Picture> chosen;
        if (auto* made = std::get_if<Cut::Picture>(&here.value)) {
            chosen = std::move(*made);
            if (pick && readAlike(chosen->picture, pick->picture)) {
                // The primary picture stays the main one and the other rides along with its own
                // pixels and its own size in points.
                chosen->picture.sharper = ItemPictures::Picture::Copy{pick->picture.image, pick->picture.size, false};
                if (dump) {
                    dumpPassPicture({pick->column}, key.rawValue() + "_sharper");
                    logLine("pass: " + key.rawValue() + " sharper copy " + formatted("%.1f", resolutionOf(pick->picture)) +
                            "px/pt");
                }
            } else if (pick) {
                // When the two readings disagree, the primary picture is kept alone and the other
                // is dropped.
                readDifferently.push_back(key.rawValue());
            }
        } else if (pick) {
            // The primary cut failed, so the other display's cut becomes the item's picture,
            // without a sharper copy. Since this branch comes before the next, the contaminated
            // list holds only items that got no picture from either bar.
            chosen = std::move(pick);
        } else if (auto* held = std::get_if<Cut::Contaminated>(&here.value)) {
            contaminated.emplace_back(key, held->ink);
        }
        if (!chosen) continue;

        if (chosen->picture.isHighlighted) logLine("pass: " + key.rawValue() + " on a coloured capsule");
        if (dump) {
            dumpPassPicture({chosen->column}, key.rawValue());
            logLine("pass: " + key.rawValue() + " " + formatted("%.1f", resolutionOf(chosen->picture)) + "px/pt");
        }
        // The picture is moved out last, because the log lines above still read it. A key that
        // occurs twice in the items keeps the later picture.
        result[key] = std::move(chosen->picture);
    }

    if (displayFrames && sharperCopy) {
        // Computed with signs, as there can be more frames than items and an unsigned difference
        // would wrap to a huge number. With 12 items and 9 frames 3 are reported; with 9 items and
        // 12 frames the value is -3 and the part is left out.
        const auto missing = static_cast<long long>(items.size()) - static_cast<long long>(displayFrames->size());
        std::string line = "pass: " + std::to_string(cutThere) + " of " + std::to_string(items.size()) +
                           " cut from display " + displayText + "'s bar too";
        if (missing >= 1) line += ", " + std::to_string(missing) + " not drawn clear there or moved";
        if (!wontCut.empty()) line += ", " + std::to_string(wontCut.size()) + " that won't cut there " + listText(wontCut);
        if (!readDifferently.empty())
            line += ", " + std::to_string(readDifferently.size()) + " that read differently there " +
                    listText(readDifferently);
        logLine(line + ", each display's panel draws its own copy");
    }
    if (!contaminated.empty()) {
        std::string entries;
        for (const auto& [key, ink] : contaminated)
            entries += (entries.empty() ? "" : ", ") + key.rawValue() + " " + percentOf(ink, "%.1f%%");
        logLine("pass: " + std::to_string(contaminated.size()) + " column(s) where the empty bar held an icon, not cut — " +
                entries);
    }
    return result;
}

} // namespace trelis
