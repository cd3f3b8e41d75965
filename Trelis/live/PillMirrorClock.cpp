// The mirrors' clock loop: the one place that keeps every mirror's clock moving. A mirror of a
// present pill is read again with the quick probe close to the moment its clock should flip, so
// that the mirror follows the real text; a mirror drawn from memory has no pill to read and carries
// its last calibrated clock on by itself, one step per whole second. The loop wakes only for the
// earliest pending step and ends itself when no mirror has one, so live mode without running
// clocks costs nothing.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "platform/Executor.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;

namespace {

using Secs = std::chrono::duration<double>;

Instant instantNow() { return JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(WallClock::now())); }

Instant later(Instant from, double seconds) { return from + std::chrono::duration_cast<Instant::duration>(Secs(seconds)); }

double secondsBetween(Instant from, Instant to) { return Secs(to - from).count(); }

} // namespace

void LiveMirror::setClock(PillMirror& mirror, ClockState clock) {
    mirror.clock = std::move(clock);
    if (mirror.clock.next) startClockLoop();
}

void LiveMirror::startClockLoop() {
    if (clockLoop.isValid() && !clockLoop.isDone()) return;
    clockLoop = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> { co_await runClockLoop(weak); });
}

std::optional<Instant> LiveMirror::earliestClockStep() const {
    std::optional<Instant> earliest;
    for (const auto& side : sides)
        for (const auto& mirror : side.mirrors)
            if (!mirror.dropped && mirror.clock.next && (!earliest || *mirror.clock.next < *earliest))
                earliest = mirror.clock.next;
    return earliest;
}

double LiveMirror::clockLoopWait(std::optional<Instant> earliest, Instant now) {
    if (!earliest) return 0.05;
    return std::clamp(secondsBetween(now, *earliest), 0.004, 1.0);
}

Task<void> LiveMirror::runClockLoop(std::weak_ptr<LiveMirror> weak) {
    while (true) {
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self || !self->isActive) break;
        if (self->handingOver || self->exiting) {
            self.reset();
            (void)co_await sleepFor(200ms);
            continue;
        }
        // Mirrors are named by display and key: a step may wait, and the lists may change meanwhile.
        std::vector<std::pair<DisplayID, std::string>> due;
        for (const auto& side : self->sides)
            for (const auto& mirror : side.mirrors)
                if (!mirror.dropped && mirror.clock.next) due.emplace_back(side.id, mirror.key);
        if (due.empty()) break;
        const Instant limit = later(instantNow(), 0.002);
        for (const auto& [display, key] : due) {
            auto* s = self->side(display);
            if (!s) continue;
            auto mirror = std::ranges::find(s->mirrors, key, &PillMirror::key);
            if (mirror == s->mirrors.end() || !mirror->clock.next || *mirror->clock.next > limit) continue;
            co_await self->tickClock(display, key);
            if (isCancelled()) co_return;
        }
        const double wait = clockLoopWait(self->earliestClockStep(), instantNow());
        self.reset();
        (void)co_await sleepFor(Secs(wait));
    }
    if (auto self = weak.lock()) {
        // Detached before it is dropped, so that clearing the field does not cancel this very task.
        self->clockLoop.detach();
        self->clockLoop = {};
    }
}

Task<void> LiveMirror::tickClock(DisplayID display, std::string key) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return;
    auto mirror = std::ranges::find(s->mirrors, key, &PillMirror::key);
    if (mirror == s->mirrors.end()) co_return;
    const Instant now = instantNow();
    if (mirror->provisional) {
        auto clock = mirror->clock;
        const auto index = clock.index ? static_cast<std::size_t>(*clock.index) : mirror->bits.size();
        const auto text = clock.locked && clock.tick && index < mirror->bits.size() ? clock.textAt(now) : std::nullopt;
        if (!text) {
            clock.next.reset();
            mirror->clock = clock;
            co_return;
        }
        if (mirror->bits[index].value != *text) {
            auto bits = mirror->bits;
            bits[index].value = *text;
            applyTexts(*mirror, bits, display, "carried on", WallClock::now(), true);
        }
        // The millisecond of slack lets a step that wakes a hair early count that whole second.
        clock.next = later(*clock.tick, std::floor(secondsBetween(*clock.tick, now) + 0.001) + 1);
        mirror->clock = clock;
        co_return;
    }
    if (!mirror->tree || mirror->reading || !mirror->copy) {
        mirror->clock.next = later(now, 0.1);
        co_return;
    }
    mirror->reading = true;
    mirror->clock.next.reset();
    const PillTree tree = *mirror->tree;
    const AXElement element = mirror->copy->element;
    auto probed = co_await quickRead(tree, element);

    s = side(display);
    mirror = s ? std::ranges::find(s->mirrors, key, &PillMirror::key) : decltype(mirror){};
    if (!s || mirror == s->mirrors.end()) co_return;
    mirror->reading = false;
    if (!isActive || exiting || handingOver || mirror->provisional) co_return;
    const Instant readAt = instantNow();
    if (std::holds_alternative<PillProbe::Reread>(probed)) {
        const auto index = std::ranges::find(sides, display, &Side::id) - sides.begin();
        co_await remeasurePills(static_cast<std::size_t>(index), "clock", true);
        s = side(display);
        mirror = s ? std::ranges::find(s->mirrors, key, &PillMirror::key) : decltype(mirror){};
        if (!s || mirror == s->mirrors.end()) co_return;
    } else if (auto* values = std::get_if<std::vector<std::string>>(&probed)) {
        mirror->tree = mirror->tree->withValues(*values);
        std::vector<TextBit> bits;
        for (const auto& node : mirror->tree->staticTextNodes()) bits.push_back({node.value, node.frame});
        std::ranges::stable_sort(bits, {}, [](const TextBit& bit) { return bit.frame.minX(); });
        applyTexts(*mirror, bits, display, "clock", WallClock::now(), false);
    } else {
        mirror->lastRead = WallClock::now();
    }
    // Someone else set the next step since this one began (the reading's own calibration, say).
    auto clock = mirror->clock;
    if (clock.next || clock.dir == 0 || !clock.tick) co_return;
    if (clock.locked && clock.due) {
        if (secondsBetween(*clock.due, readAt) > 0.4) {
            // The expected flip did not come: the phase is no longer trusted.
            clock.locked = false;
            clock.due.reset();
            clock.next = later(readAt, 0.04);
        } else {
            clock.next = later(readAt, 0.012);
        }
    } else if (secondsBetween(*clock.tick, readAt) > 2.6) {
        // The real clock has stood still: it is no running clock any more.
        ClockState stopped;
        stopped.index = clock.index;
        clock = stopped;
    } else {
        clock.next = later(readAt, 0.04);
    }
    mirror->clock = clock;
}

Task<PillProbe::Quick> LiveMirror::quickRead(PillTree tree, AXElement element) {
    auto reader = pillReader();
    if (!reader) co_return PillProbe::Reread{};
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    auto probed = reader->quick(tree, element);
    co_await on(back);
    co_return probed;
}

} // namespace trelis
