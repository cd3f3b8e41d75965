// The hands of the apply pass: each move becomes a synthetic ⌘-drag through the engine's mover;
// after every drag the bar is read until the icon holds still, the landing is verified against
// its neighbours, a clearly missed target gets one retry, and every outcome goes into the report.

#include "Trelis/apply/ApplyPass.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/OverflowToggle.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/ItemMover.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/PlacementGeometry.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"

#include <cmath>
#include <cstdio>

namespace trelis::ApplyPass {

using namespace std::chrono_literals;

namespace {

// Carries out a list of moves one at a time, reading the bar afresh around each drag because every
// drag can shift the other icons. For each move the live frames decide whether a drag is needed
// and where it should end; the drag is sent, the bar is left to settle, and the new frames decide
// between success, one retry and failure. The same slot test serves before and after the drag, so
// an icon already in place is not dragged. The hub is handed the readings the loop acts on, and a
// run of drags that move nothing ends the pass early.
constexpr auto settleFirst = 150ms;
constexpr auto settleStep = 45ms;
constexpr auto settleLimit = 900ms;
// Both ends of a drag share this height, so start and target differ only in x.
constexpr double dragY = 12;
constexpr double retryDistance = 4;
constexpr double unmovedDistance = 0.5;
constexpr int stuckLimit = 2;

// Whole values print without a decimal, others with one: 812 gives "812" and 812.46 gives "812.5".
std::string number(double value) {
    char text[32];
    if (std::nearbyint(value) == value) std::snprintf(text, sizeof text, "%.0f", value);
    else std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string orDash(const std::optional<ItemID>& id) { return id ? id->rawValue() : "-"; }

// Returns a copy, so the result outlives the map, which the drag loop replaces after each reading.
std::optional<Rect> frameOf(const FramesMap& frames, const ItemID& key) {
    auto found = frames.find(key);
    if (found == frames.end()) return std::nullopt;
    return found->second;
}

bool isOwnBundle(const ItemID& item) {
    auto bundle = item.bundleID();
    return bundle && TrelisBundle::allOwnBundleIDs().contains(*bundle);
}

// The drag's path reached the chevron or went left of it, or the chevron cannot be told.
bool touchesHidden(const AppState& state, const EngineSnapshot& snapshot, const FramesMap& frames, double from,
                   double to) {
    auto own = state.ownStatusItemInSnapshot(snapshot);
    if (!own) return true;
    auto chevron = frameOf(frames, own->id.rosterKey());
    if (!chevron) return true;
    // Only the left end of the path matters. With the chevron at 800, a drag from 900 to 700
    // touches Hidden, as does one from 700 to 900, but 900 to 820 does not.
    return chevron->midX() >= std::min(from, to);
}

} // namespace

// A neighbour that was not named and one that has no frame both come back empty; a caller that
// must tell them apart has to check the move itself.
NeighbourFrames neighbourFrames(const FramesMap& frames, const std::optional<ItemID>& after,
                                const std::optional<ItemID>& before) {
    NeighbourFrames found;
    if (after) found.after = frameOf(frames, *after);
    if (before) found.before = frameOf(frames, *before);
    return found;
}

// Compares middles, and equal ones pass. Neighbours at 500 and 600 accept an item at 560, even
// with other icons in between. A neighbour without a frame sets no limit, so with none framed any
// item that has a frame passes.
bool inSlot(const FramesMap& frames, const Move& move) {
    auto frame = frameOf(frames, move.item);
    if (!frame) return false;
    auto neighbours = neighbourFrames(frames, move.after, move.before);
    if (neighbours.after && frame->midX() < neighbours.after->midX()) return false;
    if (neighbours.before && frame->midX() > neighbours.before->midX()) return false;
    return true;
}

// With one neighbour, the target puts the item's middle half its width plus 2 pt beyond that
// neighbour's edge. For a 30 pt item, a right neighbour starting at 800 gives 783, never less than
// 200; a left neighbour ending at 500 gives 517, at most `barRight` minus 60. `fallback` supplies
// the width when the item has no live frame.
std::optional<double> aimX(const FramesMap& frames, const Move& move, const Rect& fallback, double barRight) {
    auto neighbours = neighbourFrames(frames, move.after, move.before);
    const double width = frameOf(frames, move.item).value_or(fallback).size.width;
    if (neighbours.after && neighbours.before)
        return PlacementGeometry::dropX(*neighbours.after, *neighbours.before, barRight);
    if (neighbours.before) {
        double x = neighbours.before->minX() - width / 2 - 2;
        return x <= 200 ? 200 : x;
    }
    if (neighbours.after) return std::min(neighbours.after->maxX() + width / 2 + 2, barRight - 60);
    return std::nullopt;
}

// The time limit is tested before each round, so the last reading may come in a little after it.
// The caller gets the latest reading whether or not the icon came to rest.
Task<EngineSnapshot> settle(ItemID item, AgentBarEngine& engine, AppState& state) {
    co_await sleepFor(settleFirst);
    const auto start = MonotonicClock::now();
    EngineSnapshot previous = co_await engine.snapshot();
    int stable = 0;
    while (MonotonicClock::now() - start < settleLimit) {
        co_await sleepFor(settleStep);
        EngineSnapshot next = co_await engine.snapshot();
        auto before = frameOf(liveFrames(previous, state), item);
        auto now = frameOf(liveFrames(next, state), item);
        // Two equal comparisons in a row take three matching readings. Having no live frame in
        // both readings also counts as equal, so an icon that has vanished or is trapped doesn't
        // use up the whole limit.
        stable = before == now ? stable + 1 : 0;
        previous = std::move(next);
        if (stable >= 2) break;
    }
    co_return previous;
}

// Each move ends in exactly one of the report's applied, skipped or failed lists, including those
// left over when the loop stops early.
Task<bool> drags(std::vector<Move> moves, AppState& state, AgentBarEngine& engine, ApplyReport& report,
                 double barRight) {
    const ItemMover::Context mover{state.environment().desktop, state.environment().log};
    (void)co_await engine.snapshot();
    if (moves.empty()) co_return false;
    int stuckInARow = 0;
    bool touchedHidden = false;

    for (std::size_t index = 0; index < moves.size(); ++index) {
        // Moves settled without a drag leave the counter alone, so two stuck drags with a skipped
        // move between them still stop the loop. If the first two of five moves get stuck, the
        // other three are reported as failed.
        if (stuckInARow >= stuckLimit) {
            const std::size_t left = moves.size() - index;
            state.log("apply: " + std::to_string(stuckLimit) + " drags in a row didn't land with the « on the bar — stopping, " +
                      std::to_string(left) + " move(s) left");
            for (std::size_t rest = index; rest < moves.size(); ++rest) report.failed.push_back(moves[rest].item);
            co_return touchedHidden;
        }
        const Move& move = moves[index];
        const std::string name = move.item.rawValue();

        EngineSnapshot snapshot = co_await engine.snapshot();
        state.processSnapshot(snapshot);
        FramesMap frames = liveFrames(snapshot, state);
        auto frame = frameOf(frames, move.item);
        if (!frame) {
            state.log("apply: " + name + " has no frame — skipped");
            report.skipped.push_back({move.item, MovePlan::Skip::notOnScreen});
            continue;
        }
        // Needed because `inSlot` ignores neighbours without a frame. Without this check, an item
        // whose neighbours are both off the bar would be reported as applied without being placed.
        const bool neighboursFramed = (!move.after || frames.contains(*move.after)) &&
                                      (!move.before || frames.contains(*move.before));
        if (inSlot(frames, move) && neighboursFramed) {
            state.log("apply: " + name + " already in slot");
            report.applied.push_back(move.item);
            continue;
        }
        auto target = aimX(frames, move, *frame, barRight);
        if (!target) {
            state.log("apply: " + name + " has no live neighbour to aim at — failed");
            report.failed.push_back(move.item);
            continue;
        }
        // The negated comparisons also turn away a middle that is not a number.
        if (!MenuBarGeometry::isAtBarHeight(*frame) || !(frame->midX() > 0) || !(frame->midX() < barRight)) {
            state.log("apply: " + name + " frame outside the band (" + number(frame->minX()) + ", " +
                      number(frame->minY()) + ", " + number(frame->size.width) + ", " + number(frame->size.height) +
                      ") — failed");
            report.failed.push_back(move.item);
            continue;
        }

        // Kept from before the first drag: it is the reference for the unmoved test below, also
        // after a retry.
        const Rect startFrame = *frame;
        state.log("apply: drag " + name + " x=" + number(startFrame.midX()) + " → " + number(*target) + " (after " +
                  orDash(move.after) + ", before " + orDash(move.before) + ")");
        const bool ownBundle = isOwnBundle(move.item);
        // Judged on the frames from before the drag, while the chevron is still where the path
        // will meet it. Once true, it stays true for the rest of the pass.
        touchedHidden = touchedHidden || touchesHidden(state, snapshot, frames, startFrame.midX(), *target);
        co_await ItemMover::cmdDrag(mover, {startFrame.midX(), dragY}, {*target, dragY}, ownBundle, false);

        snapshot = co_await settle(move.item, engine, state);
        state.processSnapshot(snapshot);
        frames = liveFrames(snapshot, state);

        // The retry aims anew, since the neighbours may have shifted. If the item landed at 610
        // and the new aim is 640, it is dragged again; at 637 it is within 4 pt and is left alone.
        // An item without a live frame gets no retry.
        if (!inSlot(frames, move))
            if (auto now = frameOf(frames, move.item))
                if (auto again = aimX(frames, move, startFrame, barRight);
                    again && std::abs(*again - now->midX()) > retryDistance) {
                    const double from = now->midX();
                    state.log("apply: retry " + name + " x=" + number(from) + " → " + number(*again) + " (jump)");
                    touchedHidden = touchedHidden || touchesHidden(state, snapshot, frames, from, *again);
                    co_await ItemMover::cmdDrag(mover, {from, dragY}, {*again, dragY}, ownBundle, true);
                    snapshot = co_await settle(move.item, engine, state);
                    state.processSnapshot(snapshot);
                    frames = liveFrames(snapshot, state);
                }

        const bool verified = inSlot(frames, move);
        auto landed = frameOf(frames, move.item);
        state.log("apply: " + name + " landed at x=" + (landed ? number(landed->midX()) : std::string("-1")) +
                  " verified=" + (verified ? "true" : "false"));
        if (verified) {
            report.applied.push_back(move.item);
            stuckInARow = 0;
            continue;
        }
        // An item that lost its live frame doesn't count as unmoved, so it resets the stuck
        // counter and can't be noted as a bounce.
        const bool unmoved = landed && std::abs(landed->midX() - startFrame.midX()) < unmovedDistance;
        // A drag counts as stuck only while the « is found; any other miss starts the count again.
        if (unmoved && OverflowToggle::find(state.overflowContext())) ++stuckInARow;
        else stuckInARow = 0;
        // `noteBounce` comes last so that the hub is told only of other applications' items that
        // stayed put, and `unmoved` guarantees that `landed` holds a frame. When it returns true,
        // the item is reported as pinned and given up instead of failed.
        if (!ownBundle && move.item.bundleID() && unmoved && state.noteBounce(move.item, landed->midX())) {
            report.skipped.push_back({move.item, MovePlan::Skip::pinned});
            report.gaveUp.push_back(move.item);
        } else {
            report.failed.push_back(move.item);
        }
    }
    co_return touchedHidden;
}

} // namespace trelis::ApplyPass
