// The icons the engine shows on their own (let out one by one, or kept shown by a show rule) stand
// left of the chevron even while their section is concealed, so the entry's picture holds them.
// Live mode keeps them beside the chevron in a layer of their own: measured at entry, cut out of the
// picture, and redrawn from the live bar when what one of them says changed.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/live/LivePictures.h"
#include "Trelis/live/SlidGlyphs.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Captures.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using livetext::whole;

namespace {

// The part of an item identifier after its first "::", which the agent's items go by.
std::optional<std::string> titleOf(const std::string& raw) {
    // Splits at the first "::", so "a::b::c" gives "b::c"; an identifier without the separator, or
    // with nothing after it, gives no title.
    const auto at = raw.find("::");
    if (at == std::string::npos || at + 2 >= raw.size()) return std::nullopt;
    return raw.substr(at + 2);
}

int pixels(double value) { return static_cast<int>(std::llround(value)); }

} // namespace

// Refits the items to new widths from the right: the last keeps its right edge, and the old gaps
// are kept going left. Items at 0 and 30, both 20 wide, with new widths 20 and 26: the last goes
// to 50 - 26 = 24, the first to 24 - 10 - 20 = -6. If the counts differ, the old positions come
// back unchanged.
std::vector<double> LiveMirror::packAloneItems(const std::vector<AloneItem>& items, const std::vector<double>& widths) {
    std::vector<double> placed;
    for (const auto& item : items) placed.push_back(item.x);
    if (items.empty() || widths.size() != items.size()) return placed;
    const std::size_t last = items.size() - 1;
    placed[last] = items[last].x + items[last].width - widths[last];
    for (std::size_t i = last; i-- > 0;) {
        const double gap = items[i + 1].x - (items[i].x + items[i].width);
        placed[i] = placed[i + 1] - gap - widths[i];
    }
    return placed;
}

// Finds the stretch of this display's bar that holds the icons shown alone, as aloneRun, and lists
// the agent's items inside it with positions relative to its left end. That list is what
// drawAloneIcons later compares and redraws.
Task<void> LiveMirror::measureAlone(DisplayID display, double from, double to) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return;
    // Cleared first, so that an early return leaves no run, and prepareEntryPicture then cuts
    // nothing out.
    s->aloneRun.reset();
    auto app = hub();
    if (!app || app->transitions().anchor.anchored || s->showsAll) co_return;
    auto engine = app->engine;
    app.reset();
    const auto shown = co_await engine->itemsShownAlone();
    if (shown.empty()) co_return;
    (void)co_await engine->freshSnapshot();
    const auto copies = co_await engine->barCopies();
    const auto bounds = displayBounds(display);
    if (!bounds) co_return;

    std::optional<double> first;
    std::set<std::string> titles;
    for (const auto& id : shown) {
        if (auto title = titleOf(id.rawValue())) titles.insert(*title);
        const auto found = copies.find(id);
        if (found == copies.end()) continue;
        // An item can have a copy on several bars; the one whose centre lies on this display
        // counts.
        const auto frame = std::ranges::find_if(found->second, [&](const Rect& f) { return bounds->contains({f.midX(), f.midY()}); });
        if (frame == found->second.end()) continue;
        const double x = frame->minX();
        // Only copies more than 40 points right of the start and left of the end count, and the
        // leftmost of them becomes the run's left end.
        if (x > from + 40 && x < to) first = std::min(first.value_or(x), x);
    }
    if (!first) co_return;
    const double h = *first;
    const auto read = co_await readAgentItems(titles);
    // Looked up again because the side may have gone or moved while the reads were awaited.
    s = side(display);
    if (!s) co_return;
    const auto chevron = chevronFrame();
    // The run stops a point before the chevron: with the chevron at 900 and an end of 950 it stops
    // at 899. Without a chevron the fallback makes it stop at the end itself.
    const double f = chevron ? chevronOn(*s, *chevron) : to + 1;
    const double top = std::min(f - 1, to);
    if (!(h + 8 < top)) co_return;
    s->aloneRun = ClosedSpan{h, top};
    // Agent frames are placed as on the first screen; the difference between the two right edges
    // carries them over to this display.
    const double shift = s->screen.frame.maxX() - firstScreenMaxX();
    std::vector<AloneItem> items;
    for (const auto& [id, item] : read) {
        const double x = item.frame.minX() + shift;
        // Only items lying wholly inside the run are kept, with a point of slack at each end.
        if (x >= h - 1 && x + item.frame.width() <= top + 1) items.push_back({id, x - h, item.frame.width(), item.text});
    }
    std::ranges::stable_sort(items, {}, &AloneItem::x);
    s->aloneItems = std::move(items);
    // Makes the next drawAloneIcons draw at once, without waiting for its interval or for a
    // changed text.
    s->aloneFresh = true;
    log("livemirror: display " + std::to_string(display) + " icons out on their own " + whole(h) + ".." + whole(top) +
        (f - 1 < to ? " (the « moved to " + whole(f) + ")" : std::string()) +
        " — they keep beside the «, the mirrors left of them");
}

