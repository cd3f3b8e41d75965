// The apply-settings step on the program's own start: edits in quick succession are committed once,
// 0.3 s after the last of them.

#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ApplySettingsTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        startHub();
        time.runFor(2s);
    }
    double storedRehideDelay() const {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        return SettingsStore::load(storage).settings.rehideDelay;
    }
    void edit(double delay) {
        hub->settings.modify([delay](SettingsStore& s) { s.rehideDelay = delay; });
        hub->applySettings();
    }
};

TEST_F(ApplySettingsTest, EditsInQuickSuccessionAreCommittedOnce03sAfterTheLast) {
    const double before = storedRehideDelay();
    ASSERT_NE(before, 2.0);
    edit(1.0);
    time.runFor(200ms);
    EXPECT_EQ(storedRehideDelay(), before);  // not yet
    edit(2.0);
    time.runFor(250ms);
    EXPECT_EQ(storedRehideDelay(), before);  // the second edit started the wait again
    time.runFor(2s);
    EXPECT_EQ(storedRehideDelay(), 2.0);
    // The rehide policy follows at once, without the wait.
    edit(3.0);
    EXPECT_EQ(hub->rehide->policy.delay, 3.0);
}

} // namespace
} // namespace trelis::test
