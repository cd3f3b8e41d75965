// The mirrors' clock loop on the simulated desktop, started through the program's own assembly, on
// virtual time: a mirror follows its pill's ticking timer second by second in its drawn texts, a
// clock that stops leaves the loop and the loop ends itself, a mirror drawn from memory carries its
// clock on by whole seconds of its phase, and the loop's wait stays within its bounds.

#include "app/live/LiveModeFixture.h"

#include "platform/Clock.h"
#include "platform/Runtime.h"
#include "sim/SimPills.h"

#include <cmath>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

Instant instantNow() { return JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(WallClock::now())); }

Instant shifted(Instant from, double seconds) {
    return from + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}

class PillMirrorClockTest : public LiveModeFixture {
protected:
    static constexpr const char* bundle = "com.example.brewtimer";

    SimPillText::Clock countdown{};

    // Enters live mode with one pill whose timer counts down from `seconds` (none: a pill without
    // a clock, so that no clock loop runs).
    void enterWithTimer(std::optional<int> seconds) {
        countdown = SimPillText::Clock{seconds.value_or(0), -1, desktop->now(), false};
        SimPill pill;
        if (seconds) pill.texts.push_back({"", Rect::make(30, 4, 30, 16), 1, countdown});
        else pill.texts.push_back({"Steeping", Rect::make(30, 4, 30, 16), 1, std::nullopt});
        pill.images.push_back({"kettle", Rect::make(8, 5, 14, 14)});
        addPill(bundle, pill);
        started();
        report(1);
        time.runFor(6s);
        ASSERT_TRUE(live().isActive);
        ASSERT_FALSE(live().sides.empty());
    }

    LiveMirror::PillMirror* mirror(const std::string& key = bundle) { return LiveModeFixture::mirror(key); }

    // What the mirror draws now in place of the clock.
    std::string drawnClock() {
        auto* m = mirror();
        if (!m || !m->clock.index || static_cast<std::size_t>(*m->clock.index) >= m->bits.size()) return "";
        return m->bits[static_cast<std::size_t>(*m->clock.index)].value;
    }

    // Runs on until the pill's clock is `phase` seconds past one of its flips.
    void runToPhase(double phase) {
        const double since = desktop->now() - countdown.at;
        const double into = since - std::floor(since);
        time.runFor(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::fmod(phase - into + 1.0, 1.0))));
    }
};

TEST_F(PillMirrorClockTest, TheMirrorDrawsItsPillsTimerSecondBySecond) {
    enterWithTimer(600);
    ASSERT_NE(mirror(), nullptr);
    EXPECT_TRUE(live().clockLoop.isValid());
    // Shortly after each flip and in the middle of each second the drawn text is the pill's own.
    runToPhase(0.1);
    for (int second = 0; second < 8; ++second) {
        for (double step : {0.0, 0.4}) {
            if (step > 0) time.runFor(400ms);
            EXPECT_EQ(drawnClock(), SimPills::clockText(countdown, desktop->now())) << "second " << second;
        }
        time.runFor(600ms);
    }
    auto* m = mirror();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->clock.dir, -1);
    EXPECT_TRUE(m->clock.locked);
    // Ticking is not a text change worth a line every second.
    EXPECT_LE(std::ranges::count_if(lines(), [](const auto& line) { return line.find("\" text [") != std::string::npos; }),
              3);
}

TEST_F(PillMirrorClockTest, AClockThatStopsLeavesTheLoopAndTheLoopEndsItself) {
    enterWithTimer(600);
    time.runFor(3s);
    ASSERT_TRUE(live().clockLoop.isValid());
    // The timer is paused: the pill keeps showing the value it stood at.
    SimPill paused;
    paused.texts.push_back({SimPills::clockText(countdown, desktop->now()), Rect::make(30, 4, 30, 16), 1, std::nullopt});
    paused.images.push_back({"kettle", Rect::make(8, 5, 14, 14)});
    desktop->pills.set(keys.at(std::string(bundle) + ".pill"), paused);
    const std::string stoodAt = paused.texts[0].value;
    time.runFor(5s);
    auto* m = mirror();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(drawnClock(), stoodAt);
    EXPECT_EQ(m->clock.dir, 0);
    EXPECT_FALSE(m->clock.next);
    EXPECT_EQ(m->clock.index, 0);
    EXPECT_FALSE(live().clockLoop.isValid());
    // Running again, the pill's next readings bring the mirror back into a new loop.
    countdown = SimPillText::Clock{*ClockState::secondsIn(stoodAt), -1, desktop->now(), false};
    SimPill running = paused;
    running.texts[0] = {"", Rect::make(30, 4, 30, 16), 1, countdown};
    desktop->pills.set(keys.at(std::string(bundle) + ".pill"), running);
    time.runFor(20s);
    runToPhase(0.5);
    EXPECT_EQ(drawnClock(), SimPills::clockText(countdown, desktop->now()));
    EXPECT_TRUE(live().clockLoop.isValid());
}

