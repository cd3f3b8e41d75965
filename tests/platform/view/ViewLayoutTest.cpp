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
#include <numeric>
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

// A placed tree taken over from earlier layouts against one laid out from scratch: frames, texts
// and the views placed, node by node.
void expectSamePlacement(const PlacedView& taken, const PlacedView& fresh) {
    SCOPED_TRACE(fresh.identity);
    EXPECT_EQ(taken.identity, fresh.identity);
    EXPECT_EQ(taken.frame, fresh.frame);
    EXPECT_EQ(taken.control, fresh.control);
    EXPECT_EQ(taken.text, fresh.text);
    EXPECT_EQ(taken.environment, fresh.environment);
    EXPECT_EQ(taken.opacity, fresh.opacity);
    EXPECT_EQ(&taken.source.content(), &fresh.source.content());  // the new views, with their new closures
    ASSERT_EQ(taken.children.size(), fresh.children.size());
    for (std::size_t i = 0; i < taken.children.size(); ++i) expectSamePlacement(taken.children[i], fresh.children[i]);
}

TEST_F(ViewLayoutTest, HorizontalStacksShareTheirWidthByPriorityThenFlexibility) {
    const std::string phrase = "Show the hidden section";
    const std::string title = "Show Ambrel icon in the menu bar";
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
        // A stack that can give every child its ideal width does; a spacer takes what is left.
        {"a title beside a spacer takes its whole width, the spacer the rest",
         Views::hStack({Views::text(title), Views::spacer()}, VerticalAlignment::center, 0), 300,
         [&](ViewLayoutTest& t) { return std::vector{t.textWidth(title), 300 - t.textWidth(title)}; }},
        {"a title and a switch-like box beside a spacer",
         Views::hStack({Views::text(title), Views::spacer(), Views::rectangle().frame(32, 18)}, VerticalAlignment::center, 8), 330,
         [&](ViewLayoutTest& t) { return std::vector{t.textWidth(title), 330 - 16 - 32 - t.textWidth(title), 32.0}; }},
        {"a squeezed title leaves the spacer only its least length",
         Views::hStack({Views::text(title).lineLimit(1), Views::spacer()}, VerticalAlignment::center, 0), 150,
         [&](ViewLayoutTest& t) {
             const double cut = t.texts.fit(title, Font{}, 142, 1, Truncation::tail).size.width;
             return std::vector{cut, 150 - cut};
         }},
        {"two captions that fit side by side both stand whole",
         Views::hStack({Views::text("Menu Bar"), Views::text("Behaviour"), Views::spacer(0)}, VerticalAlignment::center, 0), 200,
         [&](ViewLayoutTest& t) {
             return std::vector{t.textWidth("Menu Bar"), t.textWidth("Behaviour"), 200 - t.textWidth("Menu Bar") - t.textWidth("Behaviour")};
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
        // Every text stands on one line: whole, or cut to its limit.
        for (const auto& child : placed.children) {
            const PlacedView& text = textIn(child);
            if (std::holds_alternative<ViewNode::Text>(text.source.content().node)) {
                EXPECT_EQ(text.text.lines, 1) << text.text.shown;
            }
        }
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

TEST_F(ViewLayoutTest, AFrameFixedOnBothAxesIsItsOwnSizeAndPlacesItsChildAsTheChildChoosesAlone) {
    const std::string sentence = "Items you hide stay in the hidden section until you show them again";
    const std::vector<std::pair<std::string, View>> children{
        {"text", Views::text(sentence)},
        {"stack", Views::hStack({Views::text("Hidden"), Views::spacer(), Views::text(sentence).lineLimit(1)}, VerticalAlignment::center, 6)},
        {"rows", Views::vStack({Views::text(sentence), Views::rectangle().frame({.height = 12}), Views::text("end")},
                               HorizontalAlignment::leading, 4)},
        {"inner frame", Views::text(sentence).frame({.maxWidth = 300}).padding(EdgeInsets{4, 4, 4, 4})},
        {"empty", View()},
    };
    const std::vector<ProposedSize> proposals{{std::nullopt, std::nullopt}, {10, 10}, {4000, 4000}, {150, std::nullopt}};
    for (const auto& [name, child] : children)
        for (const Size fixed : {Size{120, 40}, Size{500, 200}}) {
            SCOPED_TRACE(name + " in " + std::to_string(fixed.width) + "×" + std::to_string(fixed.height));
            const View framed = child.frame(fixed.width, fixed.height, Alignment::topLeading);
            for (const ProposedSize proposal : proposals) EXPECT_EQ(layout.sizeThatFits(framed, proposal, {}), fixed);
            // The child stands where the size it chooses alone, offered the frame's size, puts it.
            ViewLayout alone(texts, desktop.viewGraphics());
            const Size chosen = alone.sizeThatFits(child, ProposedSize{fixed.width, fixed.height}, {});
            layout.sizeThatFits(framed, {4000, 4000}, {});
            const PlacedView placed = place(Views::vStack({framed, Views::text("below")}, HorizontalAlignment::leading, 0), 600, 400);
            const Rect outer = placed.children.at(0).frame;
            EXPECT_EQ(outer.size, fixed);
            EXPECT_EQ(placed.children.at(0).children.at(0).frame, Rect::make(outer.minX(), outer.minY(), chosen.width, chosen.height));
            EXPECT_EQ(placed.children.at(1).frame.minY(), outer.maxY());
        }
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

// A window's update takes over the subtrees that did not change from the layout before it; what
// comes out must be what a layout from scratch gives, views and all, whatever changed.
TEST_F(ViewLayoutTest, ALayoutThatTakesOverTheLastOneComesOutAsAFreshOne) {
    struct Pane {
        std::string title = "Launch at login";
        bool on = false;
        double inset = 10;
        bool wide = false;
        bool swapped = false;
        int rows = 4;
    };
    const auto pane = [](const Pane& state) {
        std::vector<View> rows{Views::text(state.title).bold()};
        for (int i = 0; i < state.rows; ++i)
            rows.push_back(Views::hStack({Views::symbol("clock"), Views::text("Setting " + std::to_string(i)), Views::spacer(),
                                          Views::toggle("", i == 1 ? state.on : false, [](bool) {})})
                               .id("row" + std::to_string(i)));
        std::vector<View> pair{Views::button("Reset", [] {}).id("reset"), Views::button("Apply", [] {}).id("apply")};
        if (state.swapped) std::swap(pair[0], pair[1]);
        rows.push_back(Views::hStack(pair));
        rows.push_back(Views::firstThatFits({Views::text(state.wide ? "A long explanation that needs a wide window" : "Short"),
                                             Views::text("Fallback")}));
        rows.push_back(Views::grid({GridColumn::flexible(), GridColumn::fixed(60)},
                                   {Views::text("Name"), Views::text("Value"), Views::text(state.title), Views::text("1")}));
        rows.push_back(Views::scrollView(Views::vStack({Views::text("Inside"), Views::text(state.title)})).frame(200, 40));
        return Views::vStack(std::move(rows), HorizontalAlignment::leading)
            .padding(state.inset)
            .background(Views::rectangle(ViewColour::fixed(0xFFEEEEEE)));
    };
    struct Step {
        const char* name;
        std::function<void(Pane&)> change;
    };
    const Step steps[] = {
        {"nothing changes", [](Pane&) {}},
        {"the title gets longer", [](Pane& p) { p.title = "Launch at login and stay in the bar"; }},
        {"a switch turns on", [](Pane& p) { p.on = true; }},
        {"the buttons swap places", [](Pane& p) { p.swapped = true; }},
        {"the other arrangement fits no more", [](Pane& p) { p.wide = true; }},
        {"a row goes and everything below moves up", [](Pane& p) { p.rows = 3; }},
        // What comes back stands as two layouts before: taken over from that one.
        {"the row comes back", [](Pane& p) { p.rows = 4; }},
        {"it goes again", [](Pane& p) { p.rows = 3; }},
        {"the margin grows", [](Pane& p) { p.inset = 14; }},
        {"the margin goes back", [](Pane& p) { p.inset = 10; }},
        {"and grows again", [](Pane& p) { p.inset = 14; }},
        {"the title goes back", [](Pane& p) { p.title = "Launch at login"; }},
    };
    TextMeasurer freshTexts(desktop.viewGraphics());
    Pane state;
    PlacedView shown = layout.place(pane(state), Rect::make(0, 0, 320, 400), {}, nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        const View next = pane(state);
        PlacedView last = std::move(shown);
        shown = layout.place(next, Rect::make(0, 0, 320, 400), {}, nullptr, last);
        ViewLayout fresh(freshTexts, desktop.viewGraphics());
        expectSamePlacement(shown, fresh.place(next, Rect::make(0, 0, 320, 400), {}));
    }
}

// Many siblings (a grid's tiles) that go and come back, move and change order: each layout takes
// over what it can from the two before it and comes out as a fresh one; a tile that comes back to
// where it stood two layouts before is that layout's, not placed again.
TEST_F(ViewLayoutTest, ManySiblingsThatGoAndComeBackComeOutAsAFreshLayout) {
    const auto tiles = [](const std::vector<int>& shown) {
        std::vector<View> layers;
        for (std::size_t at = 0; at < shown.size(); ++at)
            layers.push_back(Views::vStack({Views::rectangle().frame(30, 30), Views::text("Tile " + std::to_string(shown[at]))})
                                 .frame(60, 50)
                                 .offset(static_cast<double>(at % 5) * 64, static_cast<double>(at / 5) * 54)
                                 .id("tile" + std::to_string(shown[at])));
        return Views::zStack(std::move(layers), Alignment::topLeading).frame(320, 600, Alignment::topLeading);
    };
    std::vector<int> all(40);
    std::iota(all.begin(), all.end(), 0);
    std::vector<int> some, reversed(all.rbegin(), all.rend());
    for (int i = 0; i < 40; i += 3) some.push_back(i);
    const std::pair<const char*, std::vector<int>> steps[] = {
        {"a third stay and move up", some}, {"all come back", all},      {"a third again", some},
        {"all again", all},                 {"the order turns", reversed}, {"all", all},
    };
    // Where the layout keeps the placed insides of tile 20's stack: they stay where they are
    // when the stack is taken over.
    const auto tileInsides = [](const PlacedView& root) -> const PlacedView* {
        const PlacedView* found = nullptr;
        const std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
            for (const auto& child : view.children) {
                if (const auto* text = std::get_if<ViewNode::Text>(&child.source.content().node); text && text->text == "Tile 20")
                    found = view.children.data();
                walk(child);
            }
        };
        walk(root);
        return found;
    };
    TextMeasurer freshTexts(desktop.viewGraphics());
    PlacedView shown = layout.place(tiles(all), Rect::make(0, 0, 320, 600), {}, nullptr);
    const PlacedView* kept = tileInsides(shown);
    ASSERT_NE(kept, nullptr);
    for (const auto& [name, order] : steps) {
        SCOPED_TRACE(name);
        const View next = tiles(order);
        PlacedView last = std::move(shown);
        shown = layout.place(next, Rect::make(0, 0, 320, 600), {}, nullptr, last);
        ViewLayout fresh(freshTexts, desktop.viewGraphics());
        expectSamePlacement(shown, fresh.place(next, Rect::make(0, 0, 320, 600), {}));
        if (order != all) continue;
        EXPECT_EQ(tileInsides(shown), kept) << "taken over, not placed again";
        kept = tileInsides(shown);
    }
}

// Tiles that a changed order only moves are moved whole, insides and all, and come out as placed
// afresh; so do tiles that hold what is placed from where it stands (a scale effect, a switch, a
// scroll view) or stand off the grid of exact sums (a tenth of a point), which are placed again.
TEST_F(ViewLayoutTest, ATileThatOnlyMovesIsMovedWholeAndComesOutAsPlacedAfresh) {
    const auto tile = [](int index) {
        std::vector<View> parts{Views::rectangle().frame(30, 30), Views::text("Tile " + std::to_string(index))};
        if (index % 4 == 1) parts.push_back(Views::rectangle().frame(8, 8).scaleEffect(0.94));
        if (index % 4 == 2) parts.push_back(Views::toggle("", true, [](bool) {}));
        if (index % 4 == 3) parts.push_back(Views::scrollView(Views::text("Inside " + std::to_string(index))).frame(40, 10));
        return Views::vStack(std::move(parts)).frame(60, 80);
    };
    const auto tiles = [&](const std::vector<int>& shown, double step) {
        std::vector<View> layers;
        for (std::size_t at = 0; at < shown.size(); ++at)
            layers.push_back(tile(shown[at])
                                 .offset(static_cast<double>(at % 4) * step, static_cast<double>(at / 4) * 84.5)
                                 .id("tile" + std::to_string(shown[at])));
        return Views::zStack(std::move(layers), Alignment::topLeading).frame(320, 800, Alignment::topLeading);
    };
    // Where the layout keeps the placed insides of a tile's stack.
    const auto insidesOf = [](const PlacedView& root, const std::string& label) -> const PlacedView* {
        const PlacedView* found = nullptr;
        const std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
            for (const auto& child : view.children) {
                if (const auto* text = std::get_if<ViewNode::Text>(&child.source.content().node); text && text->text == label)
                    found = view.children.data();
                walk(child);
            }
        };
        walk(root);
        return found;
    };
    std::vector<int> all(24), later, fewer;
    std::iota(all.begin(), all.end(), 0);
    for (int i = 1; i < 24; ++i) later.push_back(i);  // every tile moves one place back
    for (int i = 0; i < 24; i += 2) fewer.push_back(i);
    struct Step {
        const char* name;
        std::vector<int> order;
        double step;
        bool moved;  // whether tile 12 (plain) moves whole
    };
    const Step steps[] = {
        {"the first tile goes", later, 64, true},
        {"half stay", fewer, 64, true},
        {"all come back", all, 64, true},
        {"the first goes again, the columns a tenth of a point further apart", later, 64.1, false},
        {"all come back on the grid", all, 64, false},
    };
    TextMeasurer freshTexts(desktop.viewGraphics());
    PlacedView shown = layout.place(tiles(all, 64), Rect::make(0, 0, 320, 800), {}, nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const PlacedView* before = insidesOf(shown, "Tile 12");
        const View next = tiles(step.order, step.step);
        PlacedView last = std::move(shown);
        shown = layout.place(next, Rect::make(0, 0, 320, 800), {}, nullptr, last);
        ViewLayout fresh(freshTexts, desktop.viewGraphics());
        expectSamePlacement(shown, fresh.place(next, Rect::make(0, 0, 320, 800), {}));
        EXPECT_EQ(insidesOf(shown, "Tile 12") == before, step.moved);
    }
}

TEST_F(ViewLayoutTest, AStackPlacedAtTheSizeItChoseKeepsItsChildrensSizes) {
    // Two wrapping texts share a row narrower than both: the row chooses less than it was offered
    // (each text narrower than its share), and placed at that size it must not share again.
    const View row = Views::hStack({Views::text("Captions wrap under their titles when the card is narrow"),
                                    Views::text("and the row beside them keeps to its own share")},
                                   VerticalAlignment::top, 0);
    for (const double width : {150.0, 213.0, 260.0, 331.0}) {
        SCOPED_TRACE(width);
        const Size chosen = layout.sizeThatFits(row, {width, std::nullopt}, {});
        const PlacedView placed = place(row, width, 400);
        double sum = 0;
        for (const auto& child : placed.children) {
            sum += child.frame.width();
            // Each text stands in the lines it was measured in: its frame holds them.
            EXPECT_GE(child.frame.height() + 0.01, child.text.size.height);
        }
        EXPECT_NEAR(sum, chosen.width, 0.01);
        EXPECT_NEAR(placed.frame.height(), chosen.height, 0.01);
    }
}

// Each placed view keeps what its parent offered it when it chose its size: a stack's share,
// less a padding's insets, a frame's own width, nothing along a fixed size's axis.
TEST_F(ViewLayoutTest, EachPlacedTextKeepsWhatItWasOffered) {
    const std::string title = "Show Ambrel icon in the menu bar";
    const View text = Views::text(title);
    struct Case {
        const char* name;
        View row;
        std::optional<double> offered;  // none: its ideal width
    };
    const Case cases[] = {
        {"beside a spacer", Views::hStack({text, Views::spacer()}, VerticalAlignment::center, 0), 400 - 8},
        {"in a padded stack", Views::hStack({text, Views::rectangle().frame(40, 20)}, VerticalAlignment::center, 0).padding(20),
         400 - 40 - 40},
        {"in a narrow frame", Views::hStack({text.frame(FrameSpec{.width = 80}), Views::spacer()}, VerticalAlignment::center, 0), 80},
        {"at a fixed size", Views::hStack({text.fixedSize(), Views::spacer()}, VerticalAlignment::center, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlacedView placed = place(c.row, 400, 100);
        const PlacedView& shown = textIn(placed);
        ASSERT_TRUE(shown.offered);
        if (!c.offered) {
            EXPECT_FALSE(shown.offered->width);
            continue;
        }
        ASSERT_TRUE(shown.offered->width);
        // A spacer's least length comes off a share beside it.
        EXPECT_NEAR(*shown.offered->width, *c.offered, 8.01);
        EXPECT_LE(shown.frame.width(), *shown.offered->width + 0.01);
    }
}

TEST_F(ViewLayoutTest, ALetterSpacedTextAtItsOwnWidthStaysOnOneLine) {
    for (const std::string text : {"⌥⌘,", "Record shortcut", "⌃⌥1", "⌘K"}) {
        SCOPED_TRACE(text);
        for (const double kerning : {0.5, 1.5}) {
            const std::vector<TextRun> runs{TextRun{0, text.size(), FontWeight::medium, false, kerning}};
            const PlacedView placed = place(Views::hStack({Views::text(text, runs).fixedSize(), Views::spacer()},
                                                          VerticalAlignment::center, 0),
                                            300, 50);
            const PlacedView& shown = textIn(placed.children.front());
            EXPECT_EQ(shown.text.lines, 1) << kerning;
            EXPECT_FALSE(shown.text.truncated);
            EXPECT_EQ(shown.text.shown, text);
            EXPECT_NEAR(shown.frame.width(), texts.measure(text, Font{}, std::nullopt, runs).size.width, 0.01);
            // Fitted again at its own width it is still one line.
            EXPECT_EQ(texts.fit(text, Font{}, shown.frame.width(), 0, Truncation::tail, runs).lines, 1);
        }
    }
}

TEST_F(ViewLayoutTest, AnUnknownSymbolTakesNoRoom) {
    const PlacedView placed = place(Views::hStack({Views::symbol("clock"), Views::symbol("no.such.symbol")}, VerticalAlignment::center, 0), 200, 50);
    EXPECT_GT(placed.children.at(0).frame.width(), 0);
    EXPECT_TRUE(placed.children.at(1).frame.isEmpty());
}

// Where a placed text's first line stands, in window points.
double baselineOf(const PlacedView& text) { return text.frame.minY() + text.text.firstBaseline; }

// A row on the first baseline: a large title, a small note, a note padded from the top, a two-line
// column and a box with no text stand so that every first line sits on one baseline (a box's
// bottom edge on it), and the row is as tall as what hangs above and below that line; aligned at
// the top, the same texts' baselines differ.
TEST_F(ViewLayoutTest, AHorizontalStackOnTheFirstBaselineLinesUpEachChildsFirstLine) {
    const auto row = [](VerticalAlignment alignment) {
        return Views::hStack({Views::text("Title").font(Font{22}), Views::text("note").font(Font{11}),
                              Views::text("padded").font(Font{13}).padding(EdgeInsets{9, 0, 0, 0}),
                              Views::vStack({Views::text("first").font(Font{15}), Views::text("second").font(Font{15})},
                                            HorizontalAlignment::leading, 2),
                              Views::rectangle().frame(8, 8)},
                             alignment, 6);
    };
    const PlacedView lined = place(row(VerticalAlignment::firstTextBaseline), 600, 200);
    ASSERT_EQ(lined.children.size(), 5u);
    const double baseline = baselineOf(textIn(lined.children[0]));
    EXPECT_NEAR(baselineOf(textIn(lined.children[1])), baseline, 1e-6);
    EXPECT_NEAR(baselineOf(textIn(lined.children[2])), baseline, 1e-6);
    EXPECT_NEAR(baselineOf(textIn(lined.children[3])), baseline, 1e-6);  // its first line
    EXPECT_NEAR(lined.children[4].frame.maxY(), baseline, 1e-6);
    double top = lined.frame.maxY(), bottom = lined.frame.minY();
    for (const auto& child : lined.children) {
        top = std::min(top, child.frame.minY());
        bottom = std::max(bottom, child.frame.maxY());
    }
    EXPECT_NEAR(top, lined.frame.minY(), 1e-6);
    EXPECT_NEAR(bottom, lined.frame.maxY(), 1e-6);
    EXPECT_GT(lined.frame.height(), lined.children[3].frame.height());  // the column hangs below the title's line

    const PlacedView topped = place(row(VerticalAlignment::top), 600, 200);
    EXPECT_GT(std::abs(baselineOf(textIn(topped.children[0])) - baselineOf(textIn(topped.children[1]))), 3);
    EXPECT_GT(std::abs(baselineOf(textIn(topped.children[1])) - baselineOf(textIn(topped.children[2]))), 3);
}

// A text wrapped to several lines keeps its first line on the row's baseline, and the row asks
// for the height the wrapped text needs below it.
TEST_F(ViewLayoutTest, AWrappedTextOnTheFirstBaselineHangsItsOtherLinesBelowTheRow) {
    const std::string sentence = "A note that runs on for long enough to wrap onto several lines of its own.";
    const View row = Views::hStack({Views::symbol("info.circle"),
                                    Views::text(sentence).font(Font{12}).fixedSize(false, true)},
                                   VerticalAlignment::firstTextBaseline, 8)
                         .frame({.width = 160});
    const PlacedView placed = place(row, 400, 400);
    const PlacedView& stack = placed.children.front();
    ASSERT_EQ(stack.children.size(), 2u);
    const PlacedView& text = textIn(stack.children[1]);
    EXPECT_GT(text.text.lines, 2);
    EXPECT_NEAR(stack.children[0].frame.maxY(), baselineOf(text), 1e-6);
    EXPECT_NEAR(stack.frame.height(), text.frame.height() + std::max(0.0, text.frame.minY() - stack.frame.minY()), 1e-6);
}

} // namespace
} // namespace trelis
