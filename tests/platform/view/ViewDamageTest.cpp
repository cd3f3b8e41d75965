// Only what changed is painted again: the damage two drawing lists make, and a window whose
// picture after any series of updates is byte for byte the picture a fresh full draw makes.

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewDamage.h"
#include "platform/view/ViewHost.h"
#include "sim/SimDesktop.h"
#include "sim/SimViewGraphics.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace trelis {
namespace {

using DrawCommand::FillShape;

Rect bounds(const std::vector<Rect>& rects) {
    if (rects.empty()) return {};
    double left = rects[0].minX(), top = rects[0].minY(), right = rects[0].maxX(), bottom = rects[0].maxY();
    for (const Rect& rect : rects) {
        left = std::min(left, rect.minX());
        top = std::min(top, rect.minY());
        right = std::max(right, rect.maxX());
        bottom = std::max(bottom, rect.maxY());
    }
    return Rect::make(left, top, right - left, bottom - top);
}

TEST(ViewDamage, OnlyWhatChangedOrMovedInFrontIsDamaged) {
    const Drawing a = FillShape{Rect::make(0, 0, 10, 10), ShapeKind::rectangle, 0, 0xFFFF0000};
    const Drawing b = FillShape{Rect::make(100, 0, 10, 10), ShapeKind::rectangle, 0, 0xFF00FF00};
    const Drawing c = FillShape{Rect::make(200, 0, 10, 10), ShapeKind::rectangle, 0, 0xFF0000FF};
    const Drawing moved = FillShape{Rect::make(100, 50, 10, 10), ShapeKind::rectangle, 0, 0xFF00FF00};
    const Drawing clip = DrawCommand::BeginClip{Rect::make(0, 0, 50, 50), ShapeKind::rectangle, 0};
    const Drawing endClip = DrawCommand::EndClip{};
    const Drawing group = DrawCommand::BeginGroup{0.5};
    const Drawing endGroup = DrawCommand::EndGroup{};
    struct Case {
        const char* name;
        std::vector<Drawing> before, after;
        Rect damaged;  // the bounds of the damage; empty: none
    };
    const Case cases[] = {
        {"the same list", {a, b, c}, {a, b, c}, {}},
        {"one drawing changed", {a, b, c}, {a, moved, c}, Rect::make(99, -1, 12, 62)},
        {"one drawing gone", {a, b, c}, {a, c}, Rect::make(99, -1, 12, 12)},
        {"one drawing new", {a, c}, {a, b, c}, Rect::make(99, -1, 12, 12)},
        {"two swapped: the one that moved", {a, b, c}, {a, c, b}, Rect::make(199, -1, 12, 12)},
        {"the same drawing in a clip", {a, b}, {clip, a, endClip, b}, Rect::make(-1, -1, 12, 12)},
        {"a group's opacity damages what it holds", {group, a, endGroup, c}, {DrawCommand::BeginGroup{0.6}, a, endGroup, c},
         Rect::make(-1, -1, 12, 12)},
        {"a drawing moved into a group", {a, b, group, c, endGroup}, {a, group, b, c, endGroup}, Rect::make(99, -1, 112, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounds(ViewDamage::changed(c.before, c.after)), c.damaged);
    }
}

// A scroll view's content moved by whole pixels is copied; what the copy cannot stand for is painted.
TEST(ViewDamage, AScrollMovesThePixelsItCanKeepAndDamagesTheRest) {
    const Rect viewport = Rect::make(0, 20, 100, 80);
    const auto row = [](double y, std::uint32_t colour) -> Drawing { return FillShape{Rect::make(0, y, 100, 20), ShapeKind::rectangle, 0, colour}; };
    const auto content = [&](double top) {
        return std::vector<Drawing>{DrawCommand::BeginClip{viewport, ShapeKind::rectangle, 0}, row(top, 0xFFFF0000),
                                    row(top + 20, 0xFF00FF00), row(top + 40, 0xFF0000FF), row(top + 60, 0xFF808080),
                                    row(top + 80, 0xFF404040), DrawCommand::EndClip{}};
    };
    const auto with = [](std::vector<Drawing> before, std::vector<Drawing> list, std::vector<Drawing> after) {
        list.insert(list.begin(), before.begin(), before.end());
        list.insert(list.end(), after.begin(), after.end());
        return list;
    };
    const Drawing backdrop = FillShape{Rect::make(0, 0, 100, 120), ShapeKind::rectangle, 0, 0xFFEEEEEE};
    const Drawing badge = DrawCommand::Text{Rect::make(60, 50, 30, 14), "New", Font{}, std::nullopt, 0xFF000000, {}};
    const Drawing panelClip = DrawCommand::BeginClip{Rect::make(0, 20, 100, 80), ShapeKind::roundedRectangle, 12};
    struct Case {
        const char* name;
        std::vector<Drawing> before;
        Point by;
        double scale;
        bool copies;
        Rect damaged;  // the bounds of what is painted, the uncovered strip among it
    };
    const Case cases[] = {
        {"up by a row", content(20), {0, -20}, 1, true, Rect::make(0, 80, 100, 20)},
        {"down by half a row at twice the pixels", content(20), {0, 10}, 2, true, Rect::make(0, 20, 100, 10)},
        {"an even backdrop behind it moves along", with({backdrop}, content(20), {}), {0, -20}, 1, true, Rect::make(0, 80, 100, 20)},
        {"a badge in front of it stays put", with({}, content(20), {badge}), {0, -20}, 1, true, Rect::make(0, 37, 100, 63)},
        {"by half a pixel: painted again", content(20), {0, -0.5}, 1, false, {}},
        {"inside rounded corners: painted again", with({panelClip}, content(20), {DrawCommand::EndClip{}}), {0, -20}, 1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto moved = ViewDamage::moved(c.before, {{viewport, c.by}}, c.scale, static_cast<int>(100 * c.scale),
                                             static_cast<int>(120 * c.scale));
        ASSERT_EQ(moved.has_value(), c.copies);
        if (!moved) continue;
        EXPECT_EQ(bounds(moved->damage), c.damaged);
        // What the moved pixels show is the content at its new place: nothing more to paint.
        std::vector<Drawing> after = c.before;
        for (std::size_t i = 0; i < after.size(); ++i)
            if (auto* fill = std::get_if<FillShape>(&after[i]); fill && fill->frame.height() == 20)
                fill->frame.origin.y += c.by.y;
        EXPECT_TRUE(ViewDamage::changed(moved->before, after).empty());
    }
}

// A panel's tiles as a search leaves them: how many, their tint, a caret in one of them and one
// a shade off the others. The window grows and shrinks with their rows.
struct TypedTiles {
    int count = 24;
    std::uint32_t tint = 0xFF3070D0;
    int caret = 0;  // the tile with a mark in it; 0: none
    int odd = -1;   // a tile a shade off the others
};

Size sizeOf(const TypedTiles& tiles) { return Size{220, 20.0 + 50.0 * ((tiles.count + 3) / 4)}; }

View tilesView(const TypedTiles& tiles) {
    const Size size = sizeOf(tiles);
    std::vector<View> layers{Views::rectangle(ViewColour::fixed(0xBFF6F6F6)).frame(size.width, size.height)};
    for (int i = 0; i < tiles.count; ++i)
        layers.push_back(Views::roundedRectangle(12, ViewColour::fixed((tiles.tint ^ static_cast<std::uint32_t>(i * 0x0A0A0A)) +
                                                                       (i == tiles.odd ? 0x100 : 0)))
                             .frame(44, 44)
                             .offset(10 + (i % 4) * 52.0, 10 + (i / 4) * 50.0));
    if (tiles.caret > 0)
        layers.push_back(Views::rectangle(ViewColour::fixed(0xFF202020))
                             .frame(1, 16)
                             .offset(30 + (tiles.caret % 4) * 52.0, 24 + (tiles.caret / 4) * 50.0));
    return Views::zStack(std::move(layers), Alignment::topLeading).clipShape(ShapeKind::roundedRectangle, 16);
}

class ViewRedrawTest : public ::testing::Test {
protected:
    ViewRedrawTest() : desktop(runtimeTimeSource()) { desktop.addDisplay({1, Rect::make(0, 0, 800, 600), 24, 2}); }

    // A window of 300 × 260 points unless another size is asked for.
    static WindowSpec windowSpec(bool opaque, Size size = {300, 260}) {
        WindowSpec spec;
        spec.frame = Rect::make(100, 100, size.width, size.height);
        spec.opaque = opaque;
        return spec;
    }
    // What the window shows now.
    std::shared_ptr<const Bitmap> shown(const ViewHost& host) { return desktop.windowServer().window(host.window())->spec.content; }
    // A full draw of what the host has laid out, at the window's size now, at 2×.
    Bitmap fullDraw(ViewHost& host, bool opaque = true, const ViewEnvironment& environment = {}) {
        const auto drawings = ViewPainting::drawings(host.laidOut(), [&](const std::string& id) { return host.stateOf(id); });
        const Rect frame = desktop.windowServer().window(host.window())->spec.frame;
        return desktop.viewGraphics().paint(drawings, {frame.width(), frame.height()}, 2,
                                            opaque ? environment.resolve(ViewColour::of(ViewColour::Role::windowBackground)) : 0);
    }

    // Gives the window `tiles`, sized to their rows, and what it shows then, checked against a
    // full draw.
    std::shared_ptr<const Bitmap> showTiles(ViewHost& host, const TypedTiles& tiles, bool opaque) {
        const Size size = sizeOf(tiles);
        host.setFrame(Rect::make(100, 100, size.width, size.height), tilesView(tiles));
        auto picture = shown(host);
        EXPECT_TRUE(picture && *picture == fullDraw(host, opaque));
        return picture;
    }

    VirtualTime time;
    SimDesktop desktop;
};

struct Pane {
    std::string title = "Launch at login";
    bool on = false;
    double fade = 1;
    bool redInFront = true;
    int firstRow = 0;
    std::string last = "The last setting";  // below the window's bottom edge
    double discStart = 0;                   // where the hue disc's colours begin
    std::uint32_t keyColour = 0xFFE04040;   // a range of the key's text
    double shadowRadius = 4;                // of the little card
    double blurRadius = 3;                  // of the soft dot
    bool frosted = true;                    // a material over the top right corner
};

View pane(const Pane& state) {
    std::vector<View> squares{Views::roundedRectangle(4, ViewColour::fixed(0xFFE04040)).frame(40, 30).offset(10, 0).id("red"),
                              Views::circle(ViewColour::fixed(0xC04040E0)).frame(30, 30).id("blue")};
    if (state.redInFront) std::swap(squares[0], squares[1]);
    Path wedge;
    wedge.move({10, 10}).arc({10, 10}, 9, -110, -70).close();
    const View drawn = Views::hStack(
        {Views::angularGradient({{ViewColour::fixed(0xFFFF0000), 0}, {ViewColour::fixed(0xFF00FF00), 0.5}, {ViewColour::fixed(0xFFFF0000), 1}},
                                UnitPoint::center, state.discStart)
             .frame(24, 24)
             .clipShape(ShapeKind::circle),
         Views::radialGradient({{ViewColour::fixed(0xFFFFFFFF), 0}, {ViewColour::fixed(0x00FFFFFF), 1}}, UnitPoint::center, 0, 12)
             .frame(24, 24),
         Views::strokeBorder(ShapeKind::roundedRectangle, {.lineWidth = 1, .dash = {4, 3}}, std::nullopt, 6).frame(30, 20),
         Views::strokePath(wedge, {.lineWidth = 1.4, .join = LineJoin::round}).frame(20, 20),
         Views::text("Key: F5", {{5, 7, FontWeight::bold, false, 0, ViewColour::fixed(state.keyColour)}}),
         Views::roundedRectangle(4, ViewColour::fixed(0xFFFAFAFA)).frame(20, 14).shadow(ViewColour::fixed(0x59000000), state.shadowRadius, 0, 3),
         Views::circle(ViewColour::fixed(0xFF20A040)).frame(12, 12).blur(state.blurRadius)});
    std::vector<View> rows{Views::text(state.title).bold(), Views::zStack(squares), drawn};
    for (int i = state.firstRow; i < 12; ++i)
        rows.push_back(Views::hStack({Views::symbol("clock"), Views::text("Setting " + std::to_string(i)), Views::spacer(),
                                      Views::toggle("", i == 2 ? state.on : i % 2 == 0, {})})
                           .opacity(i == 1 ? state.fade : 1));
    rows.push_back(Views::text(state.last));
    // Over the title's end and the squares: what changes there shows through it, blurred.
    const View frost = state.frosted ? Views::material(Material::thin).frame(90, 50).clipShape(ShapeKind::roundedRectangle, 8) : View();
    return Views::scrollView(Views::vStack(rows, HorizontalAlignment::leading, 6).padding(10).overlay(frost, Alignment::topTrailing))
        .id("pane");
}

TEST_F(ViewRedrawTest, AfterEveryChangeTheWindowShowsWhatAFullDrawShows) {
    // An opaque window repaints its background where something changed; any other clears it.
    for (const bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "clear");
        WindowSpec spec;
        spec.frame = Rect::make(100, 100, 300, 260);
        spec.opaque = opaque;
        Pane state;
        ViewHost host(desktop.services(), spec, pane(state));
        host.show();
        const auto content = [&] { return shown(host); };
        const auto fresh = [&](const ViewEnvironment& environment) { return fullDraw(host, opaque, environment); };
        ViewEnvironment environment;
        struct Step {
            const char* name;
            std::function<void()> change;
            bool keepAPicture = false;  // someone holds the picture shown: the next update cannot reuse it
            bool shows = true;          // false: the change is outside the scroll view's viewport
        };
        const Step steps[] = {
            {"a longer title", [&] { state.title = "Launch at login and stay in the bar"; }},
            {"a switch turns on", [&] { state.on = true; }, true},
            {"a row fades", [&] { state.fade = 0.4; }},
            {"the overlapping shapes swap", [&] { state.redInFront = false; }},
            {"a row goes and everything below moves up", [&] { state.firstRow = 1; }},
            {"a text out of sight", [&] { state.last = "The last setting, changed"; }, false, false},
            {"the content scrolls", [&] { host.setScrollOffset("pane", {0, 37}); }},
            {"it scrolls back a little", [&] { host.setScrollOffset("pane", {0, 21}); }, true},
            {"by a quarter point, no whole pixel", [&] { host.setScrollOffset("pane", {0, 21.25}); }},
            {"on by whole pixels from there", [&] { host.setScrollOffset("pane", {0, 30.75}); }},
            {"a scroll and a change at once", [&] {
                 state.on = false;
                 host.setScrollOffset("pane", {0, 12});
             }},
            {"the dark scheme", [&] { environment.scheme = ColourScheme::dark; host.setEnvironment(environment); }},
            {"the title goes back", [&] { state.title = "Launch at login"; }},
            {"the hue disc turns", [&] { state.discStart = 90; }},
            {"a range of a text changes colour", [&] { state.keyColour = 0xFF4040E0; }},
            {"the card's shadow spreads", [&] { state.shadowRadius = 8; }},
            {"the dot blurs more", [&] { state.blurRadius = 6; }},
            {"the title grows under the material", [&] { state.title = "Launch at login and stay in the bar for good"; }},
            {"the material goes", [&] { state.frosted = false; }},
            {"and comes back", [&] { state.frosted = true; }},
            {"it all scrolls by whole pixels", [&] { host.setScrollOffset("pane", {0, 3}); }},
        };
        std::shared_ptr<const Bitmap> kept;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            const auto before = content();
            step.change();
            host.setRoot(pane(state));
            const auto after = content();
            ASSERT_TRUE(after);
            if (step.shows) EXPECT_NE(after, before);
            else EXPECT_EQ(after, before);
            EXPECT_TRUE(*after == fresh(environment));
            kept = step.keepAPicture ? after : nullptr;
        }
    }
}

// The picture shown before the last is kept to paint the next update into while updates come
// close together; a window left at rest lets it go and keeps only the one it shows, and its next
// update, painted into a copy of that one, shows what a full draw shows.
TEST_F(ViewRedrawTest, AWindowAtRestKeepsOnlyThePictureItShows) {
    Pane state;
    ViewHost host(desktop.services(), windowSpec(true), pane(state));
    host.show();
    // The picture an update replaces: the one the next update paints into, while it is kept.
    std::weak_ptr<const Bitmap> older;
    const auto change = [&](int step) {
        state.title = "Launch at login, step " + std::to_string(step);
        older = shown(host);
        host.setRoot(pane(state));
        ASSERT_NE(shown(host), older.lock());
        EXPECT_TRUE(*shown(host) == fullDraw(host)) << "step " << step;
    };
    change(1);
    for (int step = 2; step <= 5; ++step) {
        time.runFor(std::chrono::seconds(1));
        EXPECT_FALSE(older.expired()) << "updates a second apart keep it, step " << step;
        change(step);
    }
    time.runFor(std::chrono::seconds(3));
    EXPECT_TRUE(older.expired()) << "at rest only the picture shown is kept";
    ASSERT_TRUE(shown(host));
    change(6);
    change(7);
    EXPECT_FALSE(older.expired());
}

// A wrapped text whose words change inside an animation (a body text that grows by a line while
// its frame springs to its new size) draws in the lines it was measured in and damages all it
// draws: after every frame the window shows what a full draw of that frame shows, with nothing
// left behind below the text.
TEST_F(ViewRedrawTest, AWrappedTextChangingInAnAnimationLeavesNothingBehind) {
    const std::string shortText = "The chevron is the boundary.";
    const std::string longText = "Left of the chevron hides, right stays. In your real bar, hold the command key while "
                                 "dragging, or arrange everything in the settings.";
    const auto body = [](const std::string& text, const std::string& key) {
        return Views::vStack({Views::text("Heading").bold(),
                              Views::text(text).foreground(ViewColour::fixed(0xFF606060)).fixedSize(false, true)
                                  .frame({.maxWidth = 220, .alignment = Alignment::leading}),
                              Views::spacer()},
                             HorizontalAlignment::leading, 8)
            .animation(Animation::spring(0.35, 0.7), key)
            .padding(20);
    };
    WindowSpec spec;
    spec.frame = Rect::make(100, 100, 300, 260);
    spec.opaque = true;
    ViewHost host(desktop.services(), spec, body(shortText, "short"));
    host.show();
    const auto fresh = [&] { return fullDraw(host); };
    for (const auto& [text, key] : {std::pair{longText, "long"}, std::pair{shortText, "short"}, std::pair{longText, "long"}}) {
        SCOPED_TRACE(key);
        host.setRoot(body(text, key));
        for (int frame = 0; frame < 40; ++frame) {
            time.runFor(std::chrono::milliseconds(16));
            host.displayNow();
            const auto shown = desktop.windowServer().window(host.window())->spec.content;
            ASSERT_TRUE(shown);
            ASSERT_TRUE(*shown == fresh()) << "frame " << frame;
        }
    }
}

// A glass surface sized to its rows, as the panel is: a window that grows or shrinks with it
// keeps the pixels both sizes share and shows, after every change, what a full draw shows.
TEST_F(ViewRedrawTest, AWindowThatGrowsOrShrinksShowsWhatAFullDrawShows) {
    struct Glass {
        int rows = 8;
        double width = 220;
        bool behind = false;  // something under the material for it to blur
        bool card = true;     // a shadowed card and a blurred dot that an edge may cut
        std::optional<Size> window;  // a window of its own size, the glass as it is inside
    };
    const auto glassSize = [](const Glass& glass) { return Size{glass.width, 30.0 + 22.0 * glass.rows + 24}; };
    const auto sizeOf = [&](const Glass& glass) { return glass.window.value_or(glassSize(glass)); };
    const auto view = [&](const Glass& glass) {
        const Size size = glassSize(glass);
        std::vector<View> rows{Views::text("Hidden").bold()};
        for (int i = 0; i < glass.rows; ++i)
            rows.push_back(Views::hStack({Views::symbol("clock"), Views::text("Row " + std::to_string(i)), Views::spacer()}));
        std::vector<View> layers;
        if (glass.behind) layers.push_back(Views::rectangle(ViewColour::fixed(0xFF3070D0)).frame(60, size.height).offset(size.width - 40, 0));
        layers.push_back(Views::zStack({Views::material(Material::regular),
                                        Views::vStack(rows, HorizontalAlignment::leading, 4).padding(12)},
                                       Alignment::topLeading)
                             .frame(FrameSpec{.width = size.width - 10, .height = size.height - 4, .alignment = Alignment::topLeading})
                             .clipShape(ShapeKind::roundedRectangle, 12)
                             .offset(10, 0));
        if (glass.card) {
            layers.push_back(Views::roundedRectangle(4, ViewColour::fixed(0xFFFAFAFA))
                                 .frame(40, 14)
                                 .shadow(ViewColour::fixed(0x59000000), 6, 0, 3)
                                 .offset(90, 110));
            layers.push_back(Views::circle(ViewColour::fixed(0xFF20A040)).frame(12, 12).blur(3).offset(170, 40));
        }
        return Views::zStack(std::move(layers), Alignment::topLeading);
    };
    for (const bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "clear");
        Glass glass;
        ViewHost host(desktop.services(), windowSpec(opaque, sizeOf(glass)), view(glass));
        host.show();
        struct Step {
            const char* name;
            std::function<void()> change;
            bool keepAPicture = false;  // someone holds the picture shown: the next update cannot reuse it
        };
        std::shared_ptr<const Bitmap> kept;
        const Step steps[] = {
            {"fewer rows: it shrinks", [&] { glass.rows = 3; }},
            {"the rows come back: the size before", [&] { glass.rows = 8; }},
            {"and go again", [&] { glass.rows = 3; }, true},
            {"more rows than ever", [&] { glass.rows = 12; }},
            {"wider", [&] { glass.width = 260; }},
            {"narrower and shorter at once", [&] { glass.width = 180, glass.rows = 5; }},
            {"a colour under the material", [&] { glass.behind = true; }},
            {"taller over it", [&] { glass.rows = 9; }},
            {"shorter over it", [&] { glass.rows = 2; }, true},
            {"no card, and taller", [&] { glass.card = false, glass.rows = 6; }},
            {"the card again, shorter", [&] { glass.card = true, glass.rows = 4; }},
            {"the window alone grows", [&] { glass.rows = 8, glass.window = Size{300, 260}; }},
            {"its edges cut the card and the dot", [&] { glass.window = Size{176, 118}; }},
            {"and leave them again", [&] { glass.window = Size{240, 200}; }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            const Size size = sizeOf(glass);
            host.setFrame(Rect::make(100, 100, size.width, size.height), view(glass));
            const auto picture = shown(host);
            ASSERT_TRUE(picture);
            ASSERT_TRUE(*picture == fullDraw(host, opaque));
            kept = step.keepAPicture ? picture : nullptr;
        }
    }
}

// A panel typed into: each change of size brings a picture all new (other tiles, another tint),
// painted over the memory of the picture shown before the last, whatever its size was. After
// every change the window shows what a full draw shows, nothing of the older pictures.
TEST_F(ViewRedrawTest, AWindowAllNewAtEachNewSizeShowsWhatAFullDrawShows) {
    for (const bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "clear");
        TypedTiles tiles;
        ViewHost host(desktop.services(), windowSpec(opaque, sizeOf(tiles)), tilesView(tiles));
        host.show();
        struct Step {
            const char* name;
            TypedTiles tiles;
            bool keepAPicture = false;  // someone holds the picture shown: its memory cannot be painted over
        };
        const Step steps[] = {
            {"a key leaves few tiles", {6, 0xFFD07030}},
            {"erased: all of them again", {24, 0xFF3070D0}},
            {"typed again", {6, 0xFFD07030}},
            {"erased again", {24, 0xFF30D070}},
            {"more than ever", {40, 0xFF7030D0}},
            {"few", {4, 0xFF3070D0}, true},
            {"many", {28, 0xFFD07030}},
            {"a few more than few", {9, 0xFF30D070}},
            {"many again", {24, 0xFF7030D0}},
        };
        std::shared_ptr<const Bitmap> kept;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            const auto picture = showTiles(host, step.tiles, opaque);
            kept = step.keepAPicture ? picture : nullptr;
        }
    }
}

