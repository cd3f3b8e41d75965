// The system's icon spacing as the Behavior pane applies it on the started program: the pair of
// global preferences written or removed, the applications still on the old spacing remembered,
// the reopen request stored, and nothing at all when the preferences refuse the write.

#include "app/support/AppFixture.h"

#include "Trelis/settings/IconSpacingApplier.h"
#include "core/model/IconSpacing.h"
#include "platform/UserDefaults.h"
#include "sim/SimPreferences.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Drives IconSpacingApplier against the simulated desktop's preferences, then reads the outcome
// back from the places it touches: the two keys in the global domain, the log, and the reopen
// request in the hub's own defaults. The tests that apply a spacing start the hub and let 2 s of
// virtual time pass first, because apply works through the hub. Reading a stored spacing needs
// only the preferences, so that test starts no hub.
class IconSpacingApplierTest : public AppFixture {
protected:
    std::optional<DefaultsValue> global(std::string_view key) {
        return desktop->preferences().copyValue(IconSpacingApplier::globalDomain, std::string(key));
    }
};

TEST_F(IconSpacingApplierTest, EachPresetWritesItsPairOrRemovesBothKeysAndAsksToReopenOnBehavior) {
    buildRealisticBar();
    startHub();
    time.runFor(2s);
    struct Case {
        std::int64_t spacing;
        std::optional<std::int64_t> padding;  // none: both keys removed
        std::string line;
    };
    // The padding is not simply the spacing: 28 goes with 16, 1 with 6, and only 8 with itself. 16
    // is the default and is stored as the absence of both keys.
    const Case cases[] = {
        {28, 16, "spacing: applied 28 — spacing=28 padding=16"},
        {1, 6, "spacing: applied 1 — spacing=1 padding=6"},
        {8, 8, "spacing: applied 8 — spacing=8 padding=8"},
        {16, std::nullopt, "spacing: applied 16 — keys deleted"},
    };
    for (const auto& c : cases) {
        // Cleared in each round, so the request found below comes from this call and not from the
        // preset before it.
        hub->environment().defaults->remove("trelis.reopenSettingsAfterRelaunch");
        EXPECT_TRUE(IconSpacingApplier::apply(c.spacing, *hub)) << c.spacing;
        EXPECT_TRUE(logged(c.line)) << c.line;
        if (c.padding) {
            EXPECT_EQ(global(IconSpacing::spacingKey), std::optional<DefaultsValue>(c.spacing));
            EXPECT_EQ(global(IconSpacing::paddingKey), std::optional<DefaultsValue>(*c.padding));
        } else {
            EXPECT_FALSE(global(IconSpacing::spacingKey));
            EXPECT_FALSE(global(IconSpacing::paddingKey));
        }
        // For 16 nothing is stored any more, so this also proves that a missing key reads back as
        // 16.
        EXPECT_EQ(IconSpacingApplier::currentSpacing(desktop->preferences()), c.spacing);
        EXPECT_EQ(hub->environment().defaults->string("trelis.reopenSettingsAfterRelaunch"),
                  std::optional<std::string>("Behavior"));
    }
    // The applications with icons on the bar are remembered and named while they run.
    auto stale = IconSpacingApplier::staleApps(*hub);
    EXPECT_FALSE(stale.empty());
    EXPECT_TRUE(std::ranges::is_sorted(stale));
}

TEST_F(IconSpacingApplierTest, AFailedWriteLogsAndChangesNothing) {
    startHub();
    time.runFor(2s);
    // A first write that succeeds leaves 20 and 16 behind. Both differ from the 8 and 8 the
    // refused write would store, so a change to either key would show.
    ASSERT_TRUE(IconSpacingApplier::apply(20, *hub));
    // The successful write stored a request too; without this removal the last check would find
    // that one.
    hub->environment().defaults->remove("trelis.reopenSettingsAfterRelaunch");
    desktop->preferences().writesFail = true;
    EXPECT_FALSE(IconSpacingApplier::apply(8, *hub));
    EXPECT_TRUE(logged("spacing: preferences write failed"));
    EXPECT_EQ(global(IconSpacing::spacingKey), std::optional<DefaultsValue>(std::int64_t{20}));
    EXPECT_EQ(global(IconSpacing::paddingKey), std::optional<DefaultsValue>(std::int64_t{16}));
    EXPECT_FALSE(hub->environment().defaults->string("trelis.reopenSettingsAfterRelaunch"));
}

TEST_F(IconSpacingApplierTest, AStoredSpacingReadsAsTheNearestPresetWithItsName) {
    struct Case {
        std::optional<DefaultsValue> stored;
        std::int64_t preset;
        const char* name;
    };
    // 10 is 2 away from 8 but 6 away from 16, so it reads as Tight. Text in place of a number
    // falls back to 16, just as a missing value does.
    const Case cases[] = {{DefaultsValue(std::int64_t{10}), 8, "Tight"},
                          {DefaultsValue(std::int64_t{2}), 1, "Tightest"},
                          {DefaultsValue(std::int64_t{30}), 28, "Widest"},
                          {DefaultsValue("wide"), 16, "Default"},
                          {std::nullopt, 16, "Default"}};
    for (const auto& c : cases) {
        desktop->preferences().setValue(IconSpacingApplier::globalDomain, std::string(IconSpacing::spacingKey), c.stored);
        const auto preset = IconSpacingApplier::currentSpacing(desktop->preferences());
        EXPECT_EQ(preset, c.preset);
        EXPECT_EQ(IconSpacingApplier::presetName(preset), c.name);
    }
}

} // namespace
} // namespace trelis::test
