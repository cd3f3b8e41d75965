// Pill stills: the real pills sit under the live-mode cover, so their picture is taken of the bar
// region that holds them with the program's own cover windows left out. Pills animate, so a
// snapshot counts only when they held still while it was taken: their trees are read again after
// the capture, and a second capture 0.12 s later must show fewer than 25 changed pixels where their
// texts and pictures are. One still is cut per pill and kept for the next entry.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/live/LivePictures.h"
#include "Trelis/live/PillStill.h"
#include "platform/Captures.h"
#include "platform/Displays.h"
#include "platform/Layers.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;
using livetext::milliseconds;

namespace {

// The separator goes in only once something has been written, so empty strings at the front leave
// no stray separator: "", "3", "min" joined by a space gives "3 min".
std::string joined(const std::vector<std::string>& texts, const std::string& by) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : by) + text;
    return out;
}

// Ordered by left edge, so the values read as they stand in the pill whatever order the tree lists
// them in. The texts stored with a still and those compared with them later both come from here,
// so the two lists can be compared directly.
std::vector<std::string> textValues(const PillTree& tree) {
    auto nodes = tree.staticTextNodes();
    std::ranges::stable_sort(nodes, {}, [](const PillNode& node) { return node.frame.minX(); });
    std::vector<std::string> out;
    for (const auto& node : nodes) out.push_back(node.value);
    return out;
}

double secondsSince(WallClock::time_point at) { return std::chrono::duration<double>(WallClock::now() - at).count(); }

// The new still goes onto the mirror at once; a mirror on screen cross-fades from the still it
// showed, so that a ticking or changing pill does not flash.
void showStill(LiveMirror::PillMirror& mirror) {
    if (!mirror.base) return;
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    // The old picture must be fetched before it is replaced, as the fade starts from it. There is
    // no fade for a first still, for the same picture again or for a mirror that is not shown.
    auto before = mirror.base->contents();
    mirror.base->setContents(mirror.still);
    if (before && before != mirror.still && mirror.shown)
        mirror.base->addAnimation(LayerAnimation::contentsFade(std::move(before), 0.18), "trelisStill");
}

} // namespace

// Compares each pill's texts with those stored with its last still and gives the reason for a new
// snapshot. None means either that nothing changed or that the display had its last snapshot or
// granted reason under 30 s ago; in the second case a trailing task is left waiting. A mirror
// without stored texts is passed over.
std::optional<std::string> LiveMirror::textSnapshotReason(Side& side, const std::vector<PillPair>& pairs) {
    std::vector<std::string> changes;
    for (const auto& [key, tree] : pairs) {
        auto mirror = std::ranges::find(side.mirrors, key, &PillMirror::key);
        if (mirror == side.mirrors.end() || !mirror->snapTexts) continue;
        const auto now = textValues(tree);
        if (now == *mirror->snapTexts) continue;
        changes.push_back((pairs.size() > 1 ? key + " " : "") + joined(*mirror->snapTexts, " ") + " → " + joined(now, " "));
    }
    if (changes.empty()) return std::nullopt;
    const std::string change = joined(changes, ", ");
    if (auto last = textSnapAt.find(side.id); last != textSnapAt.end()) {
        const double passed = secondsSince(last->second);
        if (passed < 30) {
            // The skipped window is remembered by its start time, so a timer ticking each second
            // logs one line per window, not thirty. The wait is rounded up: 12.4 s passed leaves
            // 17.6 s, logged as 18s.
            if (side.skippedWindow != last->second) {
                side.skippedWindow = last->second;
                log("livemirror: snapshot skipped — rate limit (text " + change + ", next in " +
                    std::to_string(static_cast<long long>(std::ceil(30 - passed))) + "s)");
            }
            // At most one trailing task waits per side. It sleeps out the rest of the window, so
            // the last change in it is still followed up when no further change comes.
            if (!side.trailing.isValid() || side.trailing.isDone())
                side.trailing = spawn(RunLoop::main(), [weak = weak_from_this(), id = side.id, rest = 30 - passed] {
                    return trailingSnapshotTask(weak, id, rest);
                });
            return std::nullopt;
        }
    }
    // The window starts when the reason is given, before any picture exists; snapshotPills stamps
    // it again when it succeeds. A waiting trailing task is cancelled because this snapshot takes
    // its place.
    textSnapAt[side.id] = WallClock::now();
    side.trailing.cancel();
    side.trailing = {};
    return "text changed (" + change + ")";
}