// A letter typed and erased, a caret that blinks: an update that draws again what the picture
// before the last showed shows that picture as it is, even one somebody else holds (so it cannot
// have been painted again), and never where anything at all differs, at the same size or not. An
// update after that paints into either picture and shows what a full draw shows, the older one
// caught up with what the shown one changed.
TEST_F(ViewRedrawTest, AnUpdateThatDrawsThePictureBeforeTheLastAgainShowsThatPicture) {
    struct Step {
        const char* name;
        TypedTiles tiles;
        bool again;  // the picture shown two updates before, itself
    };
    const Step steps[] = {
        {"a key leaves few tiles", {6}, false},
        {"erased", {24}, true},
        {"typed again", {6}, true},
        {"erased again", {24}, true},
        {"one tile a shade off", {24, 0xFF3070D0, 0, 3}, false},
        {"back to the tiles before it", {24}, true},
        {"a caret in one tile", {24, 0xFF3070D0, 5}, false},
        {"it blinks off", {24}, true},
        {"on", {24, 0xFF3070D0, 5}, true},
        {"a tile far from it a shade off", {24, 0xFF3070D0, 5, 20}, false},
        {"the caret moves", {24, 0xFF3070D0, 6, 20}, false},
        {"the same size, a tile fewer", {23, 0xFF3070D0, 6, 20}, false},
        {"few", {6, 0xFFD07030}, false},
        {"few, a shade off", {6, 0xFFD07031}, false},
    };
    for (const bool opaque : {true, false})
        for (const bool held : {true, false}) {
            SCOPED_TRACE(opaque ? "opaque" : "clear");
            SCOPED_TRACE(held ? "the pictures held" : "the pictures free to be painted into");
            TypedTiles tiles;
            ViewHost host(desktop.services(), windowSpec(opaque, sizeOf(tiles)), tilesView(tiles));
            host.show();
            std::shared_ptr<const Bitmap> older, last = shown(host);
            for (const auto& step : steps) {
                SCOPED_TRACE(step.name);
                const auto picture = showTiles(host, step.tiles, opaque);
                ASSERT_TRUE(picture);
                if (held) {
                    EXPECT_EQ(picture == older, step.again);
                    older = std::exchange(last, picture);
                }
            }
        }
}

