// The panel view drawn from content made by hand, in a window of the simulated desktop: how a
// tile draws its picture, and the Always Hidden fold's own controls.

#include "Trelis/panel/PanelView.h"
#include "support/ViewWindowTest.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace trelis::test {
namespace {

// A square picture of one colour (red, green, blue, alpha); white makes an ink mask.
std::shared_ptr<const PixelImage> filled(int side, std::array<std::uint8_t, 4> rgba) {
    // One step of the loop writes one pixel's four channel bytes, so a picture with a side of 16
    // takes 256 steps.
    auto image = *PixelImage::make(side, side);
    for (std::size_t at = 0; at < image.rgba.size(); at += 4) std::copy(rgba.begin(), rgba.end(), image.rgba.begin() + at);
    return std::make_shared<const PixelImage>(std::move(image));
}

// Searches depth first and tests a view before its children, so the outermost match in the
// earliest branch wins. The result points into the tree that was passed in, and null means that no
// view matched.
const PlacedView* findPlaced(const PlacedView& view, const std::function<bool(const PlacedView&)>& wanted) {
    if (wanted(view)) return &view;
    for (const auto& child : view.children)
        if (const auto* found = findPlaced(child, wanted)) return found;
    return nullptr;
}

// Matches on the node's type first and then on the condition, if one is given; an empty condition
// accepts the first node of that type. The pointer leads into the laid-out tree and is no copy, so
// callers keep the host open while they read it.
template <class Node>
const Node* nodeIn(const ViewHost& host, const std::function<bool(const Node&)>& wanted = {}) {
    const PlacedView* found = findPlaced(host.laidOut(), [&](const PlacedView& view) {
        const auto* node = std::get_if<Node>(&view.source.content().node);
        return node && (!wanted || wanted(*node));
    });
    return found ? std::get_if<Node>(&found->source.content().node) : nullptr;
}

// Builds the smallest content that still draws a tile, opens it in a window and reads the result
// back in one of three ways: from the composed pixels, from the laid-out tree, or through the
// accessibility elements.
class PanelViewTest : public ViewWindowTest {
protected:
    // The window is asked for at x 100 to 400 and y 300 to 540, with y upwards. Its top edge
    // therefore lies 60 pt below the top of a screen 600 pt high, the height that the conversions
    // below count with.
    PanelViewTest() : ViewWindowTest(Rect::make(100, 300, 300, 240)) {}

    const PanelTile lantern = PanelTile::item(ItemID::bundle("com.example.lantern"));
    // Alpha comes first, so this is red 224, green 32 and blue 32. The colour checks below rest on
    // that distance: red above 180 with the other two under 80 can only be the accent, not the
    // dark ink.
    static constexpr std::uint32_t accent = 0xFFE02020;  // red

    // The count follows the tiles here, but it is a field of its own and a test may set it apart
    // from them. The false handed to the grid leaves the tiles' names out; the "names shown" case
    // below passes true in the same place.
    static PanelBlock block(PanelSection::Kind kind, const std::vector<PanelTile>& tiles) {
        PanelBlock made;
        made.kind = kind;
        made.grid = PanelGrid(tiles, std::nullopt, PanelLayout::panel, false, 1, std::nullopt, {}, std::nullopt);
        made.count = static_cast<int>(tiles.size());
        return made;
    }

    // Takes the art by value, so naming it here leaves the caller's copy alone. The name matters:
    // wellMiddle finds the tile's button by "Lantern". The width comes from the block's own grid,
    // so the content is as wide as its one tile needs.
    PanelContent oneTile(PanelTileArt art) {
        PanelContent content;
        content.blocks.push_back(block(PanelSection::Kind::hidden, {lantern}));
        art.name = "Lantern";
        content.art.emplace(lantern, std::move(art));
        content.width = content.blocks.front().grid.contentSize.width;
        content.accent = accent;
        return content;
    }