// Reads the alone icons again and, when one has changed or the measurement is new, captures them
// and swaps in a new layer. Each way out before the swap leaves the current layer in place.
Task<void> LiveMirror::drawAloneIcons(DisplayID display) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return;
    auto app = hub();
    if (!app) co_return;
    const bool debug = app->environment().defaults &&
                       app->environment().defaults->boolValue("trelis.debug.aloneRedraw").value_or(false);
    auto* captures = app->environment().desktop.captures;
    app.reset();
    const bool eager = debug || s->aloneFresh;
    if (s->aloneItems.empty() || !s->alone || (hiddenOut && hiddenOut->displays.contains(display)) || coverLifted ||
        entering || exiting || handingOver || retaking)
        co_return;
    // Seconds since the last attempt. A read that finds no change does not restart the count, so
    // once the interval has passed each call reads again until something changes.
    const double due = debug ? 5 : 20;
    if (!s->aloneFresh && !(livetext::seconds(WallClock::now() - s->aloneDrawnAt) > due)) co_return;

    std::set<std::string> wanted;
    for (const auto& item : s->aloneItems) wanted.insert(item.id);
    const auto read = co_await readAgentItems(wanted);
    s = side(display);
    if (!s) co_return;
    std::string changes;
    bool changed = false;
    for (const auto& item : s->aloneItems) {
        const auto found = read.find(item.id);
        if (found == read.end() || (!eager && found->second.text == item.said)) continue;
        changed = true;
        changes += (changes.empty() ? "" : ", ") + item.said + " → " + found->second.text;
    }
    if (!changed) co_return;
    const std::string reason = s->aloneFresh ? std::string("live mode has them") : "changed (" + changes + ")";
    // Set before the capture, so a failed attempt also waits out the interval. The stored texts
    // stay old until a layer is drawn, so the same change is found again next time.
    s->aloneFresh = false;
    s->aloneDrawnAt = WallClock::now();
    const auto start = MonotonicClock::now();
    const std::string line = "livemirror: display " + std::to_string(display) + " icons out on their own: " + reason + " — ";
    // Each item must have been read, as the lookups with at() below depend on it.
    if (!s->picture || !s->aloneRun ||
        std::ranges::any_of(s->aloneItems, [&](const AloneItem& item) { return !read.contains(item.id); })) {
        log(line + "one isn't on the bar, kept as it is");
        co_return;
    }
    const auto failed = [&] { log(line + "the live icons couldn't be filmed, kept as it is"); };
    // The order of the items as read, compared with the side's list once the captures are done.
    std::vector<std::string> readIds;
    for (const auto& item : s->aloneItems) readIds.push_back(item.id);

    const double shift = s->screen.frame.maxX() - firstScreenMaxX();
    std::vector<Rect> frames;
    for (const auto& item : s->aloneItems) {
        const Rect& f = read.at(item.id).frame;
        frames.push_back(Rect::make(f.minX() + shift, f.minY(), f.width(), f.height()));
    }
    const auto bounds = displayBounds(display);
    const auto& picture = *s->picture;
    if (!bounds || !captures || !picture.image || picture.image->width <= 0) {
        failed();
        co_return;
    }
    const Rect all = boundsOf(frames);
    const double x0 = std::floor(all.minX());
    const double x1 = std::ceil(all.maxX());
    const double y = bounds->minY();
    // The picture's height in points: an image 2880 by 48 pixels for a window 1440 points wide
    // gives 24.
    const double hp = picture.image->height * picture.windowFrame.width() / picture.image->width;
    const double scale = s->screen.backingScale;
    // A copy, to tell after the awaits whether the run has been measured anew.
    const auto run = *s->aloneRun;
    const Rect rect = Rect::make(x0, y, x1 - x0, hp);

    const auto exclusions = co_await stillExclusions(display, rect);
    // A cover window left unlisted would be filmed as the bar.
    if (!exclusions) {
        failed();
        co_return;
    }
    CaptureConfiguration configuration;
    // The source rectangle counts from the display's own left and top edges, not in global points.
    configuration.sourceRect = Rect::make(x0 - bounds->minX(), 0, x1 - x0, hp);
    configuration.width = std::max(2, pixels((x1 - x0) * scale));
    configuration.height = std::max(2, pixels(hp * scale));
    configuration.showsCursor = false;
    configuration.pixelFormat = PixelFormat::bgra32;
    configuration.opaque = true;
    configuration.ignoresShadows = true;
    auto live = co_await captures->captureImage(ContentFilter::ofDisplay(display, *exclusions), configuration);
    if (!live) {
        failed();
        co_return;
    }
    // The stretch is read in global points; the bar window's capture takes screen points.
    const Rect stretch = Rect::make(x0, y, x1 - x0, hp);
    app = hub();
    const auto* displays = app ? app->environment().desktop.displays : nullptr;
    app.reset();
    const auto glyphs = co_await ConcealGhostOverlay::captureWindowAsync(displays ? displays->screenRect(stretch) : stretch, scale);
    s = side(display);
    // A start or a retake while the stills were taken may have measured the icons anew: the reads
    // and frames above are then of another list.
    if (!s || !glyphs || !isActive || exiting || handingOver || entering || retaking || !s->aloneRun ||
        s->aloneRun->lower != run.lower || s->aloneRun->upper != run.upper || !s->alone || !s->picture ||
        !s->picture->image || !std::ranges::equal(s->aloneItems, readIds, {}, &AloneItem::id)) {
        if (s) failed();
        co_return;
    }

    std::vector<double> widths;
    for (const auto& item : s->aloneItems) widths.push_back(read.at(item.id).frame.width());
    const auto placed = packAloneItems(s->aloneItems, widths);
    // How far the first icon moved. The run's left end moves by the same amount while its right
    // end stays, so the space before the first icon is unchanged. With a move of -6, a run from
    // 100 starts at 94.
    const double k = placed.empty() ? 0 : placed.front() - s->aloneItems.front().x;
    const auto& image = *s->picture->image;
    // Pixels per point of the picture, taken from its own size, since the film has to match the
    // picture.
    const double ps = image.width / s->picture->windowFrame.width();
    const double lower = run.lower + k;
    const double upper = run.upper;
    if (!(lower < upper - 8)) co_return;
    const auto column = image.cropped(image.width - 1, 0, 1, image.height);
    if (column.isEmpty()) co_return;
    const int width = pixels(ps * (upper - lower));
    std::vector<slidglyphs::Columns> slides;
    // Each slide pairs an icon's place in the capture, counted from x0, with its place in the
    // film, counted from the run's new left end.
    for (std::size_t i = 0; i < s->aloneItems.size(); ++i)
        slides.push_back({pixels(ps * (frames[i].minX() - x0)), pixels(ps * (placed[i] - k)), pixels(ps * widths[i])});
    auto film = slidglyphs::composeSlidGlyphs(column, width, *live, *glyphs, slides);
    if (!film) co_return;

    auto layer = Layer::make();
    layer->name = "icons on their own";
    const double filmWidth = film->width / ps;
    layer->setContents(std::make_shared<const Bitmap>(std::move(*film)));
    layer->setFrame(Rect::make(0, 0, filmWidth, s->picture->windowFrame.height()));
    {
        // Actions are off so that the layers swap without an implicit animation.
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        s->alone->removeFromSuperlayer();
        s->alone = std::move(layer);
        s->aloneAttached = false;
    }
    // The run and the items change together, since item positions count from the run's left end;
    // the next packing starts from these values.
    s->aloneRun = ClosedSpan{lower, upper};
    for (std::size_t i = 0; i < s->aloneItems.size(); ++i) {
        auto& item = s->aloneItems[i];
        item.x = placed[i] - k;
        item.width = widths[i];
        item.said = read.at(item.id).text;
    }
    // A zero-length shift: the new layer, marked as not attached, is laid out at once without
    // motion.
    layOutMirrors(*s, MirrorShift{0, TimingCurve::linear()}, 0);
    log(line + "drawn from the live icons in " + std::to_string(livetext::milliseconds(MonotonicClock::now() - start)) +
        "ms, " + whole(lower) + ".." + whole(upper));
}

