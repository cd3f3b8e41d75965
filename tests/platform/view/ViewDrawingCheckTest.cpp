// The checks every window test runs on what its windows draw: each finds its fault in a small
// window that has it, and nothing in the same window mended. Where the look is the behaviour,
// the window's picture is read.

#include "platform/Bitmap.h"
#include "platform/view/CustomLayout.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/ViewLayout.h"
#include "sim/SimCompositor.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace trelis {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Places each child one line tall at 60 % of its ideal width: a text placed there breaks into
// lines its frame has no room for, as a text measured at one width and placed at another does.
class NarrowedLayout final : public CustomLayout {
public:
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews&, Cache*) const override {
        return {proposal.width.value_or(200), proposal.height.value_or(40)};
    }
    std::vector<Rect> placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews, Cache*) const override {
        std::vector<Rect> frames;
        for (const auto& subview : subviews) {
            const Size ideal = subview.sizeThatFits({});
            frames.push_back(Rect::make(bounds.minX(), bounds.minY(), ideal.width * 0.6, ideal.height));
        }
        return frames;
    }
};

class ViewDrawingCheckTest : public test::ViewWindowTest {
protected:
    ViewDrawingCheckTest() : test::ViewWindowTest(Rect::make(100, 200, 320, 120)) {}

    static View field(FieldStyle style) {
        TextFieldSpec spec;
        spec.text = "tun";
        spec.placeholder = "Search";
        spec.style = style;
        // The completion after the typed text, laid out from the field's leading edge.
        return Views::textField(std::move(spec))
            .overlay(Views::hStack({Views::text("tun").opacity(0), Views::text("elo"), Views::spacer(0)}, VerticalAlignment::center, 0),
                     Alignment::leading);
    }

    std::vector<std::string> faultsOf(View root) {
        const auto host = open(std::move(root));
        return test::drawingCheckOf(desktop)();
    }
};

