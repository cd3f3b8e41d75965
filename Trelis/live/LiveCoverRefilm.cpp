// Two looks at the real bar under a cover. A gap's film is a picture of the icons slid beside a
// stray, so when one of them changes its look (or the film grows old) it is filmed again. And at
// entry the system's own pill may stand on the bare bar inside the stretch a cover will hide: its
// left edge ends the cover's picture, and its mirror draws it instead.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;
using livetext::whole;

Task<void> LiveMirror::refilmSlidIcons(DisplayID display) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return;
    const auto hiddenOutHere = [&] { return hiddenOut && hiddenOut->displays.contains(display); };
    const auto running = [&] { return isActive && assertionDropped && !entering && !exiting && !handingOver; };
    if (!s->gap || !s->gapWanted || !s->gapWanted->matches(s->gap->plan) || s->gapFilming ||
        (!s->showsAll && hiddenOutHere()) || !running() || retaking || coverLifted || !s->cover)
        co_return;
    const double age = livetext::seconds(WallClock::now() - s->gap->filmedAt);
    if (!(age > 20)) co_return;
    const GapPlan plan = *s->gapWanted;

    std::set<std::string> titles;
    for (const auto& slide : plan.icons) {
        const auto& raw = slide.id.rawValue();
        if (const auto at = raw.find("::"); at != std::string::npos && at + 2 < raw.size()) titles.insert(raw.substr(at + 2));
    }
    const auto read = co_await readAgentItems(titles);
    s = side(display);
    if (!s) co_return;
    // A title the read does not give cannot be compared: it counts as unchanged.
    std::set<std::string> changed;
    for (const auto& [title, item] : read)
        if (auto said = s->gapSaid.find(title); said == s->gapSaid.end() || said->second != item.text) changed.insert(title);
    if (changed.empty() && age <= 300) co_return;

    if (livetext::seconds(WallClock::now() - s->walkedAt) > 1) {
        co_await walk(static_cast<std::size_t>(s - sides.data()), true, true);
        s = side(display);
        if (!s) co_return;
    }
    if (!running() || (!s->showsAll && hiddenOutHere()) || !s->gapWanted || !s->gapWanted->matches(plan) || !s->runEdge ||
        std::abs(*s->runEdge - plan.run.lower) >= 1 || !gapIsSteady(*s, *s->gapWanted))
        co_return;
    log("livemirror: display " + std::to_string(display) + " the slid icons filmed again — " +
        (changed.empty() ? whole(age) + "s old" : "changed: " + livetext::joined(changed)));
    s->gapFilming = true;
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), display, wanted = *s->gapWanted] {
        return filmGap(weak, display, wanted);
    });
}

Task<void> LiveMirror::readSystemPill(DisplayID display, double from, double to) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return;
    s->systemPillEdge.reset();
    if (!hub() || s->showsAll) co_return;
    const auto bounds = displayBounds(display);
    if (!bounds) co_return;
    auto reading = readPillCopies(*bounds, std::vector<AXElement>{});
    auto copies = co_await std::move(reading);
    s = side(display);
    if (!s) co_return;
    const double shift = s->screen.frame.maxX() - firstScreenMaxX();
    std::vector<double> edges;
    for (const auto& copy : copies)
        if (copy.system) edges.push_back(copy.frame.minX() + shift);
    if (edges.empty()) co_return;
    std::optional<double> inside;
    for (const double x : edges)
        if (x > from + 8 && x < to) inside = std::min(inside.value_or(x), x);
    const std::string line = "livemirror: display " + std::to_string(display) + " macOS's own pill ";
    if (inside) {
        s->systemPillEdge = inside;
        log(line + "is on the bare bar at " + whole(*inside) + " — smeared out of the picture, the mirror draws it");
        co_return;
    }
    std::string list;
    for (const double x : edges) list += (list.empty() ? "" : ", ") + whole(x);
    log(line + "reads at [" + list + "] — outside the cover " + whole(from) + ".." + whole(to) + ", the picture keeps it");
}

} // namespace trelis
