// Cut-outs: an icon's column is cut against the empty bar under it, refused with its reason, and
// joined by a sharper display's copy only when both read the icon alike.

#include "app/transitions/PictureFixture.h"
#include "platform/Bitmap.h"

namespace trelis::test {
namespace {

const ItemID alpha("bundle:com.example.alpha");
// The item at 1010…1052 on the first display's bar, and at the same place from the right edge of
// a second display beside it.
const Rect onPrimary = Rect::make(1010, 0, 42, 24);
const Rect onSecond = Rect::make(2522, 0, 42, 24);
constexpr Pixel faint{108, 108, 108, 255};
constexpr Pixel red{40, 40, 220, 255};

// `count` pixels of ink in the item's column, two rows near the top, where an icon of the empty
// bar would be.
void contaminate(Bitmap& picture, int count) {
    for (int k = 0; k < count; ++k) paint(picture, 11 + k % 40, 4 + k / 40, dark);
}

class CutOutsTest : public PictureFixture {
protected:
    CutOutsTest() { makeHub(); }

    static Snapshot strip(int contaminant, Pixel icon) {
        return barPicture(1000, 100, 1, [&](Bitmap& picture) {
            contaminate(picture, contaminant);
            fill(picture, 1000, 1, 1025, 1035, 12, 20, icon);
        });
    }
    static Snapshot empty(int contaminant) {
        return barPicture(1000, 100, 1, [&](Bitmap& picture) { contaminate(picture, contaminant); });
    }
    static Snapshot secondStrip(Pixel icon) {
        return barPicture(2512, 100, 2, [&](Bitmap& picture) { fill(picture, 2512, 2, 2537, 2547, 12, 20, icon); });
    }
    void addSecondDisplay() { desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2}); }
};

TEST_F(CutOutsTest, InkInTheEmptyBarsColumnRefusesTheCutUnlessTheStripDrawsItToo) {
    struct Case {
        const char* what;
        int contaminant;
        Pixel icon;
        bool cut;
        bool monochrome;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"7.9 % is no icon", 79, dark, true, true, ""},
        {"8.0 % is the empty bar's icon", 80, dark, false, false,
         "pass: 1 column(s) where the empty bar held an icon, not cut — bundle:com.example.alpha 8.0%"},
        {"8.0 % the strip draws as well", 80, faint, true, false,
         "pass: bundle:com.example.alpha empty-bar ink 8.0% is the bar's own, the strip draws it too (0.00% "
         "unexplained)"},
    };
    for (const auto& c : cases) {
        clearLog();
        auto pictures = coordinator().cutPictures({{alpha, onPrimary}}, {strip(c.contaminant, c.icon)},
                                                  {empty(c.contaminant)}, false, 0, std::nullopt);
        ASSERT_EQ(pictures.contains(alpha), c.cut) << c.what;
        if (c.cut) {
            EXPECT_EQ(pictures[alpha].isMonochrome, c.monochrome) << c.what;
            EXPECT_FALSE(pictures[alpha].isHighlighted) << c.what;
            // The icon's ink with a pixel's margin, at a pixel a point.
            EXPECT_EQ(pictures[alpha].size, (Size{12, 10})) << c.what;
        }
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << c.what;
        }
        EXPECT_FALSE(loggedPrefix("pass: 1 column(s)") && c.cut) << c.what;
    }
}

TEST_F(CutOutsTest, EachRefusalSaysWhy) {
    auto copy = coordinator().cutCopy(strip(0, dark), {empty(0)});
    ASSERT_TRUE(copy);
    const std::vector<std::pair<Rect, std::string>> cases = {
        {Rect::make(1060, 0, 41, 24), "at 1060…1101, off the strip 1000…1100"},
        {Rect::make(1020, 0, 2, 24), "at 1020…1022, no column to crop"},
        {Rect::make(1070, 0, 20, 24), "at 1070…1090, nothing drawn in its column"},
    };
    for (const auto& [frame, reason] : cases) {
        auto refused = coordinator().cut(alpha, *copy, false, frame);
        const auto* none = std::get_if<Coordinator::Cut::None>(&refused.value);
        ASSERT_TRUE(none) << reason;
        EXPECT_EQ(none->reason, reason);
    }
}

