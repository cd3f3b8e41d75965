// A pill's tree as the mirrors see it: its backdrop, its images, its texts and its text signature.

#include "Trelis/live/PillMirrorReading.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

PillNode node(std::string role, Rect frame, std::string key = "", std::string value = "", bool leaf = true) {
    return PillNode{AXElement{}, std::move(role), std::move(key), std::move(value), frame, leaf};
}

const Rect pill = Rect::make(100, 2, 80, 20);

PillTree sample() {
    return PillTree{AXElement{7}, pill,
                    {node("AXImage", Rect::make(98, 0, 84, 24), "backdrop"),  // reaches 90 % both ways
                     node("AXGroup", Rect::make(100, 2, 80, 20), "", "", false),
                     node("AXStaticText", Rect::make(130, 4, 30, 16), "", "9:59"),
                     node("AXImage", Rect::make(108, 5, 14, 14), "glyph"),
                     node("AXStaticText", Rect::make(160, 4, 0, 16), "", "hidden"),
                     node("AXImage", Rect::make(104, 2, 76, 17), "wide but short")}};
}

TEST(PillTree, TellsTheBackdropFromItsImagesAndTexts) {
    const auto tree = sample();
    EXPECT_EQ(tree.visualFrame(pill), Rect::make(98, 0, 84, 24));
    const auto images = tree.imageChildren(pill);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].key, "wide but short");  // left to right
    EXPECT_EQ(images[1].key, "glyph");
    ASSERT_EQ(tree.staticTextNodes().size(), 1u);  // a zero-wide text is none
    // New values go to the drawn texts in order; fewer values leave the rest as they were.
    EXPECT_EQ(tree.withValues({"9:58", "extra"}).staticTextNodes()[0].value, "9:58");
    EXPECT_EQ(tree.withValues({}).staticTextNodes()[0].value, "9:59");
}

TEST(PillTree, DescribesAChangeOfLooksBeyondAPoint) {
    const auto before = sample().look(pill);
    const std::vector<std::pair<PillTree::Look, std::optional<std::string>>> cases = {
        {[&] { auto l = before; l.width += 1; return l; }(), std::nullopt},
        {[&] { auto l = before; l.width += 1.3; return l; }(), "pill width 80.0 → 81.3"},
        {[&] { auto l = before; l.items.pop_back(); return l; }(), "image children 2 → 1"},
        {[&] { auto l = before; l.items[1].first = "badge"; return l; }(), "image child glyph → badge"},
        {[&] { auto l = before; l.items[1].second.origin.x += 3; return l; }(),
         "glyph frame 8.0,3.0,14.0x14.0 → 11.0,3.0,14.0x14.0"},
    };
    for (const auto& [after, text] : cases) EXPECT_EQ(PillTree::Look::describeChange(before, after), text);
}

TEST(PillTree, TextSignaturesAnchorOnTheVisualFrameAndMatchWithinAPoint) {
    const auto tree = sample();
    // The backdrop's left edge, not the pill's, anchors the texts.
    EXPECT_EQ(lookFromTree(tree.nodes, pill), (std::vector<double>{98, 84, 24, 32, 30}));
    const std::vector<std::tuple<std::vector<double>, std::vector<double>, bool>> cases = {
        {{98, 84, 24, 32, 30}, {98.9, 83.1, 24, 32, 30}, true},
        {{98, 84, 24, 32, 30}, {99, 84, 24, 32, 30}, false},
        {{98, 84, 24, 32, 30}, {98, 84, 24}, false},
        {{}, {}, true},
    };
    for (const auto& [a, b, match] : cases) EXPECT_EQ(lookSignaturesMatch(a, b), match);
}

} // namespace
} // namespace trelis
