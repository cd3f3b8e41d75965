// Layout of view values: stacks sharing their length by priority and flexibility, frames, and
// texts measured with the bundled font and cut to fit.

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/ViewLayout.h"
#include "sim/SimDesktop.h"
#include "sim/SimViewGraphics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trelis {
namespace {

class ViewLayoutTest : public ::testing::Test {
public:  // the cases' expectations measure with it
    ViewLayoutTest() : desktop(runtimeTimeSource()), texts(desktop.viewGraphics()), layout(texts, desktop.viewGraphics()) {}

    PlacedView place(const View& view, double width, double height) {
        return layout.place(view, Rect::make(0, 0, width, height), {});
    }
    double textWidth(const std::string& text) { return texts.measure(text, Font{}, std::nullopt).size.width; }

    VirtualTime time;
    SimDesktop desktop;
    TextMeasurer texts;
    ViewLayout layout;
};

// The first text in a placed tree (modifiers place views of their own around it).
const PlacedView& textIn(const PlacedView& view) {
    if (std::holds_alternative<ViewNode::Text>(view.source.content().node) || view.children.empty()) return view;
    return textIn(view.children.front());
}

// The stack's children as placed, in order.
std::vector<Rect> childFrames(const PlacedView& stack) {
    std::vector<Rect> frames;
    for (const auto& child : stack.children) frames.push_back(child.frame);
    return frames;
}

TEST_F(ViewLayoutTest, HorizontalStacksShareTheirWidthByPriorityThenFlexibility) {
    const std::string phrase = "Show the hidden section";
    struct Case {
        const char* name;
        View stack;
        double width;
        std::function<std::vector<double>(ViewLayoutTest&)> widths;
    };
    const Case cases[] = {
        {"a fixed view, a text and a spacer",
         Views::hStack({Views::rectangle().frame(40, 20), Views::text("Hello"), Views::spacer(0)}, VerticalAlignment::center, 0),
         200, [](ViewLayoutTest& t) { return std::vector{40.0, t.textWidth("Hello"), 160 - t.textWidth("Hello")}; }},
        {"equal flexibility splits evenly",
         Views::hStack({Views::rectangle(), Views::rectangle(), Views::rectangle()}, VerticalAlignment::center, 10), 320,
         [](ViewLayoutTest&) { return std::vector{100.0, 100.0, 100.0}; }},
        {"spacers split what the rigid views leave",
         Views::hStack({Views::spacer(0), Views::rectangle().frame(100, 10), Views::spacer(0)}, VerticalAlignment::center, 0), 300,
         [](ViewLayoutTest&) { return std::vector{100.0, 100.0, 100.0}; }},
        {"layout priority is served first",
         Views::hStack({Views::text(phrase).lineLimit(1), Views::text(phrase).lineLimit(1).layoutPriority(1)},
                       VerticalAlignment::center, 0),
         200, [&](ViewLayoutTest& t) {
             const double whole = t.textWidth(phrase);
             const double rest = t.texts.fit(phrase, Font{}, 200 - whole, 1, Truncation::tail).size.width;
             return std::vector{rest, whole};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlacedView placed = place(c.stack, c.width, 50);
        const auto frames = childFrames(placed);
        const auto expected = c.widths(*this);
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i].width(), expected[i], 1e-9) << "child " << i;
        for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i].minX(), frames[i - 1].maxX());
    }
}

TEST_F(ViewLayoutTest, AFrameWithAMaximumWidthCapsItsChild) {
    const std::string sentence = "Items you hide stay in the hidden section until you show them again";
    const PlacedView text = place(Views::text(sentence).frame({.maxWidth = 120}), 400, 300);
    EXPECT_DOUBLE_EQ(text.frame.width(), 120);
    const PlacedView& inner = text.children.at(0);
    EXPECT_LE(inner.frame.width(), 120);
    EXPECT_GT(inner.text.lines, 1);
    EXPECT_FALSE(inner.text.truncated);

    const PlacedView shape = place(Views::rectangle().frame({.maxWidth = 120}), 400, 300);
    EXPECT_DOUBLE_EQ(shape.frame.width(), 120);
    EXPECT_DOUBLE_EQ(shape.children.at(0).frame.width(), 120);
    // Below the maximum it takes what it is offered.
    EXPECT_DOUBLE_EQ(place(Views::rectangle().frame({.maxWidth = 120}), 90, 30).frame.width(), 90);
}

TEST_F(ViewLayoutTest, ALimitedTextIsCutWhereItsTruncationSays) {
    const std::string name = "Preferences of the hidden section";
    struct Case {
        Truncation mode;
        std::string prefix, suffix;  // what the shown text keeps at either end
    };
    const Case cases[] = {
        {Truncation::tail, "Prefer", "\u2026"},
        {Truncation::head, "\u2026", "section"},
        {Truncation::middle, "Pref", "tion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const PlacedView placed = place(Views::text(name).lineLimit(1).truncation(c.mode).frame({.width = 110}), 400, 100);
        const FittedText& shown = textIn(placed).text;
        EXPECT_TRUE(shown.truncated);
        EXPECT_EQ(shown.lines, 1);
        EXPECT_TRUE(shown.shown.starts_with(c.prefix)) << shown.shown;
        EXPECT_TRUE(shown.shown.ends_with(c.suffix)) << shown.shown;
        EXPECT_NE(shown.shown.find("\u2026"), std::string::npos);
        EXPECT_LE(shown.size.width, 110);
        // One character more would not have fitted.
        EXPECT_GT(textWidth(shown.shown) + textWidth("e"), 110 - 1e-9);
    }
    // A text with room is whole.
    const FittedText whole = textIn(place(Views::text(name).lineLimit(1), 400, 100)).text;
    EXPECT_EQ(whole.shown, name);
    EXPECT_FALSE(whole.truncated);
}

TEST_F(ViewLayoutTest, TheSameTreeAndProposalGiveTheSameFramesAndAViewsSizeOnlyFollowsItsProposal) {
    const View settings = Views::vStack(
        {Views::hStack({Views::symbol("clock"), Views::text("Rehide after"), Views::spacer(), Views::text("15 s")}),
         Views::divider(), Views::toggle("Show on hover", true, {}), Views::button("Done", {}, ButtonStyle::prominent)},
        HorizontalAlignment::leading);
    const auto flatten = [](const PlacedView& root) {
        std::vector<std::pair<std::string, Rect>> frames;
        std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
            frames.emplace_back(view.identity, view.frame);
            for (const auto& child : view.children) walk(child);
        };
        walk(root);
        return frames;
    };
    EXPECT_EQ(flatten(place(settings, 320, 200)), flatten(place(settings, 320, 200)));
    // A child placed in the size it chose lays out as it did when it chose it.
    const Size chosen = layout.sizeThatFits(settings, {320.0, 200.0}, {});
    EXPECT_EQ(layout.sizeThatFits(settings, {chosen.width, chosen.height}, {}), chosen);
}

TEST_F(ViewLayoutTest, AnUnknownSymbolTakesNoRoom) {
    const PlacedView placed = place(Views::hStack({Views::symbol("clock"), Views::symbol("no.such.symbol")}, VerticalAlignment::center, 0), 200, 50);
    EXPECT_GT(placed.children.at(0).frame.width(), 0);
    EXPECT_TRUE(placed.children.at(1).frame.isEmpty());
}

} // namespace
} // namespace trelis