    // The size stays at 16 by 16 points whatever the number of pixels in the picture, so a picture
    // of 32 pixels carries two for each point. The last value is the display's scale, 1 unless a
    // test replaces it.
    static PanelTileArt pictured(std::shared_ptr<const PixelImage> image, bool monochrome, bool highlighted,
                                 bool blurry = false) {
        PanelTileArt art;
        art.image = PanelPicture{std::move(image), Size{16, 16}, monochrome, highlighted, blurry, 1};
        return art;
    }

    // The colour in the middle of the tile's well, {blue, green, red, alpha}.
    std::array<std::uint8_t, 4> wellMiddle(const ViewHost& host, const PanelContent& content) {
        const auto tile = element("AXButton", "Lantern");
        const auto picture = SimCompositor::composeWindow(desktop, host.window());
        EXPECT_TRUE(picture);
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // recorded above and a pixel of zeros goes back instead of reading a picture that isn't
        // there.
        if (!picture) return {};
        const Rect frame = host.frameOnScreen();
        // Pixels of the composed picture for each point of the window; the position below is
        // worked out in points and multiplied by this at the end.
        const double scale = picture->width / frame.width();
        const Size well = content.blocks.front().grid.metrics.wellSize;
        const double x = tile.frame.midX() - frame.minX();
        // The tile's frame counts y downwards from the top of the screen, while the window's frame
        // counts upwards. With the window's top at 540, 600 - 540 = 60 is taken off: a tile
        // starting at 72 with a well 28 high gives 72 + 14 - 60 = 26 points below the window's
        // top. The well's height is used, not the tile's, since the well fills only the top part
        // once names are shown.
        const double y = tile.frame.minY() + well.height / 2 - (600 - frame.maxY());
        return picture->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    }
};

TEST_F(PanelViewTest, AnInkMaskTakesTheAccentWhenTheBarDrewItHighlightedAndAColouredPictureKeepsItsColours) {
    const auto mask = filled(16, {255, 255, 255, 255});
    struct Case {
        const char* name;
        PanelTileArt art;
        std::function<bool(std::array<std::uint8_t, 4>)> shows;
    };
    // The coloured picture is marked as highlighted too, so the last case shows that the highlight
    // alone doesn't tint: the picture must also be monochrome. The pixels are indexed blue 0,
    // green 1, red 2.
    const std::vector<Case> cases{
        {"highlighted mask: the accent", pictured(mask, true, true),
         [](auto p) { return p[2] > 180 && p[0] < 80 && p[1] < 80; }},
        {"plain mask: the ink", pictured(mask, true, false), [](auto p) { return std::max({p[0], p[1], p[2]}) < 70; }},
        {"coloured picture: its own green", pictured(filled(16, {20, 200, 40, 255}), false, true),
         [](auto p) { return p[1] > 150 && p[2] < 80; }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const PanelContent content = oneTile(each.art);
        auto host = open(panelView(content, PanelViewActions::inert()));
        const auto pixel = wellMiddle(*host, content);
        // Printed as red, green, blue, the reverse of the order in the pixel, so that a failure
        // reads like the colours given to filled.
        EXPECT_TRUE(each.shows(pixel)) << int(pixel[2]) << "," << int(pixel[1]) << "," << int(pixel[0]);
    }
}

// The softness is a flag set by hand here, not something measured from the picture. The three
// outcomes are told apart by colour: the accent has red 224, the icon has blue 230, and the ink is
// dark in both.
TEST_F(PanelViewTest, APictureTooSoftForTheDisplayGivesWayToItsApplicationsIconUnlessTheBarDrewItHighlighted) {
    const auto mask = filled(16, {255, 255, 255, 255});
    const auto blueIcon = filled(40, {30, 60, 230, 255});
    for (const bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted ? "highlighted" : "plain");
        PanelTileArt art = pictured(mask, true, highlighted, true);
        // The icon needs both its description and its pixels: 40 pixels for 20 points.
        art.appIcon = Image{Image::Kind::applicationIcon, "/Applications/Lantern.app", {20, 20}, false, {}};
        art.iconPixels = blueIcon;
        const PanelContent content = oneTile(art);
        auto host = open(panelView(content, PanelViewActions::inert()));
        const auto pixel = wellMiddle(*host, content);
        if (highlighted) EXPECT_GT(pixel[2], 180) << "the picture, in the accent";
        else EXPECT_GT(pixel[0], 180) << "the application's icon";
    }
    // Without an application icon the soft picture stays.
    const PanelContent content = oneTile(pictured(mask, true, false, true));
    auto host = open(panelView(content, PanelViewActions::inert()));
    // Blue and red must both stay under 70, which rules out the icon (blue 230) and the accent
    // (red 224) in one check.
    EXPECT_LT(std::max({wellMiddle(*host, content)[0], wellMiddle(*host, content)[2]}), 70);
}

TEST_F(PanelViewTest, APictureDrawnAtItsOwnPixelsIsNotInterpolated) {
    struct Case {
        int pixels;
        double displayScale;
        ImageInterpolation expected;
    };
    // A picture of 16 points needs 16 times the scale in pixels. 16 pixels at 1x and 32 at 2x
    // match exactly and are drawn without smoothing; 24 at 1x has too many and 16 at 2x too few,
    // so both must be resampled.
    for (const Case& each : {Case{16, 1, ImageInterpolation::none}, Case{32, 2, ImageInterpolation::none},
                             Case{24, 1, ImageInterpolation::high}, Case{16, 2, ImageInterpolation::high}}) {
        SCOPED_TRACE(std::to_string(each.pixels) + " pixels at " + std::to_string(each.displayScale) + "x");
        PanelTileArt art = pictured(filled(each.pixels, {255, 255, 255, 255}), true, false);
        std::get<PanelPicture>(art.image).displayScale = each.displayScale;
        auto host = open(panelView(oneTile(art), PanelViewActions::inert()));
        const auto* picture = nodeIn<ViewNode::Picture>(*host);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->options.interpolation, each.expected);
    }
}

