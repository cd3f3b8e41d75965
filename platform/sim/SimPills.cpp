/*
 * Turns the pills set for status items into what is drawn and what Accessibility lists. `parts`
 * resolves clocks to text and places everything for the pill's real height, and `nodes` builds the
 * element tree from those parts with the measured text sizes. Both work on a copy of the pill, so
 * measuring never happens under the pills' lock. Open cards are kept apart from the pills, under
 * the same lock, and `press` moves them in and out.
 */
#include "sim/SimPills.h"

#include "sim/SimFonts.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace trelis {

namespace {

// A text's extent in the pill's font, as the compositor lays it out for a picture at 2×.
Size laidOut(const std::string& text) {
    // Nothing is drawn, so one pixel is enough; the surface only gives Pango a context to lay out
    // in.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    PangoLayout* layout = SimFonts::layout(cr, text, SimPills::textSize, false);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Pango counts in fractions of a unit, PANGO_SCALE to one; the division gives points, not the
    // doubled pixels of the 2× scale.
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

// The same, remembered: the agent reads the same few texts again on every look at a pill.
Size measured(const std::string& text) {
    // The fonts' lock also guards the table of known sizes, which every caller shares.
    std::lock_guard guard(SimFonts::lock());
    static std::unordered_map<std::string, Size> known;
    if (auto found = known.find(text); found != known.end()) return found->second;
    // A ticking clock brings a new text every second, so the table is emptied once it holds 256.
    // Sizes are returned by value, so none is left dangling.
    if (known.size() >= 256) known.clear();
    const Size size = laidOut(text);
    known.emplace(text, size);
    return size;
}

} // namespace

void SimPills::set(int item, SimPill pill) {
    std::lock_guard guard(lock);
    // Only the pill is replaced; a card already open for the item stays up under its old name.
    pills[item] = std::move(pill);
}

void SimPills::remove(int item) {
    std::lock_guard guard(lock);
    pills.erase(item);
    std::erase_if(cards, [&](const auto& card) { return card.first == item; });
}

std::optional<SimPill> SimPills::pill(int item) const {
    std::lock_guard guard(lock);
    auto found = pills.find(item);
    if (found == pills.end()) return std::nullopt;
    return found->second;
}

std::string SimPills::clockText(const SimPillText::Clock& clock, double now) {
    // Whole seconds since `at`; before `at` the clock stands at its starting value.
    const long long elapsed = std::max(0LL, static_cast<long long>(std::floor(now - clock.at)));
    // A countdown stops at zero. With 90 seconds, `dir` -1 and `at` 100, a `now` of 130.5 gives 30
    // elapsed and 60 left, shown as "1:00".
    const long long value = std::max(0LL, clock.seconds + clock.dir * elapsed);
    char buffer[48];
    // 3725 seconds give "1:02:05" even without `hours`; with it, 59 seconds give "0:00:59" instead
    // of "0:59".
    if (clock.hours || value >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", value / 3600, value / 60 % 60, value % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", value / 60, value % 60);
    return buffer;
}

SimPills::Fitted SimPills::fitted(std::optional<std::string> image, SimPillText text, double now) {
    // The agent's measures: padding at both ends, a 14 pt image, the gap after it.
    constexpr double padding = 10, imageSide = 14, gap = 5;
    Fitted out;
    double x = padding;
    if (image) {
        out.pill.images.push_back({std::move(*image), Rect::make(x, 5, imageSide, imageSide)});
        x += imageSide + gap;
    }
    // The width is rounded up and belongs to the text at `now`; a clock whose text later grows
    // keeps this frame. With an image the text starts at 10 + 14 + 5 = 29, so a text 21.3 wide
    // takes 22 and the pill is 61 wide.
    const double textWidth = std::ceil(measured(text.clock ? clockText(*text.clock, now) : text.value).width);
    text.frame = Rect::make(x, 4, textWidth, 16);
    out.pill.texts.push_back(std::move(text));
    out.width = x + textWidth + padding;
    return out;
}

std::vector<SimPillPart> SimPills::parts(int item, double now, Size pillSize,
                                         const std::function<Size(const std::string&)>& measure) const {
    auto found = pill(item);
    std::vector<SimPillPart> out;
    if (!found) return out;
    // The frames are drawn for a 24 pt band; a taller bar has the band in its middle.
    const double band = (pillSize.height - 24) / 2;
    for (const auto& image : found->images)
        out.push_back({false, image.key, Rect::make(image.frame.minX(), image.frame.minY() + band, image.frame.width(), image.frame.height()), 0});
    for (const auto& text : found->texts) {
        const std::string value = text.clock ? clockText(*text.clock, now) : text.value;
        const Size extent = measure(value);
        // Only the middle of the set frame counts; the size comes from `measure`. In a pill 32
        // high the band moves down by 4, so a frame at y 4, 16 high, has its centre at 16, and a
        // text 14 high is placed at y 9.
        const Point centre{text.frame.midX(), text.frame.midY() + band};
        out.push_back({true, value, Rect::make(centre.x - extent.width / 2, centre.y - extent.height / 2, extent.width, extent.height), text.depth});
    }
    return out;
}

std::vector<SimPillNode> SimPills::nodes(int item, double now, Size pillSize, std::vector<std::size_t>& top) const {
    auto found = pill(item);
    std::vector<SimPillNode> out;
    top.clear();
    if (!found) return out;
    // Gives an index, not a reference, because a growing vector moves its nodes.
    auto add = [&](SimPillNode node) {
        out.push_back(std::move(node));
        return out.size() - 1;
    };
    if (found->backdropOutset >= 0) {
        // An outset of 1 on a pill 60 by 24 gives a frame at -1, -1 of 62 by 26.
        const double o = found->backdropOutset;
        top.push_back(add({"AXImage", "backdrop", std::nullopt, Rect::make(-o, -o, pillSize.width + 2 * o, pillSize.height + 2 * o), {}}));
    }
    for (const auto& part : parts(item, now, pillSize, measured)) {
        if (!part.text) {
            top.push_back(add({"AXImage", part.content, std::nullopt, part.frame, {}}));
            continue;
        }
        std::optional<std::size_t> outer;
        std::optional<std::size_t> parent;
        // Groups are added from the outside in, which keeps parents ahead of their children. Depth
        // 2 on an empty list adds groups 0 and 1 and leaf 2, linked 0 to 1 to 2, and only 0 is
        // listed in `top`; at depth 0 the leaf itself is.
        for (int level = 0; level < part.depth; ++level) {
            const auto group = add({"AXGroup", std::nullopt, std::nullopt, part.frame, {}});
            if (parent) out[*parent].children.push_back(group);
            else outer = group;
            parent = group;
        }
        const auto leaf = add({"AXStaticText", std::nullopt, part.content, part.frame, {}});
        if (parent) out[*parent].children.push_back(leaf);
        top.push_back(outer.value_or(leaf));
    }
    return out;
}

bool SimPills::press(int item) {
    std::lock_guard guard(lock);
    auto found = pills.find(item);
    if (found == pills.end() || !found->second.card) return false;
    auto open = std::ranges::find(cards, item, &std::pair<int, std::string>::first);
    // An open card is never added twice: with `cardCloses` false, a further press changes nothing
    // and still counts as taken.
    if (open != cards.end()) {
        if (found->second.cardCloses) cards.erase(open);
    } else if (found->second.cardOpens) {
        cards.emplace_back(item, *found->second.card);
    }
    return true;
}

std::vector<std::pair<int, std::string>> SimPills::openCards() const {
    std::lock_guard guard(lock);
    return cards;
}

void SimPills::closeCards() {
    std::lock_guard guard(lock);
    cards.clear();
}

} // namespace trelis