TEST_F(PillMirrorClockTest, AMirrorDrawnFromMemoryCarriesItsLockedClockOnByWholeSecondsOfItsPhase) {
    enterWithTimer(std::nullopt);
    ASSERT_FALSE(live().clockLoop.isValid());
    // A mirror from memory: its pill is not back, its clock was locked with a flip 0.7 s ago.
    const auto* live0 = mirror();
    ASSERT_NE(live0, nullptr);
    LiveMirror::PillMirror memory = *live0;
    memory.key = memory.name = "com.example.steeper";
    memory.provisional = true;
    memory.copy.reset();
    memory.tree.reset();
    memory.bits = {{"1:05", live0->bits.at(0).frame}};
    memory.texts = memory.values = {"1:05"};
    ClockState clock;
    clock.index = 0;
    clock.dir = -1;
    clock.text = "1:05";
    clock.seconds = 65;
    clock.locked = true;
    clock.tick = shifted(instantNow(), -0.7);
    clock.next = shifted(*clock.tick, 1);
    memory.clock = clock;
    live().sides.at(0).mirrors.push_back(memory);
    live().startClockLoop();

    struct Case {
        double after;  // seconds from now
        const char* shows;
    };
    // The clock flips 0.3 s from now and on every whole second after.
    for (const Case& c : {Case{0.2, "1:05"}, Case{0.35, "1:04"}, Case{1.25, "1:04"}, Case{1.31, "1:03"}, Case{5.4, "0:59"}}) {
        const double before = std::chrono::duration<double>(instantNow() - shifted(*clock.tick, 0.7)).count();
        time.runFor(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.after - before)));
        auto* m = mirror("com.example.steeper");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->bits.at(0).value, c.shows) << "after " << c.after << " s";
        ASSERT_TRUE(m->clock.next);
        // Its next step is the first whole second of the phase after now.
        const double next = std::chrono::duration<double>(*m->clock.next - *clock.tick).count();
        EXPECT_NEAR(next - std::round(next), 0.0, 1e-6);
        EXPECT_GT(std::chrono::duration<double>(*m->clock.next - instantNow()).count(), 0.0);
        EXPECT_LE(std::chrono::duration<double>(*m->clock.next - instantNow()).count(), 1.0);
    }
}

TEST_F(PillMirrorClockTest, AMirrorFromMemoryWithoutALockedClockLeavesTheLoopWithItsTextsUnchanged) {
    enterWithTimer(std::nullopt);
    LiveMirror::PillMirror memory = *mirror();
    const Rect drawnAt = memory.bits.at(0).frame;
    memory.key = memory.name = "com.example.steeper";
    memory.provisional = true;
    memory.copy.reset();
    memory.tree.reset();
    memory.bits = {{"1:05", drawnAt}};
    struct Case {
        const char* what;
        bool locked;
        bool tick;
        int index;
    };
    for (const Case& c : {Case{"unlocked", false, true, 0}, Case{"no tick", true, false, 0}, Case{"index past its texts", true, true, 3}}) {
        live().sides.at(0).mirrors.erase(std::remove_if(live().sides.at(0).mirrors.begin(), live().sides.at(0).mirrors.end(),
                                                        [](const auto& m) { return m.key == "com.example.steeper"; }),
                                         live().sides.at(0).mirrors.end());
        ClockState clock;
        clock.index = c.index;
        clock.dir = -1;
        clock.text = "1:05";
        clock.seconds = 65;
        clock.locked = c.locked;
        if (c.tick) clock.tick = shifted(instantNow(), -3);
        clock.next = instantNow();
        memory.clock = clock;
        live().sides.at(0).mirrors.push_back(memory);
        live().startClockLoop();
        time.runFor(2s);
        auto* m = mirror("com.example.steeper");
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->bits.at(0).value, "1:05") << c.what;
        EXPECT_FALSE(m->clock.next) << c.what;
    }
}

TEST(PillMirrorClockWait, StaysWithinItsBounds) {
    const Instant now = JSONCoding::instantFromReferenceSeconds(1000);
    struct Case {
        std::optional<double> earliest;  // seconds from now
        double wait;
    };
    for (const Case& c : {Case{std::nullopt, 0.05}, Case{-2.0, 0.004}, Case{0.001, 0.004}, Case{0.25, 0.25},
                          Case{0.9999, 0.9999}, Case{3.0, 1.0}}) {
        const auto earliest = c.earliest ? std::optional(shifted(now, *c.earliest)) : std::nullopt;
        EXPECT_NEAR(LiveMirror::clockLoopWait(earliest, now), c.wait, 1e-6);
    }
}

} // namespace
} // namespace trelis::test