// The faults the checks find, each beside its mended form.
TEST_F(ViewDrawingCheckTest, EachCheckFindsItsFaultAndNothingOnceMended) {
    const std::string title = "Show Ambrel icon in the menu bar";
    struct Case {
        const char* name;
        View faulty, mended;
        const char* fault;
    };
    const Case cases[] = {
        {"a text drawn in more lines than its frame holds",
         Views::layout(std::make_shared<NarrowedLayout>(), {Views::text(title)}),
         Views::layout(std::make_shared<NarrowedLayout>(), {Views::text(title).lineLimit(1)}), "draws ink outside its frame"},
        {"a title broken into lines while a spacer beside it takes the room",
         Views::hStack({Views::text(title).frame(FrameSpec{.width = 80}), Views::spacer()}, VerticalAlignment::center, 0),
         Views::hStack({Views::text(title), Views::spacer()}, VerticalAlignment::center, 0), "while a spacer beside it takes"},
        {"two texts drawn over each other",
         Views::zStack({Views::text("Hidden"), Views::text("Visible")}, Alignment::leading),
         Views::hStack({Views::text("Hidden"), Views::text("Visible")}, VerticalAlignment::center, 8), "drawn over each other"},
        {"a completion over a bordered field's typed text",
         field(FieldStyle::bordered), field(FieldStyle::plain), "drawn over each other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto faults = faultsOf(c.faulty);
        ASSERT_FALSE(faults.empty());
        EXPECT_THAT(faults.front(), HasSubstr(c.fault));
        EXPECT_THAT(faultsOf(c.mended), IsEmpty());
    }
}

// A pane scrolled under a header with a material: what the material covers of a text is not
// shown, wherever it falls on it (the header's title stands over the material, not over the
// text). A text the material does not cover, or covers only in part, where the title meets it, is
// drawn over the title.
TEST_F(ViewDrawingCheckTest, TextUnderAMaterialIsCoveredAndTextOverTextIsAFault) {
    const auto title = [] { return Views::text("Search").padding({4, 8, 4, 8}); };
    // The pane's text, its top this far down from the window's top.
    const auto scrolled = [](double down, std::string words = "What it finds") {
        return Views::text(std::move(words)).padding({down, 8, 0, 0});
    };
    const auto material = [] { return Views::material(Material::ultraThin); };
    const auto header = [&](FrameSpec frame) {
        return title().frame(frame).background(material());
    };
    const FrameSpec wide{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading};
    const FrameSpec narrow{.width = 90, .alignment = Alignment::leading};
    struct Case {
        const char* name;
        View window;
        bool fault;
    };
    const Case cases[] = {
        {"a text wholly under the header", Views::zStack({scrolled(6), header(wide)}, Alignment::topLeading), false},
        {"a text whose top is under the header",
         Views::zStack({scrolled(14), header(wide)}, Alignment::topLeading), false},
        {"a long text whose start is under a narrow header",
         Views::zStack({scrolled(6, "What it finds, and where it looks"), header(narrow)}, Alignment::topLeading), false},
        {"a text under a header without a material",
         Views::zStack({scrolled(6), title().frame(wide)}, Alignment::topLeading), true},
        {"a text over the material, under the title",
         Views::zStack({material().frame(wide), scrolled(6), title().frame(wide)}, Alignment::topLeading), true},
        {"a text the material covers only above where the title meets it",
         Views::zStack({scrolled(6), material().frame({.height = 12, .maxWidth = std::numeric_limits<double>::infinity()}),
                        title().padding({6, 0, 0, 0})},
                       Alignment::topLeading),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto faults = faultsOf(c.window);
        if (c.fault) {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_THAT(faults.front(), HasSubstr("drawn over each other"));
        } else {
            EXPECT_THAT(faults, IsEmpty());
        }
    }
}

// The header's material fades in as the pane scrolls under the header: from the first frame of the
// fade it covers the pane's text, however faint it still is. A material left standing clear covers
// nothing: the texts are drawn over each other.
TEST_F(ViewDrawingCheckTest, AMaterialFadingInCoversFromItsFirstFrameAndAClearOneCoversNothing) {
    const auto title = [] {
        return Views::text("Search").padding({4, 8, 4, 8}).frame(
            {.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading});
    };
    const auto scrolled = [](double down) { return Views::text("What it finds").padding({down, 8, 0, 0}); };
    Transition fade = Transition::opacity();
    fade.timing = Animation::easeOut(0.15);
    const auto pinned = [&](bool pinned) {
        std::vector<View> material;
        if (pinned) material.push_back(Views::material(Material::ultraThin).transition(fade));
        return Views::zStack({scrolled(pinned ? 6 : 40), title().background(Views::zStack(std::move(material)))},
                             Alignment::topLeading);
    };
    const auto host = open(pinned(false));
    EXPECT_THAT(test::drawingCheckOf(desktop)(), IsEmpty());
    host->setRoot(pinned(true));
    EXPECT_THAT(test::drawingCheckOf(desktop)(), IsEmpty()) << "on its first frame";
    time.runFor(std::chrono::milliseconds(60));
    host->displayNow();
    EXPECT_THAT(test::drawingCheckOf(desktop)(), IsEmpty()) << "on its way in";
    time.runFor(std::chrono::seconds(1));
    EXPECT_THAT(test::drawingCheckOf(desktop)(), IsEmpty()) << "all there";

    host->setRoot(Views::zStack({scrolled(6), title().background(Views::material(Material::ultraThin).opacity(0))},
                                Alignment::topLeading));
    time.runFor(std::chrono::seconds(1));
    const auto faults = test::drawingCheckOf(desktop)();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_THAT(faults.front(), HasSubstr("drawn over each other"));
}

// A title its stack offered its ideal width, drawn cut short all the same, as a stack that shares
// its room out again when it places its children leaves it: nothing else gives it away (no spacer
// beside it, its frame too narrow for it, its ink inside that frame).
TEST_F(ViewDrawingCheckTest, FindsATextCutShortThoughItsStackOfferedItsIdealWidth) {
    SimViewGraphics& graphics = desktop.viewGraphics();
    TextMeasurer texts(graphics);
    ViewLayout layout(texts, graphics);
    const test::InkOf ink = [&](const DrawCommand::Text& text) { return graphics.inkOf(text); };
    const std::string title = "Show Ambrel icon in the menu bar";
    const View row = Views::hStack({Views::text(title).lineLimit(1), Views::text("New")}, VerticalAlignment::center, 8);
    PlacedView placed = layout.place(row, Rect::make(0, 0, 320, 40), {});
    EXPECT_THAT(test::drawingFaults(placed, graphics, ink), IsEmpty());

    // The title under its line limit.
    PlacedView* shown = &placed.children.at(0);
    while (!std::holds_alternative<ViewNode::Text>(shown->source.content().node) && !shown->children.empty())
        shown = &shown->children.front();
    ASSERT_EQ(shown->text.shown, title);
    const double narrower = shown->frame.width() * 0.6;
    shown->frame = Rect::make(shown->frame.minX(), shown->frame.minY(), narrower, shown->frame.height());
    shown->text = texts.fit(title, shown->environment.font, narrower, 1, Truncation::tail);
    ASSERT_TRUE(shown->text.truncated);
    const auto faults = test::drawingFaults(placed, graphics, ink);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_THAT(faults.front(), HasSubstr("though it was offered its ideal width"));
}

// A shortcut chip: letter-spaced keys on a capsule sized to them. Its ink is one line tall, inside
// the capsule, as the picture shows.
TEST_F(ViewDrawingCheckTest, ALetterSpacedChipDrawsItsKeysOnOneLine) {
    const std::string keys = "⌥⌘,";
    const auto chip = Views::text(keys, {TextRun{0, keys.size(), FontWeight::medium, false, 1.5}})
                          .font({13, false})
                          .fixedSize()
                          .foreground(ViewColour::fixed(0xFF000000))
                          .padding(EdgeInsets{2, 6, 2, 6})
                          .background(Views::capsule(ViewColour::fixed(0xFFDDDDDD)))
                          .accessibilityLabel("chip");
    const auto host = open(Views::hStack({chip, Views::spacer()}, VerticalAlignment::top, 0).padding(10),
                           ViewEnvironment{}, true);
    EXPECT_THAT(test::drawingCheckOf(desktop)(), IsEmpty());
    const auto picture = driver.picture(host->window());
    ASSERT_TRUE(picture);
    // Rows with dark ink (the keys) and rows with the capsule's grey.
    int firstInk = -1, lastInk = -1, firstGrey = -1, lastGrey = -1;
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width / 2; ++x) {
            const auto p = picture->pixel(x, y);  // blue, green, red, alpha
            if (p[2] < 90 && p[1] < 90 && p[0] < 90) {
                if (firstInk < 0) firstInk = y;
                lastInk = y;
            } else if (p[2] > 200 && p[2] < 235 && p[2] == p[1] && p[1] == p[0]) {
                if (firstGrey < 0) firstGrey = y;
                lastGrey = y;
            }
        }
    ASSERT_GE(firstInk, 0);
    ASSERT_GE(firstGrey, 0);
    // One line of 13 pt keys is under 18 pt of ink; two would be over 30.
    EXPECT_LT(lastInk - firstInk, 18);
    EXPECT_GE(firstInk, firstGrey);
    EXPECT_LE(lastInk, lastGrey);
}

} // namespace
} // namespace trelis
