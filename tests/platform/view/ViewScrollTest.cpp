// Scroll views in a window of the program: offsets kept per identity and clamped to the content,
// scrolling to a view by its id (made or not yet made by a lazy stack), and geometry reports.

#include "platform/view/ViewHost.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace trelis {
namespace {

class ViewScrollTest : public test::ViewWindowTest {
protected:
    // A window of 300 × 200 points.
    ViewScrollTest() : ViewWindowTest(Rect::make(100, 300, 300, 200)) {}
};

// 100 rows of 30 points, each named "row-N", made on demand.
View rows(std::vector<std::string>* made = nullptr, std::function<void(const ScrollGeometry&)> report = {},
          std::string name = "list") {
    std::vector<std::string> ids;
    for (int i = 0; i < 100; ++i) ids.push_back("row-" + std::to_string(i));
    return Views::scrollView(Views::lazyVStack(ids, 30, [made](std::size_t i) {
                                 if (made) made->push_back("row-" + std::to_string(i));
                                 return Views::text("Row " + std::to_string(i)).frame({.maxWidth = std::numeric_limits<double>::infinity()});
                             }, HorizontalAlignment::leading, 0),
                             ScrollAxis::vertical, std::move(report))
        .id(std::move(name));
}

TEST_F(ViewScrollTest, ScrollingToAnIdPutsTheViewAtTheAnchorWithinTheContent) {
    struct Case {
        const char* name;
        double from;  // the offset before
        std::string id;
        std::optional<Alignment> anchor;
        double offset;  // after
    };
    const Case cases[] = {
        {"to the top", 0, "row-50", Alignment::top, 1500},
        {"to the middle", 0, "row-50", Alignment::center, 1500 + 15 - 100},
        {"to the bottom", 0, "row-50", Alignment::bottom, 1530 - 200},
        {"the least scroll down", 0, "row-50", std::nullopt, 1530 - 200},
        {"the least scroll up", 2000, "row-50", std::nullopt, 1500},
        {"already in view stays", 1400, "row-50", std::nullopt, 1400},
        {"the last row clamps", 0, "row-99", Alignment::top, 3000 - 200},
        {"an unknown id does nothing", 700, "row-500", Alignment::top, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> made;
        auto host = open(rows(&made));
        host->setScrollOffset("list", {0, c.from});
        made.clear();
        host->scrollTo(c.id, c.anchor);
        ASSERT_TRUE(host->scrollGeometry("list"));
        EXPECT_DOUBLE_EQ(host->scrollGeometry("list")->contentOffset.y, c.offset);
        // What shows is what is made.
        if (c.offset != c.from) {
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(made.front(), "row-" + std::to_string(static_cast<int>(c.offset / 30)));
        }
    }
}

TEST_F(ViewScrollTest, AnOffsetBelongsToTheScrollViewsIdentityAndIsReported) {
    std::vector<ScrollGeometry> reports;
    const auto report = [&](const ScrollGeometry& geometry) { reports.push_back(geometry); };
    auto host = open(rows(nullptr, report));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (ScrollGeometry{{0, 0}, {300, 3000}, {300, 200}}));

    host->setScrollOffset("list", {0, 450});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].contentOffset, (Point{0, 450}));
    // Past the end it stops at the end.
    host->setScrollOffset("list", {0, 1e6});
    EXPECT_EQ(reports.back().contentOffset, (Point{0, 2800}));

    // An update of the same scroll view keeps its offset and reports nothing new.
    host->setScrollOffset("list", {0, 450});
    const std::size_t before = reports.size();
    host->setRoot(rows(nullptr, report));
    EXPECT_EQ(host->scrollGeometry("list")->contentOffset, (Point{0, 450}));
    EXPECT_EQ(reports.size(), before);

    // A scroll view of a new identity starts at the top; the old offset is gone with the old one.
    host->setRoot(rows(nullptr, report, "other"));
    EXPECT_FALSE(host->scrollGeometry("list"));
    EXPECT_EQ(host->scrollGeometry("other")->contentOffset, (Point{0, 0}));
    host->setRoot(rows(nullptr, report));
    EXPECT_EQ(host->scrollGeometry("list")->contentOffset, (Point{0, 0}));
}

// The wheel over a scroll view moves its content along its own axes, clamped; a view inside it
// with a scroll handler of its own takes the wheel instead.
TEST_F(ViewScrollTest, TheWheelScrollsTheInnermostTakerUnderThePointer) {
    std::vector<ScrollEvent> handled;
    auto host = open(Views::vStack({Views::text("Own wheel").frame({.height = 40}).onScroll([&](const ScrollEvent& e) {
                                        handled.push_back(e);
                                    }),
                                    rows().frame({.height = 160})}));
    const auto offset = [&] { return host->scrollGeometry("list")->contentOffset; };

    driver.scroll(element("AXStaticText", "Row 1"), 0, -90);
    EXPECT_EQ(offset(), (Point{0, 90}));
    driver.scroll(element("AXStaticText", "Row 4"), 0, 30);
    EXPECT_EQ(offset(), (Point{0, 60}));
    driver.scroll(element("AXStaticText", "Row 3"), -50, 0);  // a vertical list has no sideways room
    EXPECT_EQ(offset(), (Point{0, 60}));
    driver.scroll(element("AXStaticText", "Row 3"), 0, 1000);
    EXPECT_EQ(offset(), (Point{0, 0}));
    driver.scroll(element("AXStaticText", "Row 0"), 0, -1e6);
    EXPECT_EQ(offset(), (Point{0, 3000 - 160}));
    EXPECT_TRUE(handled.empty());

    driver.scroll(element("AXStaticText", "Own wheel"), 0, -20);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].deltaY, -20);
    EXPECT_EQ(offset(), (Point{0, 3000 - 160}));
}

// An animated scroll glides the content on the media clock: half way through a linear one the row
// stands half way, and at its end where an immediate scroll puts it.
TEST_F(ViewScrollTest, AnAnimatedScrollGlidesToItsPlaceOnTheMediaClock) {
    auto host = open(rows());
    const double top = element("AXStaticText", "Row 0").frame.minY();
    host->scrollTo("row-3", Alignment::top, Animation::linear(0.4));
    EXPECT_EQ(host->scrollGeometry("list")->contentOffset, (Point{0, 90})) << "the target is known at once";
    time.runFor(std::chrono::milliseconds(200));
    host->displayNow();
    EXPECT_NEAR(element("AXStaticText", "Row 3").frame.minY(), top + 90 - 45, 1);
    time.runFor(std::chrono::milliseconds(250));
    EXPECT_NEAR(element("AXStaticText", "Row 3").frame.minY(), top, 0.01);
}

} // namespace
} // namespace trelis