// A keeper of tiles' views hands a tile's view back only when all it was made from is the same:
// each change below draws what a build without a keeper draws, and a tile that only moves takes
// its view again.
TEST_F(PanelViewTest, AKeptTileViewIsTakenAgainOnlyWhenNothingItWasMadeFromChanged) {
    // The second tile is the one that the changes below aim at, while lantern stands beside it
    // mostly untouched.
    const PanelTile ember = PanelTile::item(ItemID::bundle("com.example.ember"));
    // Starts from the content with one tile and replaces its block, so the width has to be taken
    // again from the wider grid. The art is a copy and is named here, because pictured leaves the
    // name empty.
    const auto twoTiles = [&](PanelTileArt art) {
        PanelContent content = oneTile(pictured(filled(16, {255, 255, 255, 255}), true, false));
        art.name = "Ember";
        content.blocks.front() = block(PanelSection::Kind::hidden, {lantern, ember});
        content.art.insert_or_assign(ember, std::move(art));
        content.draggable = {lantern, ember};
        content.width = content.blocks.front().grid.contentSize.width;
        return content;
    };
    const PanelTileArt art = pictured(filled(16, {255, 255, 255, 255}), true, false);
    struct Case {
        // A change is handed the content, the actions and the drag together, since what a tile is
        // drawn from is spread over all three.
        const char* name;
        std::function<void(PanelContent&, PanelViewActions&, PanelDragState&)> change;
    };
    const std::vector<Case> cases{
        {"selected", [&](PanelContent& content, auto&, auto&) { content.selected = ember; }},
        {"another name", [](PanelContent& content, auto&, auto&) {
             for (auto& [tile, each] : content.art) each.name = "Ember Two";
         }},
        {"another picture", [&](PanelContent& content, auto&, auto&) {
             // The new art replaces the old one whole, name included, so the name is set again;
             // otherwise this case would change two things at once.
             content.art.at(ember) = pictured(filled(16, {20, 200, 40, 255}), false, false);
             content.art.at(ember).name = "Ember";
         }},
        {"dimmed", [&](PanelContent& content, auto&, auto&) { content.art.at(ember).dimmed = true; }},
        {"dark", [](PanelContent& content, auto&, auto&) { content.scheme = ColourScheme::dark; }},
        {"hovered", [&](auto&, PanelViewActions& actions, auto&) { actions.hovered = ember; }},
        {"pressed", [&](auto&, PanelViewActions& actions, auto&) { actions.hovered = actions.pressed = ember; }},
        {"dragged", [&](auto&, auto&, PanelDragState& drag) { drag.tile = ember; }},
        {"names shown", [&](PanelContent& content, auto&, auto&) {
             // Only the grid is rebuilt, now with names; the tiles and their art stay the same, so
             // the difference must be noticed through the grid.
             content.blocks.front().grid =
                 PanelGrid({lantern, ember}, std::nullopt, PanelLayout::panel, true, 1, std::nullopt, {}, std::nullopt);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new keeper for each case, so no view kept by an earlier case can be handed back in
        // this one.
        PanelTileViews keeper;
        PanelViewActions actions = PanelViewActions::inert();
        actions.ownerTracksPointer = true;
        actions.onTileDrag = [](const PanelTile&, const PanelTileDrag&) {};
        // Copied after the shared settings are in place, so the two sets of actions differ in the
        // keeper and in nothing else.
        PanelViewActions kept = actions;
        kept.keptTiles = &keeper;
        PanelContent content = twoTiles(art);
        PanelDragState drag;
        // Built only to fill the keeper with views from before the change; the view itself is
        // dropped. Without this step the later build would find nothing kept and the case would
        // prove nothing.
        panelView(content, kept, drag);
        // Applied once for each set of actions, so the content and the drag receive it twice. That
        // works because the changes assign fixed values and don't add to what is there; a new case
        // must keep to this.
        each.change(content, actions, drag);
        each.change(content, kept, drag);
        auto fresh = open(panelView(content, actions, drag));
        const auto expected = SimCompositor::composeWindow(desktop, fresh->window());
        // Closes the first window before the second opens, so the two pictures are taken under the
        // same conditions.
        fresh.reset();
        auto again = open(panelView(content, kept, drag));
        const auto shown = SimCompositor::composeWindow(desktop, again->window());
        ASSERT_TRUE(expected && shown);
        // Compares the whole windows, so a stale view shows wherever it is drawn, also in the tile
        // that the change didn't aim at.
        EXPECT_TRUE(*expected == *shown);
    }
    // A tile that only moves (another tile now stands before it) is the very view kept.
    PanelTileViews keeper;
    PanelViewActions kept = PanelViewActions::inert();
    kept.keptTiles = &keeper;
    // Uses the address of the button's content as the view's identity: two builds that yield the
    // same address share one view. The button is found by the bundle in its identity, since its
    // position differs between the builds.
    const auto emberButton = [&](const View& root) {
        auto host = open(root);
        const PlacedView* found = findPlaced(host->laidOut(), [](const PlacedView& view) {
            const auto* button = std::get_if<ViewNode::Button>(&view.source.content().node);
            return button && view.identity.find("#bundle:com.example.ember") != std::string::npos;
        });
        return found ? &found->source.content() : nullptr;
    };
    // Ember stands first here and second, behind lantern, in the next build. Its art is the same
    // in both, so its place is all that changes for it.
    PanelContent alone = twoTiles(art);
    alone.blocks.front() = block(PanelSection::Kind::hidden, {ember});
    const ViewContent* before = emberButton(panelView(alone, kept));
    const ViewContent* after = emberButton(panelView(twoTiles(art), kept));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before, after);
    // The counter-check: a build without a keeper makes a view of its own, so the equal addresses
    // above are the keeper's doing.
    EXPECT_NE(emberButton(panelView(twoTiles(art), PanelViewActions::inert())), after);
}

// Adds a second block, the foldable Always Hidden one, below the block with lantern.
class PanelFoldViewTest : public PanelViewTest {
protected:
    const PanelTile tunnelo = PanelTile::item(ItemID::bundle("com.example.tunnelo"));

    // The count of 7 differs on purpose from the one tile in the block, so a capsule that counted
    // tiles would show 1 and fail. Folded content has no art for tunnelo although the block's grid
    // still lists it.
    PanelContent withFold(PanelOptions::AlwaysHiddenFold fold, bool folded) {
        PanelContent content = oneTile(pictured(filled(16, {255, 255, 255, 255}), true, false));
        PanelBlock always = block(PanelSection::Kind::alwaysHidden, {tunnelo});
        always.count = 7;  // as the model counts them, folded or not
        always.foldable = true;
        always.isFolded = folded;
        content.blocks.push_back(always);
        PanelTileArt art = pictured(filled(16, {255, 255, 255, 255}), true, false);
        art.name = "Tunnelo";
        if (!folded) content.art.emplace(tunnelo, art);
        content.fold = fold;
        content.hasAlwaysHidden = true;
        content.showsAlwaysHidden = !folded;
        return content;
    }
};

TEST_F(PanelFoldViewTest, TheCountCapsuleShowsTheCountAndPointsDownWhileFoldedAndUpWhileOpen) {
    for (const bool folded : {true, false}) {
        SCOPED_TRACE(folded ? "folded" : "open");
        auto host = open(panelView(withFold(PanelOptions::AlwaysHiddenFold::count, folded), PanelViewActions::inert()));
        // Read as "Always Hidden" with its count, open or folded.
        EXPECT_EQ(element("AXButton", "Always Hidden").text(), "7");
        // The check above reads what accessibility reports; this one makes sure that the number is
        // also drawn as text.
        EXPECT_TRUE(nodeIn<ViewNode::Text>(*host, [](const ViewNode::Text& text) { return text.text == "7"; }));
        // One chevron, turned half round while open.
        const PlacedView* chevron = findPlaced(host->laidOut(), [](const PlacedView& view) {
            const auto* symbol = std::get_if<ViewNode::Symbol>(&view.source.content().node);
            return symbol && symbol->name == "chevron.down";
        });
        ASSERT_TRUE(chevron);
        EXPECT_EQ(chevron->rotation, folded ? 0 : 180);
        // The tile behind the fold must be missing from the accessibility elements while folded,
        // and not merely be out of sight.
        EXPECT_EQ(driver.find("AXButton", "Tunnelo").has_value(), !folded);
    }
}

TEST_F(PanelFoldViewTest, TheHandleWidensWhileADraggedTileRestsOnTheFoldAndReachesIntoTheGrid) {
    // Gives -1 when there is no handle, so a missing one fails the comparison with 28 or 36 and no
    // null pointer is read.
    const auto handleWidth = [&](const ViewHost& host) {
        const PlacedView* found = findPlaced(host.laidOut(), [](const PlacedView& view) {
            const auto* text = std::get_if<ViewNode::AccessibilityText>(&view.source.content().node);
            return text && text->identifier == "panel.handle";
        });
        return found ? found->frame.width() : -1;
    };
    const PanelContent content = withFold(PanelOptions::AlwaysHiddenFold::handle, false);
    auto idle = open(panelView(content, PanelViewActions::inert()));
    EXPECT_EQ(handleWidth(*idle), 28);
    const auto handle = element("AXButton", "Always Hidden");
    const auto grid = findPlaced(idle->laidOut(), [](const PlacedView& view) {
        const auto* id = std::get_if<ViewNode::Identified>(&view.source.content().node);
        return id && id->id == "panel.grid.alwaysHidden";
    });
    ASSERT_TRUE(grid);
    // The grid stands 10 pt below the handle's strip, which reaches 5 pt into that gap.
    EXPECT_NEAR(handle.frame.maxY() - (600 - windowFrame.maxY()), grid->frame.minY() - 5, 0.5);
    // The grid found above points into this host's tree, so the host may close only after the last
    // check that reads it.
    idle.reset();
    PanelDragState drag;
    // The wider handle takes both halves of the state: a tile being dragged and the fold as the
    // place it rests on.
    drag.tile = lantern;
    drag.target = PanelDropZones::Hit::fold();
    auto lit = open(panelView(content, PanelViewActions::inert(), drag));
    EXPECT_EQ(handleWidth(*lit), 36);
}

} // namespace
} // namespace trelis::test
