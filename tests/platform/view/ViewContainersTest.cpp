// Containers beyond the plain stacks: lazy stacks and grids that make only what is visible,
// grids, a custom layout with a cache (flow), the first arrangement that fits, scroll views with
// clamped offsets, clips; and drawings: attributed texts, gradients, images and materials.

#include "platform/PixelImage.h"
#include "platform/PNG.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/CustomLayout.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/ViewHitTest.h"
#include "platform/view/ViewLayout.h"
#include "platform/view/ViewPainting.h"
#include "sim/SimDesktop.h"
#include "sim/SimViewGraphics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace trelis {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Places view trees with the layout engine and checks the frames, or paints them and checks single
// pixels. The fixture holds one simulated desktop whose view graphics serve the text measurer, the
// layout and the painting, so measured and painted sizes come from the same source. A geometry
// test calls `place` and reads the returned tree; a drawing test calls `picture`, which lays out,
// turns the placed tree into drawings and paints those. Both put the root at (0, 0), so expected
// frames and pixels can be written as plain numbers.
class ViewContainersTest : public ::testing::Test {
public:
    // `texts` and `layout` take the desktop's graphics and `layout` also takes `texts`, so the
    // members have to stay declared in the order they are now: C++ initialises them in that order,
    // whatever this list says.
    ViewContainersTest() : desktop(runtimeTimeSource()), texts(desktop.viewGraphics()), layout(texts, desktop.viewGraphics()) {}

    // `offsets` maps the identity of a scroll view to the offset asked for; a scroll view at the
    // root has the identity "0". With null, a scroll view shows its top.
    PlacedView place(const View& view, double width, double height, const ScrollOffsets* offsets = nullptr) {
        return layout.place(view, Rect::make(0, 0, width, height), {}, offsets);
    }
    // Paints at scale 1 on opaque white, so one point is one pixel and a spot nothing covers reads
    // 0xFF in all four channels. Pixels read blue, green, red, alpha: the colour 0xFFFF0000 comes
    // back as (0, 0, 0xFF, 0xFF).
    Bitmap picture(const View& view, double width, double height, ViewEnvironment environment = {}) {
        const PlacedView placed = layout.place(view, Rect::make(0, 0, width, height), environment);
        const auto drawings = ViewPainting::drawings(placed, [](const std::string&) { return ControlState{}; });
        return desktop.viewGraphics().paint(drawings, {width, height}, 1, 0xFFFFFFFF);
    }

    // Declared first, so it exists before `runtimeTimeSource()` is called for the desktop, and is
    // destroyed after the desktop.
    VirtualTime time;
    SimDesktop desktop;
    TextMeasurer texts;
    ViewLayout layout;
};

std::vector<Rect> childFrames(const PlacedView& view) {
    std::vector<Rect> frames;
    for (const auto& child : view.children) frames.push_back(child.frame);
    return frames;
}

