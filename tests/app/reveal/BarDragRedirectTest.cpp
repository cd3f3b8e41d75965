#include "Trelis/reveal/BarDragRedirect.h"

#include "app/reveal/TapFixture.h"

namespace trelis {
namespace {

using namespace std::chrono_literals;

class BarDragRedirectTest : public test::TapFixture {};

TEST_F(BarDragRedirectTest, TheRedirectKeepsADragInsideTheZoneAtItsStart) {
    BarDragRedirect redirect;
    redirect.attach(&desktop.events(), &desktop);
    // Zone and anchor in screen coordinates (y up): the zone is a panel below the bar.
    ASSERT_TRUE(redirect.arm(Rect::make(600, 600, 300, 300), Point{800, 970}));
    post(EventType::leftMouseDragged, {700, 200});  // global: inside the zone
    post(EventType::leftMouseDragged, {100, 200});  // outside it
    auto delivered = desktop.events().delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].event.location, (Point{800, 12}));
    EXPECT_EQ(delivered[1].event.location, (Point{100, 200}));
    EXPECT_EQ(redirect.lastPointer(), (Point{100, 200}));

    post(EventType::leftMouseUp, {700, 250});
    EXPECT_EQ(redirect.takeDrop(), (BarDragRedirect::Drop{{700, 250}, true}));
    EXPECT_FALSE(redirect.takeDrop());
    desktop.events().clearDelivered();
    post(EventType::leftMouseDragged, {700, 200});  // disarmed by the drop
    EXPECT_EQ(desktop.events().delivered().at(0).event.location, (Point{700, 200}));
}

} // namespace
} // namespace trelis
