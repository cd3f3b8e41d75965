// Stills of the real bar under the covers on the simulated desktop: what a still leaves out, the
// shareable content read again until a cover just ordered in is listed, and a pill still that fails
// when a cover never is, rather than filming the cover's own picture as the bar.

#include "app/live/LiveModeFixture.h"

#include "platform/RunLoop.h"
#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverStillsTest : public LiveModeFixture {
protected:
    static constexpr const char* bundle = "com.example.parcelo";

    // The exclusions of a still over the first display's bar, run to their end on virtual time.
    std::optional<std::vector<WindowNumber>> exclusions(LiveMirror::DisplayID display = 1,
                                                        std::chrono::milliseconds wait = 1500ms) {
        auto result = std::make_shared<std::optional<std::optional<std::vector<WindowNumber>>>>();
        auto weak = std::weak_ptr<LiveMirror>(hub->liveMirror);
        auto handle = spawn(RunLoop::main(), [weak, result, display]() -> Task<void> {
            if (auto live = weak.lock()) *result = co_await live->stillExclusions(display, Rect::make(600, 0, 300, 24));
        });
        time.runFor(wait);
        EXPECT_TRUE(result->has_value()) << "the exclusions did not end";
        return result->value_or(std::nullopt);
    }
};

TEST_F(LiveCoverStillsTest, ACoverJustOrderedInIsWaitedForUpToTwelveReads) {
    struct Case {
        int lateReads;        // reads that miss the cover once it is back on screen
        bool listed;          // the exclusions come back
        const char* logLine;  // the retries line, or none
    };
    const Case cases[] = {
        {0, true, nullptr},
        {2, true, "livemirror: cover windows listed after 2 retry(ies)"},
        {11, true, "livemirror: cover windows listed after 11 retry(ies)"},
        {12, false, nullptr},
    };
    liveWithPill(bundle);
    ASSERT_TRUE(live().isActive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateReads);
        // The cover goes off screen and comes back as a window the content has not listed yet.
        live().toggleCoverLifted("test");
        time.runFor(50ms);
        desktop->captures().listNewWindowsAfter(c.lateReads);
        live().toggleCoverLifted("test");
        time.runFor(50ms);
        clearLog();
        const WindowNumber cover = side().cover->overlays.at(0)->window.id();
        const auto list = exclusions();
        EXPECT_EQ(list.has_value(), c.listed);
        if (list) {
            EXPECT_NE(std::ranges::find(*list, cover), list->end());
        }
        EXPECT_EQ(countPrefix("livemirror: cover windows listed after "), c.logLine ? 1 : 0);
        if (c.logLine) {
            EXPECT_TRUE(logged(c.logLine));
        }
    }
    desktop->captures().listNewWindowsAfter(0);
}

TEST_F(LiveCoverStillsTest, WithoutACoverTheFirstReadIsTakenEvenWhenItFailed) {
    started();
    ASSERT_TRUE(live().sides.empty());
    desktop->captures().failNextContentFetch();
    const auto list = exclusions(1, 1ms);
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(countPrefix("livemirror: cover windows listed after "), 0);
}

TEST_F(LiveCoverStillsTest, APillStillFailsWhileACoverGoesUnlisted) {
    addPill(bundle);
    started();
    desktop->captures().listNewWindowsAfter(1000);
    report(1);
    time.runFor(9s);
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(logged("livemirror: snapshot on display " + std::to_string(side().id) +
                       " failed — a cover window was not listed"));
    ASSERT_NE(mirror(bundle), nullptr);
    EXPECT_FALSE(mirror(bundle)->still);

    // Once the covers are listed the next still is taken.
    desktop->captures().listNewWindowsAfter(0);
    live().sides.at(0).lastSnapshotAt = WallClock::time_point{};
    time.runFor(35s);
    EXPECT_TRUE(mirror(bundle)->still);
}

TEST(LiveCoverStillRules, WhatAStillOfTheBarLeavesOut) {
    const Rect strip = Rect::make(600, 0, 300, 24);
    const std::int32_t own = 500;
    struct Case {
        const char* what;
        ShareableWindow window;
        std::optional<std::string> pillHost;
        bool leftOut;
    };
    auto window = [](WindowNumber id, int layer, std::optional<ShareableApplication> owner,
                     std::optional<std::string> title = std::nullopt, Rect frame = Rect::make(650, 0, 100, 24)) {
        return ShareableWindow{id, std::move(title), frame, layer, std::move(owner), true};
    };
    const ShareableApplication ours{own, "com.example.ambrel"};
    const ShareableApplication other{77, "com.example.notekeep"};
    const ShareableApplication host{88, "com.example.pillhost"};
    const Rect elsewhere = Rect::make(100, 300, 200, 200);
    const Case cases[] = {
        {"our own window, anywhere", window(1, 25, ours, std::nullopt, elsewhere), std::nullopt, true},
        {"a surface over the strip", window(2, 101, other), std::nullopt, true},
        {"another program's ordinary window", window(3, 0, other, std::nullopt, elsewhere), std::nullopt, true},
        {"the bar window without a pill host", window(4, 24, std::nullopt, "Menubar"), std::nullopt, false},
        {"the bar window with a pill host", window(4, 24, std::nullopt, "Menubar"), "com.example.pillhost", true},
        {"the bar window elsewhere", window(4, 24, std::nullopt, "Menubar", elsewhere), "com.example.pillhost", false},
        {"the pill host's own window", window(5, 25, host), "com.example.pillhost", false},
        {"another program at the menu level", window(6, 24, other), "com.example.pillhost", true},
        {"another program below the menu level", window(7, 22, other), "com.example.pillhost", false},
        {"a system window at the menu level", window(8, 25, std::nullopt), "com.example.pillhost", false},
        {"a program without a bundle at the menu level", window(9, 25, ShareableApplication{66, ""}),
         "com.example.pillhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LiveMirror::StillExclusionRules rules{strip, own, {2}, c.pillHost};
        const auto out = LiveMirror::exclusionsFrom(ShareableContent{{}, {c.window}}, rules);
        EXPECT_EQ(!out.empty(), c.leftOut);
    }
}

} // namespace
} // namespace trelis::test
