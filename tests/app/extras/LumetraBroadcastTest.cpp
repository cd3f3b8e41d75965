// The bar-ink broadcast, started with the program on the simulated desktop: other processes hear
// "dark" or "light" from the chevron's button when the bar's appearance changes and whenever they
// ask, also after the chevron left the bar.

#include "app/support/AppFixture.h"

#include "Trelis/extras/LumetraBroadcast.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"
#include "sim/SimImagery.h"
#include "sim/SimNotificationCenter.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LumetraBroadcastScenario : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        token = desktop->distributedCenter().addNotificationObserver(
            "com.vesk9.Lumetra", [this](const Notification& note) { heard.push_back(note.object.value_or("")); });
    }
    void TearDown() override {
        desktop->distributedCenter().removeObserver(token);
        AppFixture::TearDown();
    }
    void ask() {
        desktop->distributedCenter().post(Notification{"com.vesk9.Lumetra.request", "com.example.inkwell", {}});
        time.runFor(100ms);
    }
    void switchAppearance(bool dark) {
        desktop->setAppearance(dark ? SimAppearance::dark : SimAppearance::light);
        time.runFor(100ms);
    }

    NotificationCenter::Token token = 0;
    std::vector<std::string> heard;
};

TEST_F(LumetraBroadcastScenario, EachChangeOfInkIsPostedOnceAndEveryRequestIsAnswered) {
    startHub();
    time.runFor(1s);
    ASSERT_EQ(heard, (std::vector<std::string>{"light app.vesk9.Trelis"}));

    switchAppearance(true);
    switchAppearance(true);
    EXPECT_EQ(heard.back(), "dark app.vesk9.Trelis");
    EXPECT_EQ(heard.size(), 2u);
    ask();
    EXPECT_EQ(heard, (std::vector<std::string>{"light app.vesk9.Trelis", "dark app.vesk9.Trelis", "dark app.vesk9.Trelis"}));

    // Without the chevron the last ink is still told, and the appearance is no longer followed.
    hub->settings.modify([](SettingsStore& s) { s.showStatusItem = false; });
    hub->applySettings();
    time.runFor(1s);
    heard.clear();
    switchAppearance(false);
    EXPECT_TRUE(heard.empty());
    ask();
    EXPECT_EQ(heard, (std::vector<std::string>{"dark app.vesk9.Trelis"}));
}

// A bar too full for the chevron stacks it behind the system's toggle: the ink it cannot be seen
// in says nothing, and the change is told once the chevron shows again.
TEST_F(LumetraBroadcastScenario, AnInkChangeWhileTheChevronIsCoveredIsToldWhenItShowsAgain) {
    startHub();
    time.runFor(1s);
    ASSERT_EQ(heard, (std::vector<std::string>{"light app.vesk9.Trelis"}));
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && chevron->item);
    auto frame = chevron->item->windowFrame();
    ASSERT_TRUE(frame);

    desktop->setBarRoom(1, frame->maxX() - 1);
    time.runFor(200ms);
    ASSERT_EQ(chevron->item->windowVisible(), false);
    switchAppearance(true);
    EXPECT_EQ(heard, (std::vector<std::string>{"light app.vesk9.Trelis"}));

    desktop->setBarRoom(1, std::nullopt);
    time.runFor(200ms);
    ASSERT_EQ(chevron->item->windowVisible(), true);
    EXPECT_EQ(heard, (std::vector<std::string>{"light app.vesk9.Trelis", "dark app.vesk9.Trelis"}));
}

TEST_F(LumetraBroadcastScenario, NoRequestIsAnsweredBeforeTheInkIsKnown) {
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto loaded = SettingsStore::load(storage);
    loaded.settings.showStatusItem = false;
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    startHub();
    time.runFor(1s);
    ask();
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(hub->lumetraBroadcast);
    EXPECT_FALSE(hub->lumetraBroadcast->isDark);
}

} // namespace
} // namespace trelis::test