// Only a weak pointer is held during the sleep, so a waiting task does not keep the mirror alive.
// The sleep's result is ignored because cancellation is checked right after it.
Task<void> LiveMirror::trailingSnapshotTask(std::weak_ptr<LiveMirror> weak, DisplayID display, double delay) {
    (void)co_await sleepFor(std::chrono::duration<double>(delay));
    if (isCancelled()) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    // The side is looked up by display after the wait, as the sides may have changed meanwhile. A
    // display that is gone gives an index equal to the size, which ends the task.
    auto index = std::ranges::find(self->sides, display, &Side::id) - self->sides.begin();
    if (static_cast<std::size_t>(index) >= self->sides.size()) co_return;
    // Detached before it is dropped, so that clearing the field does not cancel this very task.
    self->sides[static_cast<std::size_t>(index)].trailing.detach();
    self->sides[static_cast<std::size_t>(index)].trailing = {};
    co_await self->remeasurePills(static_cast<std::size_t>(index), "trailing snapshot", true);
}

Task<std::optional<std::vector<WindowNumber>>> LiveMirror::coverWindowsOver(DisplayID display, Rect rect) {
    co_return co_await stillExclusions(display, rect);
}

// Captures the bar region, checks that the pills held still, then cuts one still per pill from the
// first capture. The arguments are taken by value because the coroutine outlives the caller's
// expression. False means no still was replaced; true means the snapshot was accepted, though a
// pill with an empty crop keeps its old still.
Task<bool> LiveMirror::snapshotPills(DisplayID display, std::vector<PillPair> pairs, std::string why) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return false;
    std::erase_if(pairs, [&](const PillPair& pair) {
        auto mirror = std::ranges::find(s->mirrors, pair.first, &PillMirror::key);
        return mirror == s->mirrors.end() || mirror->dropped;
    });
    if (pairs.empty()) co_return false;
    std::vector<Rect> visuals;
    for (const auto& pair : pairs) visuals.push_back(pair.second.visualFrame(pair.second.frame));
    const Rect rect = PillStill::captureRect(visuals);
    const auto start = MonotonicClock::now();
    const double scale = s->screen.backingScale > 0 ? s->screen.backingScale : 1;
    // Scale and display are copied out before the first suspension: the side may be moved or
    // removed while the coroutine waits, so the pointer is not used again until it has been looked
    // up anew.
    const ShareableDisplay shown = s->scDisplay;
    const auto windows = co_await coverWindowsOver(display, rect);
    if (!windows) {
        log("livemirror: snapshot on display " + std::to_string(display) + " failed — a cover window was not listed");
        co_return false;
    }
    auto app = hub();
    auto* captures = app ? app->environment().desktop.captures : nullptr;
    const auto bounds = displayBounds(display);
    app.reset();
    if (!captures || !bounds) co_return false;
    const auto filter = ContentFilter::ofDisplay(shown.displayID, *windows);
    CaptureConfiguration configuration;
    // The capture wants a rect relative to its display, while pill frames are global: on a display
    // starting at x 1440, a region at x 2000 becomes x 560. The region is in whole points, so at
    // scale 2 a width of 120 gives exactly 240 pixels.
    configuration.sourceRect = Rect::make(rect.minX() - bounds->minX(), rect.minY() - bounds->minY(), rect.width(), rect.height());
    configuration.width = std::max(2, static_cast<int>(std::round(rect.width() * scale)));
    configuration.height = std::max(2, static_cast<int>(std::round(rect.height() * scale)));
    configuration.showsCursor = false;
    configuration.ignoresShadows = true;
    configuration.opaque = true;
    configuration.pixelFormat = PixelFormat::bgra32;
    auto first = co_await captures->captureImage(filter, configuration);
    if (!first) {
        log("livemirror: snapshot on display " + std::to_string(display) + " failed — " + first.error().description);
        co_return false;
    }

    // Did a pill change while it was taken?
    std::vector<AXElement> elements;
    for (const auto& pair : pairs) elements.push_back(pair.second.pill);
    const auto again = co_await readPillTrees(elements, std::vector<std::optional<PillTree>>(elements.size()), true);
    s = side(display);
    if (!s) co_return false;
    const auto now = WallClock::now();
    // Marks a pill as waiting at a place, to be taken again once it stands there. A wait already
    // under way keeps its first time, and any pending change of looks is dropped in favour of the
    // place.
    auto candidateAt = [&](PillMirror& mirror, const Rect& frame) {
        const auto first = mirror.placeCandidate && mirror.placeSeen ? mirror.placeSeen->first : now;
        mirror.placeSeen = PillMirror::PlaceSeen{frame, now, first};
        mirror.placeCandidate = true;
        mirror.lookSeen.reset();
        mirror.lookCandidate = false;
    };
    for (std::size_t i = 0; i < std::min(pairs.size(), again.size()); ++i) {
        // A pill that could not be read again does not block the snapshot; one that moved drops it
        // for all pills, since they share one capture.
        if (!again[i]) continue;
        auto reason = PillStill::movedDuringCapture(pairs[i].second, *again[i]);
        if (!reason) continue;
        log("livemirror: snapshot dropped — \"" + pairs[i].first + "\" moved during the capture (" + *reason +
            "), again once it stands still");
        auto mirror = std::ranges::find(s->mirrors, pairs[i].first, &PillMirror::key);
        if (mirror != s->mirrors.end()) candidateAt(*mirror, again[i]->frame);
        co_return false;
    }

    (void)co_await sleepFor(120ms);
    // Same filter and configuration as the first capture, so the two can be compared pixel by
    // pixel. If this capture fails, the tree check alone decides and the first picture is used.
    auto second = co_await captures->captureImage(filter, configuration);
    s = side(display);
    if (!s) co_return false;
    if (second) {
        std::vector<Rect> rects;
        for (const auto& pair : pairs)
            for (const auto& r : PillStill::motionRects(pair.second, rect, scale)) rects.push_back(r);
        const long long changed = imagesDifferInRect(*first, *second, rects, DiffArea::insideRects);
        const auto at = WallClock::now();
        if (changed < PillStill::stillBelow) {
            if (s->screenMovingSince)
                log("livemirror: the pills stood still on screen after " +
                    std::to_string(static_cast<long long>(secondsSince(*s->screenMovingSince) * 1000)) + "ms");
        } else if (!s->screenMovingSince || secondsSince(*s->screenMovingSince) < 2.5) {
            // The start of the motion is stamped once and kept through later drops, so the 2.5 s
            // count from the first one: tries at 1 s and 2 s are dropped, one at 2.6 s is taken.
            // Without this limit a pill that animates without pause would not get a still.
            if (!s->screenMovingSince) {
                log("livemirror: snapshot dropped — the pills are still moving on screen (" + std::to_string(changed) +
                    " pixels changed in 120ms), again once they stand still");
                s->screenMovingSince = at;
            }
            // The pixel count covers all the pills together and does not tell which one moved, so
            // each is made to wait.
            for (const auto& pair : pairs) {
                auto mirror = std::ranges::find(s->mirrors, pair.first, &PillMirror::key);
                if (mirror != s->mirrors.end()) candidateAt(*mirror, pair.second.frame);
            }
            co_return false;
        } else {
            log("livemirror: the pills kept moving on screen for 2.5 s (" + std::to_string(changed) +
                " pixels) — taken as they are");
        }
    }

    // Nothing suspends from here on, so the side pointer stays valid to the end. Clearing the
    // stamp gives the next motion its own 2.5 s.
    s->screenMovingSince.reset();
    ++s->snapshots;
    s->lastSnapshotAt = WallClock::now();
    s->activeAtSnapshot = frontWindowDisplay() == display;
    // A snapshot taken for whatever reason restarts the 30 s limit on text snapshots.
    textSnapAt[display] = s->lastSnapshotAt;
    for (const auto& [key, tree] : pairs) {
        auto mirror = std::ranges::find(s->mirrors, key, &PillMirror::key);
        if (mirror == s->mirrors.end()) continue;
        auto still = PillStill::cut(*first, rect, scale, tree);
        // A pill whose crop is empty keeps the still it had.
        if (!still) continue;
        auto image = std::make_shared<const Bitmap>(std::move(*still));
        mirror->still = image;
        showStill(*mirror);
        // Texts and looks are stored only together with a new still, so they describe the picture
        // the mirror holds. The pending place and look are cleared because this still answers
        // them.
        mirror->snapTexts = textValues(tree);
        mirror->look = tree.look(tree.frame);
        mirror->lookSeen.reset();
        mirror->lookCandidate = false;
        mirror->placeSeen.reset();
        mirror->placeCandidate = false;
        kept[std::to_string(display) + "|" + key] = KeptStill{*mirror->look, image, s->lastSnapshotAt, *mirror->snapTexts};
    }
    // A still of the bar was just taken: the icons under the cover are filmed again after it.
    scheduleIconFilming(*s, false);
    log("livemirror: snapshot #" + std::to_string(s->snapshots) + " — " + why + " [display " + std::to_string(display) +
        ", " + std::to_string(first->width) + "×" + std::to_string(first->height) + "px, " +
        std::to_string(milliseconds(MonotonicClock::now() - start)) + "ms, " + std::to_string(windows->size()) +
        " window(s) left out, " + std::to_string(pairs.size()) + " pill(s)]");
    co_return true;
}

} // namespace trelis