// Cuts the alone icons out of the entry picture into their own layer, then smears the picture from
// where they begin. The cut has to come first, as the smeared picture replaces the one it is taken
// from.
void LiveMirror::prepareEntryPicture(Side& side, double end) {
    if (!side.picture) return;
    side.alone = side.aloneRun ? LivePictures::cropLayer(*side.picture, side.aloneRun->lower, side.aloneRun->upper) : nullptr;
    if (side.alone) side.alone->name = "icons on their own";
    side.aloneAttached = false;
    // The smear starts at the run if that begins before the given end: for an end of 900 and a run
    // from 820 it starts at 820, and a system pill edge at 810 moves it to 806. The pill edge is
    // passed over when there is a run but its layer couldn't be cut.
    double smear = side.alone && side.aloneRun->lower < end ? side.aloneRun->lower : end;
    if (side.systemPillEdge && (side.alone || !side.aloneRun)) smear = std::min(smear, *side.systemPillEdge - 4);
    auto app = hub();
    const bool anchored = app && app->transitions().anchor.anchored;
    // The picture stays unsmeared here, though the alone layer has already been set or cleared
    // above.
    if (side.showsAll && anchored) return;
    side.picture = ConcealGhostOverlay::smearRight(*side.picture, smear);
}

} // namespace trelis