TEST_F(ViewContainersTest, ALazyStackMakesOnlyTheChildrenInsideTheViewport) {
    // A set, because the test asks which rows were made: a row built twice, say once to measure
    // and once to place, still counts once.
    std::set<std::size_t> made;
    // 1000 rows of 20 points without spacing give 20000 points of content. The builder keeps a
    // reference to `made`, so one view serves all the cases.
    const View list = Views::scrollView(Views::lazyVStack(1000, 20, [&](std::size_t i) {
        made.insert(i);
        return Views::text("Row " + std::to_string(i));
    }, HorizontalAlignment::leading, 0));
    struct Case {
        const char* name;
        double offset;
        std::size_t first, last;  // rows made, inclusive
    };
    // The viewport of 200 points holds ten rows of 20. At offset 30 it spans 30 to 230, which cuts
    // row 1 (20–40) and row 11 (220–240), so eleven rows are made. The last offset is clamped to
    // 20000 - 200 = 19800, where row 990 starts.
    const Case cases[] = {
        {"at the top", 0, 0, 9},
        {"a row and a half down", 30, 1, 11},
        {"far down", 5000, 250, 259},
        {"past the end, clamped", 1e9, 990, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the rows made for the case before would still be in the set and the
        // comparison would fail.
        made.clear();
        const ScrollOffsets offsets{{"0", {0, c.offset}}};
        const PlacedView placed = place(list, 300, 200, &offsets);
        std::set<std::size_t> expected;
        for (std::size_t i = c.first; i <= c.last; ++i) expected.insert(i);
        EXPECT_EQ(made, expected);
        const PlacedView& stack = placed.children.at(0);
        // The stack reports its full height although only the visible rows exist; the scroll range
        // depends on it.
        EXPECT_DOUBLE_EQ(stack.frame.height(), 20000);
        ASSERT_EQ(stack.children.size(), expected.size());
        // The identity carries the row's index in the whole list, not its place among the rows
        // made, so a row keeps its identity while the list scrolls.
        EXPECT_EQ(stack.children.front().identity, "0/content/" + std::to_string(c.first));
        // Uses the offset after clamping. Row 1 at offset 30 has its middle at 20 + 10 - 30 = 0,
        // on the viewport's top edge; row 990 at 19800 has it at 10.
        EXPECT_DOUBLE_EQ(stack.children.front().frame.midY(), static_cast<double>(c.first) * 20 + 10 - placed.scroll->contentOffset.y);
    }
}

TEST_F(ViewContainersTest, ALazyGridMakesTheVisibleRowsOnly) {
    std::set<std::size_t> made;
    // Three equal columns in 320 points with two gaps of 10 are (320 - 20) / 3 = 100 wide each.
    const View grid = Views::scrollView(Views::lazyVGrid({GridColumn::flexible(), GridColumn::flexible(), GridColumn::flexible()},
                                                         300, 40, [&](std::size_t i) {
                                                             made.insert(i);
                                                             return Views::rectangle();
                                                         }, 10, 10));
    const PlacedView placed = place(grid, 320, 100);
    // Rows 0 and 1 (y 0–40, 50–90) and the top of row 2 (100) stays out.
    EXPECT_EQ(made, (std::set<std::size_t>{0, 1, 2, 3, 4, 5}));
    // Cell 4 is row 1, column 1: x is 100 + 10 = 110 and y is 40 + 10 = 50.
    EXPECT_EQ(childFrames(placed.children.at(0)).at(4), Rect::make(110, 50, 100, 40));
}

TEST_F(ViewContainersTest, GridColumnsShareTheWidth) {
    struct Case {
        const char* name;
        std::vector<GridColumn> columns;
        double width;
        // The length of `xs` also tells the test how many columns to expect.
        std::vector<double> xs, widths;  // of the first row's cells
    };
    // Fixed: 300 - 50 - 10 leaves 240. Capped: an even share of the 300 left after the gap would
    // be 150, but the first column stops at 100 and the second takes the other 200. Adaptive: four
    // columns of at least 60 need 270 with their gaps and five need 340, so there are four, each
    // (300 - 30) / 4 = 67.5 wide and 77.5 from the next.
    const Case cases[] = {
        {"fixed then flexible", {GridColumn::fixed(50), GridColumn::flexible()}, 300, {0, 60}, {50, 240}},
        {"two flexible, one capped", {GridColumn::flexible(10, 100), GridColumn::flexible()}, 310, {0, 110}, {100, 200}},
        {"adaptive fills the row with as many as fit", {GridColumn::adaptive(60)}, 300, {0, 77.5, 155, 232.5}, {67.5, 67.5, 67.5, 67.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight cells fill at least two rows in each case, so the check of the second row below
        // finds its cell. The fixed height of 20 makes the row distance known.
        std::vector<View> cells(8, Views::rectangle().frame({.minHeight = 20, .maxHeight = 20}));
        const PlacedView placed = place(Views::grid(c.columns, cells, 10, 5), c.width, 400);
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            // Measured from the grid's own left edge, so the check does not depend on where the
            // grid stands in the width offered.
            const Rect cell = placed.children.at(i).frame;
            EXPECT_NEAR(cell.minX() - placed.frame.minX(), c.xs[i], 1e-9) << i;
            EXPECT_NEAR(cell.width(), c.widths[i], 1e-9) << i;
        }
        // The next row starts below the first, after the row spacing.
        const std::size_t perRow = c.xs.size();
        // The first cell of the second row: 20 points of cell and 5 of row spacing.
        EXPECT_DOUBLE_EQ(placed.children.at(perRow).frame.minY() - placed.children.at(0).frame.minY(), 25);
    }
}

TEST_F(ViewContainersTest, AFlowWrapsAtTheProposedWidth) {
    std::vector<View> tags(5, Views::rectangle().frame(60, 20));
    const View flow = Views::flow(tags, 10, 4);
    struct Case {
        double width;
        std::vector<Point> origins;
        Size size;
    };
    // Three tags of 60 with two gaps of 10 need exactly 200, so 200 still holds three and 199 only
    // two; the size is then 130 wide and 3 × 20 + 2 × 4 = 68 high. At 50 no tag fits, so each gets
    // a line of its own, keeps its 60 points and makes the flow wider than proposed.
    const Case cases[] = {
        {200, {{0, 0}, {70, 0}, {140, 0}, {0, 24}, {70, 24}}, {200, 44}},
        {199, {{0, 0}, {70, 0}, {0, 24}, {70, 24}, {0, 48}}, {130, 68}},
        {50, {{0, 0}, {0, 24}, {0, 48}, {0, 72}, {0, 96}}, {60, 116}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(layout.sizeThatFits(flow, {c.width, std::nullopt}, {}), c.size);
        // Placed in the size it just reported, not in the width proposed. At 199 that is 130,
        // which must wrap the same way: 60 + 10 + 60 fits exactly.
        const PlacedView placed = layout.place(flow, Rect::make(0, 0, c.size.width, c.size.height), {});
        std::vector<Point> origins;
        for (const auto& child : placed.children) origins.push_back(child.frame.origin);
        EXPECT_EQ(origins, c.origins);
    }
    // Without a width it is one line.
    EXPECT_EQ(layout.sizeThatFits(flow, {}, {}), (Size{340, 20}));
}

// A flow that counts the caches it makes and the questions it asks its children.
struct CountingFlow final : CustomLayout {
    // Does all the layout work, so counting does not change the geometry.
    FlowLayout flow{4, 4};
    // Mutable because `makeCache` is const.
    mutable int caches = 0;
    // The cache is made by `flow` and handed back to it by the two methods below, so it is the
    // kind of cache that `flow` expects.
    std::unique_ptr<Cache> makeCache(const LayoutSubviews& subviews) const override {
        ++caches;
        return flow.makeCache(subviews);
    }
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews, Cache* cache) const override {
        return flow.sizeThatFits(proposal, subviews, cache);
    }
    std::vector<Rect> placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews, Cache* cache) const override {
        return flow.placeSubviews(bounds, proposal, subviews, cache);
    }
};

TEST_F(ViewContainersTest, ACustomLayoutMakesItsCacheOncePerPass) {
    // The test keeps its own pointer to the layout to read the counter, and both passes use this
    // one object.
    auto counting = std::make_shared<CountingFlow>();
    // A stack asks the layout several times (smallest, largest, its share), then places it.
    const View window = Views::hStack({Views::layout(counting, {Views::text("Alpha"), Views::text("Beta"), Views::text("Gamma")}),
                                       Views::rectangle().frame(40, 40)});
    place(window, 300, 200);
    EXPECT_EQ(counting->caches, 1);
    place(window, 300, 200);
    EXPECT_EQ(counting->caches, 2);  // a new pass: the children may be new
}

TEST_F(ViewContainersTest, TheFirstArrangementThatFitsIsChosen) {
    const View wide = Views::hStack({Views::rectangle().frame(120, 20), Views::rectangle().frame(120, 20)}, VerticalAlignment::center, 0);
    const View tall = Views::vStack({Views::rectangle().frame(120, 20), Views::rectangle().frame(120, 20)}, HorizontalAlignment::center, 0);
    const View narrow = Views::rectangle().frame(80, 20);
    // The candidates measure 240 × 20, 120 × 40 and 80 × 20. With 100 points of height offered all
    // of them fit in height, so the width decides.
    const View choice = Views::firstThatFits({wide, tall, narrow}, true, false);
    struct Case {
        double width;
        std::string chosen;
        Size size;
    };
    // 240 is an exact fit and still takes the row. At 200 the column of 120 is the first that
    // fits, at 100 the single rectangle. At 50 nothing fits: the last candidate is used at its own
    // 80 points.
    const Case cases[] = {{300, "0/0", {240, 20}}, {240, "0/0", {240, 20}}, {200, "0/1", {120, 40}}, {100, "0/2", {80, 20}},
                          {50, "0/2", {80, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(layout.sizeThatFits(choice, {c.width, 100.0}, {}), c.size);
        const PlacedView placed = place(choice, c.width, 100);
        // Just the chosen candidate is in the placed tree, and its identity keeps its position in
        // the list of candidates.
        ASSERT_EQ(placed.children.size(), 1u);
        EXPECT_EQ(placed.children[0].identity, c.chosen);
    }
}

TEST_F(ViewContainersTest, AScrollViewClampsItsOffsetToTheContent) {
    const View scroll = Views::scrollView(Views::rectangle().frame(100, 500));
    struct Case {
        Point asked, used;
    };
    // The content is 500 high in a viewport of 200, so the largest offset is 300: 900 comes back
    // as 300 and -40 as 0.
    const Case cases[] = {{{0, 0}, {0, 0}}, {{0, 120}, {0, 120}}, {{0, 900}, {0, 300}}, {{0, -40}, {0, 0}},
                          {{50, 10}, {0, 10}}};  // a vertical scroll view never moves sideways
    for (const auto& c : cases) {
        const ScrollOffsets offsets{{"0", c.asked}};
        const PlacedView placed = place(scroll, 100, 200, &offsets);
        // Asserted, since the lines below read through it.
        ASSERT_TRUE(placed.scroll);
        EXPECT_EQ(placed.scroll->contentOffset, c.used);
        EXPECT_EQ(placed.scroll->contentSize, (Size{100, 500}));
        EXPECT_EQ(placed.scroll->viewportSize, (Size{100, 200}));
        EXPECT_DOUBLE_EQ(placed.children.at(0).frame.minY(), -c.used.y);
    }
}

TEST_F(ViewContainersTest, AClipHidesWhatOverflowsFromTheEyeAndTheMouse) {
    int presses = 0;
    // The order of the modifiers matters: the clip applies to the 50 × 50 frame, and the outer
    // frame then puts that in the top left corner of the 100 × 100 picture.
    const View clipped = Views::button(Views::rectangle(ViewColour::fixed(0xFFFF0000)).frame(100, 100), [&] { ++presses; }, ButtonStyle::plain)
                             .frame(50, 50)
                             .clipped()
                             .frame(100, 100, Alignment::topLeading);
    const Bitmap shot = picture(clipped, 100, 100);
    // The red square overflows its 50 × 50 frame by 25 on every side; only the frame shows it.
    EXPECT_THAT(shot.pixel(10, 10), ElementsAre(0, 0, 0xFF, 0xFF));
    // The unclipped square would reach from -25 to 75, so (60, 60) lies inside it and is white
    // because of the clip alone. The hit test below uses the same point for the same reason.
    EXPECT_THAT(shot.pixel(60, 60), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    const PlacedView placed = place(clipped, 100, 100);
    EXPECT_TRUE(ViewHitTest::control(ViewHitTest::path(placed, {10, 10})));
    EXPECT_FALSE(ViewHitTest::control(ViewHitTest::path(placed, {60, 60})));

    // A corner radius rounds the corners away.
    const Bitmap rounded = picture(Views::rectangle(ViewColour::fixed(0xFF0000FF)).frame(40, 40).cornerRadius(12)
                                       .frame(40, 40, Alignment::topLeading), 40, 40);
    // The middle of this pixel is about 16 points from the centre of the corner's arc at (12, 12),
    // beyond the radius of 12.
    EXPECT_THAT(rounded.pixel(0, 0), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(rounded.pixel(20, 20), ElementsAre(0xFF, 0, 0, 0xFF));
}

TEST_F(ViewContainersTest, AGradientBlendsFromItsStartToItsEnd) {
    const View gradient = Views::linearGradient({{ViewColour::fixed(0xFFFF0000), 0}, {ViewColour::fixed(0xFF0000FF), 1}},
                                                UnitPoint::leading, UnitPoint::trailing);
    // An odd width gives a true middle column: the centre of pixel 50 lies at 50.5 of 101.
    const Bitmap shot = picture(gradient, 101, 4);
    const auto left = shot.pixel(0, 2), middle = shot.pixel(50, 2), right = shot.pixel(100, 2);
    EXPECT_GT(left[2], 0xF0);  // red
    EXPECT_LT(left[0], 0x10);
    EXPECT_GT(right[0], 0xF0);  // blue
    EXPECT_LT(right[2], 0x10);
    EXPECT_NEAR(middle[0], 0x80, 3);
    EXPECT_NEAR(middle[2], 0x80, 3);
    EXPECT_EQ(shot.pixel(50, 0), middle);  // the same down a column
}

std::shared_ptr<const PixelImage> checkerboard() {
    // 2 × 2: opaque red, clear / clear, half-transparent green (premultiplied).
    auto image = *PixelImage::make(2, 2);
    // The image's bytes go red, green, blue, alpha, unlike the painted pixels. Being
    // premultiplied, the green is already halved along with its alpha.
    const std::uint8_t pixels[16] = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0x80};
    image.rgba.assign(std::begin(pixels), std::end(pixels));
    return std::make_shared<const PixelImage>(std::move(image));
}

TEST_F(ViewContainersTest, AnImageDrawsItsPixelsScaledAndTintedWhenATemplate) {
    const auto image = checkerboard();
    // Its own size: two points square.
    EXPECT_EQ(layout.sizeThatFits(Views::image(image), {100.0, 100.0}, {}), (Size{2, 2}));
    // Resizable without interpolation: blocks of 4 × 4 pixels.
    const Bitmap sharp = picture(Views::image(image, {.resizable = true, .interpolation = ImageInterpolation::none}), 8, 8);
    // (0, 0) and (3, 3) are opposite corners of the first block and (4, 0) is the first pixel of
    // the clear one, so a shifted or blended edge would show.
    EXPECT_THAT(sharp.pixel(0, 0), ElementsAre(0, 0, 0xFF, 0xFF));
    EXPECT_THAT(sharp.pixel(3, 3), ElementsAre(0, 0, 0xFF, 0xFF));
    EXPECT_THAT(sharp.pixel(4, 0), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(sharp.pixel(7, 7), ElementsAre(0x7F, 0xFF, 0x7F, 0xFF));  // half green over white
    // With interpolation the edge between red and white blends.
    const Bitmap smooth = picture(Views::image(image, {.resizable = true, .interpolation = ImageInterpolation::high}), 8, 8);
    EXPECT_NE(smooth.pixel(3, 1), sharp.pixel(3, 1));
    // A template keeps only the alpha, in the foreground colour.
    const Bitmap tinted = picture(Views::image(image, {.isTemplate = true, .resizable = true, .interpolation = ImageInterpolation::none})
                                      .foreground(ViewColour::fixed(0xFF0000FF)), 8, 8);
    EXPECT_THAT(tinted.pixel(0, 0), ElementsAre(0xFF, 0, 0, 0xFF));
    // Half-opaque blue over white: blue stays at 0xFF while green and red keep the 0x7F of white
    // that shines through.
    EXPECT_THAT(tinted.pixel(7, 7), ElementsAre(0xFF, 0x7F, 0x7F, 0xFF));
}

TEST_F(ViewContainersTest, MaterialsAndTheSchemeFollowTheEnvironment) {
    // The material is inset by 10 in a picture of 40, so the pixel at (20, 20) shows it over the
    // black.
    const View pane = Views::zStack({Views::rectangle(ViewColour::fixed(0xFF000000)), Views::material(Material::thin).padding(10)});
    const Bitmap light = picture(pane, 40, 40);
    const Bitmap dark = picture(pane.colourScheme(ColourScheme::dark), 40, 40);
    // See-through: the black behind tints the material, lighter in the light scheme.
    EXPECT_GT(light.pixel(20, 20)[0], dark.pixel(20, 20)[0]);
    EXPECT_LT(light.pixel(20, 20)[0], 0xF6);
    // The accent colour a subtree sets reaches what is inside.
    const Bitmap accented = picture(Views::rectangle(ViewColour::of(ViewColour::Role::accent)).accentColour(0xFF00FF00), 4, 4);
    EXPECT_THAT(accented.pixel(2, 2), ElementsAre(0, 0xFF, 0, 0xFF));
}

TEST_F(ViewContainersTest, AttributedRangesChangeTheTextsExtentAndFollowATruncation) {
    const std::string phrase = "Rehide after 15 seconds";
    const double plain = texts.measure(phrase, Font{}, std::nullopt).size.width;
    const double bold = texts.measure(phrase, Font{}, std::nullopt, {{0, 6, FontWeight::bold}}).size.width;
    // A kern of 1 on all 23 characters adds about 23 points; the tolerance leaves room for one
    // character's kern more or less.
    const double kerned = texts.measure(phrase, Font{}, std::nullopt, {{0, phrase.size(), std::nullopt, false, 1}}).size.width;
    EXPECT_GT(bold, plain);
    EXPECT_NEAR(kerned - plain, static_cast<double>(phrase.size()), 1.5);
    // Digits of one width: a changing number keeps its extent.
    const TextRun digits{0, 2, std::nullopt, true};
    EXPECT_DOUBLE_EQ(texts.measure("11", Font{}, std::nullopt, {digits}).size.width,
                     texts.measure("88", Font{}, std::nullopt, {digits}).size.width);

    // Cut at the tail, the bold head stays bold and the tail's range goes with the cut part.
    const FittedText cut = texts.fit(phrase, Font{}, 90, 1, Truncation::tail, {{0, 6, FontWeight::bold}, {13, 15, FontWeight::bold}});
    ASSERT_TRUE(cut.truncated);
    ASSERT_GE(cut.runs.size(), 1u);
    EXPECT_EQ(cut.runs[0].start, 0u);
    EXPECT_EQ(cut.runs[0].end, 6u);
    // The range 13–15 lies in the part cut away; a run left with its old end could point past the
    // end of the shown text.
    for (const auto& run : cut.runs) EXPECT_LE(run.end, cut.shown.size());
    // Cut at the head, a range in the kept tail moves with it.
    const FittedText head = texts.fit(phrase, Font{}, 90, 1, Truncation::head, {{16, 23, FontWeight::bold}});
    ASSERT_TRUE(head.truncated);
    ASSERT_EQ(head.runs.size(), 1u);
    // The run's offsets count in the shown text, not in the phrase, where the word stood at 16–23.
    EXPECT_EQ(head.shown.substr(head.runs[0].start, head.runs[0].end - head.runs[0].start), "seconds");
}

TEST_F(ViewContainersTest, TheSameTreeDrawsTheSameBytes) {
    // Builds a new tree, image included, on each call, so equal bytes cannot come from reusing the
    // same objects.
    const auto window = [&] {
        return Views::vStack({Views::text("Launch at login", {{0, 6, FontWeight::bold}, {7, 9, std::nullopt, false, 0.5}}),
                              Views::linearGradient({{ViewColour::of(ViewColour::Role::accent), 0}, {ViewColour::fixed(0x00FFFFFF), 1}})
                                  .frame(120, 12),
                              Views::image(checkerboard(), {.resizable = true}).frame(16, 16),
                              Views::flow({Views::text("one"), Views::text("two"), Views::text("three")}).frame(60, 50),
                              Views::material(Material::regular).frame(40, 10).cornerRadius(4)})
            .padding(6);
    };
    const auto one = PNG::encode(picture(window(), 160, 160));
    const auto two = PNG::encode(picture(window(), 160, 160));
    // Both results must hold a value before they are compared through `*`.
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, *two);
}

} // namespace
} // namespace trelis