TEST_F(CutOutsTest, WithoutAnEmptyBarUnderTheStripNothingIsCut) {
    auto elsewhere = empty(0);
    elsewhere.windowFrame = Rect::make(1000, 900, 100, 32);
    EXPECT_TRUE(coordinator().cutPictures({{alpha, onPrimary}}, {strip(0, dark)}, {elsewhere}, false, 0, std::nullopt)
                    .empty());
}

TEST_F(CutOutsTest, ASharperDisplaysCopyRidesAlongOnlyWhenBothReadTheIconAlike) {
    addSecondDisplay();
    const std::map<ItemID, Rect> there{{alpha, onSecond}};
    const std::string ending = ", each display's panel draws its own copy";

    // Both monochrome: the primary picture keeps a copy twice as sharp.
    auto alike = coordinator().cutPictures({{alpha, onPrimary}}, {strip(0, dark), secondStrip(dark)},
                                           {empty(0), barPicture(2512, 100, 2)}, false, 2, there);
    ASSERT_TRUE(alike.contains(alpha));
    ASSERT_TRUE(alike[alpha].sharper);
    EXPECT_EQ(alike[alpha].size, (Size{12, 10}));
    EXPECT_EQ(alike[alpha].sharper->image.width, 22);
    EXPECT_EQ(alike[alpha].sharper->size, (Size{11, 9}));
    EXPECT_FALSE(alike[alpha].sharper->isEnlarged);
    EXPECT_TRUE(logged("pass: 1 of 1 cut from display 2's bar too" + ending));

    // In colour there: the two read differently, the primary picture stands alone.
    clearLog();
    auto apart = coordinator().cutPictures({{alpha, onPrimary}}, {strip(0, dark), secondStrip(red)},
                                           {empty(0), barPicture(2512, 100, 2)}, false, 2, there);
    ASSERT_TRUE(apart.contains(alpha));
    EXPECT_TRUE(apart[alpha].isMonochrome);
    EXPECT_FALSE(apart[alpha].sharper);
    EXPECT_TRUE(logged("pass: 1 of 1 cut from display 2's bar too, 1 that read differently there "
                       "[\"bundle:com.example.alpha\"]" +
                       ending));

    // An icon of the empty bar in the primary column: the sharper display's picture serves.
    clearLog();
    auto rescued = coordinator().cutPictures({{alpha, onPrimary}}, {strip(0, dark), secondStrip(dark)},
                                             {empty(80), barPicture(2512, 100, 2)}, false, 2, there);
    ASSERT_TRUE(rescued.contains(alpha));
    EXPECT_EQ(rescued[alpha].image.width, 22);
    EXPECT_FALSE(loggedPrefix("pass: 1 column(s) where the empty bar held an icon"));
}

TEST_F(CutOutsTest, TheSharperDisplaysLineCountsWhatItCouldNotCut) {
    addSecondDisplay();
    const ItemID beta("bundle:com.example.beta");
    const Rect betaOnPrimary = Rect::make(1060, 0, 30, 24);
    // No copy of alpha there; beta's column there holds an icon of the empty bar.
    auto emptySecond = barPicture(2512, 100, 2, [](Bitmap& picture) { fill(picture, 2512, 2, 2574, 2600, 4, 9, dark); });
    coordinator().cutPictures({{alpha, onPrimary}, {beta, betaOnPrimary}}, {strip(0, dark), secondStrip(dark)},
                              {empty(0), emptySecond}, false, 2,
                              std::map<ItemID, Rect>{{beta, Rect::make(2572, 0, 30, 24)}});
    EXPECT_TRUE(logged("pass: 0 of 2 cut from display 2's bar too, 1 not drawn clear there or moved, 1 that won't cut "
                       "there [\"bundle:com.example.beta (the empty bar holds an icon there, 18.6%)\"], each display's "
                       "panel draws its own copy"));

    // No picture of the second display at all: everything comes from the primary.
    clearLog();
    auto pictures = coordinator().cutPictures({{alpha, onPrimary}}, {strip(0, dark)}, {empty(0)}, false, 2,
                                              std::map<ItemID, Rect>{{alpha, onSecond}});
    EXPECT_TRUE(pictures.contains(alpha));
    EXPECT_TRUE(logged("pass: no cut-out of display 2's bar, all from the primary"));
    EXPECT_FALSE(loggedPrefix("pass: 0 of 1"));
}

} // namespace
} // namespace trelis::test
