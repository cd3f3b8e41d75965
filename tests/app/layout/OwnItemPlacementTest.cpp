// Placement passes of the application's own items: the boot lead, a concealed section that makes
// the item wait for a reveal, and a pass that steps back while another pass has the bar.

#include "app/support/AppFixture.h"

#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class OwnItemPlacementTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }
    const ItemID item = ItemID::status(TrelisBundle::ownID(), "Trelis.Timer");
};

TEST_F(OwnItemPlacementTest, BeforeAnyAdoptionAPassWaitsTheBootLeadThenForItsSectionToComeOut) {
    hub->settings.modify([&](SettingsStore& s) { s.sectionModel.assignments[item] = Section::hidden; });
    auto pass = spawn(RunLoop::main(), hub->placeOwnItem(item));
    time.runFor(1s);
    EXPECT_TRUE(logged("apply: own " + item.rawValue() + " waits for the boot lead"));
    EXPECT_FALSE(loggedPrefix("apply: own " + item.rawValue() + " section concealed"));
    time.runFor(1500ms);
    EXPECT_TRUE(logged("apply: own " + item.rawValue() + " section concealed — waits for a reveal"));
    EXPECT_TRUE(hub->ownItemsAwaitingReveal->contains(item));
    EXPECT_TRUE(hub->ownItemSectionIsOut(item, {Section::hidden}));
    EXPECT_FALSE(hub->ownItemSectionIsOut(item, {Section::alwaysHidden}));
}

// The panel reports every show and close, also one after which the machine had already settled
// (the bar's own settle came first): an own item waiting for its section still gets its pass.
TEST_F(OwnItemPlacementTest, APanelCloseWithTheMachineAtRestStillPlacesAWaitingItemWhoseSectionIsOut) {
    hub->settings.modify([&](SettingsStore& s) { s.sectionModel.assignments[item] = Section::visible; });
    hub->markOwnItemAwaitingReveal(item);
    ASSERT_TRUE(hub->rehide->state.isConcealed());
    hub->panelClosed();
    time.runFor(100ms);
    EXPECT_FALSE(hub->ownItemsAwaitingReveal->contains(item));
    EXPECT_TRUE(logged("apply: own " + item.rawValue() + " waits for the boot lead"));
}

TEST_F(OwnItemPlacementTest, APassStepsBackWhileAnotherHasTheBarAndComesAgainLater) {
    hub->applying.set(true);
    auto pass = spawn(RunLoop::main(), hub->placeOwnItem(item));
    time.runFor(100ms);
    EXPECT_TRUE(logged("apply: own " + item.rawValue() + " waits for the pass in flight"));
    EXPECT_TRUE(hub->ownItemPassLeads.contains(item));
    ASSERT_TRUE(hub->busyReasons().has_value());
    hub->forgetOwnItem(item);
    EXPECT_FALSE(hub->ownItemPassLeads.contains(item));
    time.runFor(2s);
    EXPECT_EQ(countLogged("apply: own " + item.rawValue() + " waits for the pass in flight"), 1);
}

} // namespace
} // namespace trelis::test