// The part of a picture a smaller window keeps is cut out of it: each of its pixels is the
// picture's pixel at the same place from the part's corner, and the part ends at the picture's edges.
TEST(BitmapCrop, APartHoldsThePicturesPixelsClippedToItsEdges) {
    Bitmap picture = Bitmap::clear(7, 5);
    for (std::size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    struct Case {
        int x, y, width, height;
        int expectedWidth, expectedHeight;
    };
    for (const Case& c : {Case{0, 0, 7, 5, 7, 5}, Case{0, 0, 4, 3, 4, 3}, Case{2, 1, 3, 2, 3, 2}, Case{5, 3, 6, 6, 2, 2},
                          Case{-2, -1, 4, 3, 2, 2}, Case{0, 0, 1, 1, 1, 1}, Case{7, 0, 2, 2, 0, 0}, Case{0, 0, 0, 3, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        const Bitmap part = picture.cropped(c.x, c.y, c.width, c.height);
        ASSERT_EQ(part.width, c.expectedWidth);
        ASSERT_EQ(part.height, c.expectedHeight);
        ASSERT_EQ(part.bytes.size(), part.bytesPerRow() * static_cast<std::size_t>(part.height));
        const int left = std::max(c.x, 0), top = std::max(c.y, 0);
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x) ASSERT_EQ(part.pixel(x, y), picture.pixel(left + x, top + y)) << x << "," << y;
    }
}

TEST(ViewDamage, ASurfaceThatOnlyGrewDamagesAlongTheEdgeThatMoved) {
    const auto surface = [](double height) {
        const Rect glass = Rect::make(10, 0, 200, height);
        return std::vector<Drawing>{DrawCommand::BeginClip{glass, ShapeKind::roundedRectangle, 12},
                                    DrawCommand::Backdrop{glass, 30},
                                    FillShape{glass, ShapeKind::rectangle, 0, 0xC0F0F0F0},
                                    FillShape{Rect::make(20, 10, 40, 40), ShapeKind::roundedRectangle, 6, 0xFF4060E0},
                                    DrawCommand::EndClip{}};
    };
    const auto damage = ViewDamage::changed(surface(300), surface(340));
    // Between the two bottom edges, and as far above the old one as the corners' arcs reach.
    EXPECT_EQ(bounds(damage), Rect::make(10, 287, 200, 53));
    // A clip whose corners come out another way (a radius more than half its height) is no such case.
    const auto low = ViewDamage::changed(surface(300), surface(20));
    EXPECT_EQ(bounds(low), Rect::make(10, 0, 200, 300));
}

TEST(ViewDamage, WhatPutsNoInkDamagesNothingWhereverItMoves) {
    const Drawing dot = FillShape{Rect::make(100, 100, 10, 10), ShapeKind::rectangle, 0, 0xFF00FF00};
    const auto list = [&](double y, double opacity) {
        return std::vector<Drawing>{DrawCommand::Backdrop{Rect::make(0, y, 50, 50), 30},  // nothing before it to blur
                                    DrawCommand::BeginGroup{opacity},
                                    FillShape{Rect::make(0, y, 80, 20), ShapeKind::rectangle, 0, 0xFFFF0000},
                                    DrawCommand::EndGroup{},
                                    dot};
    };
    EXPECT_TRUE(ViewDamage::changed(list(0, 0), list(40, 0)).empty());
    // Seen, the group damages where it was and where it is.
    EXPECT_EQ(bounds(ViewDamage::changed(list(0, 0), list(40, 0.5))), Rect::make(-1, 39, 82, 22));
}

TEST_F(ViewRedrawTest, ChangingOneTextDamagesOnlyItsLine) {
    std::vector<Drawing> before, after;
    for (const auto& [title, list] : {std::pair{"Launch at login", &before}, std::pair{"Launch at login now", &after}}) {
        WindowSpec spec;
        spec.frame = Rect::make(100, 100, 300, 260);
        Pane state;
        state.title = title;
        ViewHost host(desktop.services(), spec, pane(state));
        *list = ViewPainting::drawings(host.laidOut(), [](const std::string&) { return ControlState{}; });
    }
    const auto damage = ViewDamage::changed(before, after);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_LT(damage[0].height(), 50);  // the title's line and the margin its glyphs may need
    EXPECT_LT(damage[0].width() * damage[0].height(), 300 * 260 / 10);
}

// Painting a window again inside any damage gives, pixel for pixel, what painting it whole
// gives: a clear or opaque window with a glass clipped to rounded corners (a material, a tile, a
// ring, a path and a text inside), a capsule and a circle clip, and a shadowed card over the
// glass's corner, repainted inside squares of every size laid anywhere over it.
TEST_F(ViewRedrawTest, APictureRepaintedInsideAnyDamageIsTheFullPicture) {
    const Rect glass = Rect::make(10, 0, 200, 120);
    Path wedge;
    wedge.move({0, 10}).curve({0, 0}, {20, 0}, {20, 10}).close();
    const std::vector<Drawing> surface{
        DrawCommand::BeginClip{glass, ShapeKind::roundedRectangle, 12},
        DrawCommand::Backdrop{glass, 30},
        FillShape{glass, ShapeKind::rectangle, 0, 0xC0F0F0F0},
        FillShape{Rect::make(20.25, 10, 40, 40), ShapeKind::roundedRectangle, 6, 0xFF4060E0},
        DrawCommand::StrokeShape{Rect::make(70, 12.5, 30, 30), ShapeKind::circle, 0, 1.5, 0xB0206020},
        DrawCommand::PathDrawing{Rect::make(110, 20, 20, 10), wedge.elements, {110, 20}, {1, 1}, false, false, {}, 0xFFE04040},
        DrawCommand::Text{Rect::make(140, 14, 60, 16), "Hidden", Font{}, std::nullopt, 0xE0000000, {}, {1, 1}},
        DrawCommand::BeginGroup{0.5},
        FillShape{Rect::make(20, 60, 60, 24), ShapeKind::capsule, 0, 0xFF30A0F0},
        DrawCommand::EndGroup{},
        DrawCommand::EndClip{},
        DrawCommand::BeginClip{Rect::make(120, 70, 70, 26), ShapeKind::capsule, 0},
        FillShape{Rect::make(110, 60, 90, 40), ShapeKind::rectangle, 0, 0xA0F0A030},
        DrawCommand::EndClip{},
        DrawCommand::BeginClip{Rect::make(200.5, 100, 30, 30), ShapeKind::circle, 0},
        FillShape{Rect::make(195, 95, 40, 40), ShapeKind::roundedRectangle, 5, 0x90F03080},
        DrawCommand::EndClip{},
        DrawCommand::BeginGroup{1, 0x59000000, 6, {0, 3}},
        FillShape{Rect::make(2, 96, 40, 14), ShapeKind::roundedRectangle, 4, 0xFFFAFAFA},
        DrawCommand::EndGroup{},
    };
    for (const std::uint32_t background : {0u, 0xFFECECECu})
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "background " << std::hex << background << std::dec << ", scale " << scale);
            const Bitmap full = desktop.viewGraphics().paint(surface, {240, 140}, scale, background);
            ASSERT_FALSE(full.isEmpty());
            int differing = 0;
            Bitmap part = full;
            for (const double side : {3.5, 13.0})
                for (double x = -side / 2; x < 240; x += 5)
                    for (double y = -side / 2; y < 140; y += 5) {
                        desktop.viewGraphics().repaint(part, surface, scale, background, {Rect::make(x, y, side, side)});
                        if (part == full) continue;
                        if (++differing <= 3) ADD_FAILURE() << "repainted inside " << side << " × " << side << " at " << x << ", " << y;
                        part = full;
                    }
            EXPECT_EQ(differing, 0);
        }
}

} // namespace
} // namespace trelis
