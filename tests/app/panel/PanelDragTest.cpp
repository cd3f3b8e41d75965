// Dragging icons out of the hidden-icons panel the way a person does: a tile held and moved with
// the left button onto the fold, the bar, or along its own section; Escape mid-drag; and a drop
// that meets an apply pass holding the bar (the program's own assembly, on virtual time).

#include "app/panel/PanelFixture.h"

#include "core/model/Roster.h"

#include <algorithm>
#include <array>
#include <set>
#include <cmath>
#include <string>
#include <string_view>

namespace trelis::test {
namespace {

class PanelDragTest : public PanelFixture {
protected:
    // The button goes down at `from`, the pointer moves to `to` in steps a tick apart; the button
    // stays down when `release` is false.
    void dragSlowly(Point from, Point to, bool release = true, int steps = 10) {
        move(from.x, from.y);
        press(EventType::leftMouseDown, from.x, from.y);
        time.runFor(20ms);
        for (int step = 1; step <= steps; ++step) {
            const double part = static_cast<double>(step) / steps;
            press(EventType::leftMouseDragged, from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part);
            time.runFor(50ms);
        }
        time.runFor(200ms);
        if (release) letGo(to);
    }
    void letGo(Point at) {
        press(EventType::leftMouseUp, at.x, at.y);
        time.runFor(50ms);
    }

    // Opens the panel by the chevron and drags Meetvia's tile onto the fold tile, the button held;
    // gives the fold tile.
    std::optional<FoundView> holdMeetviaOverTheFold() {
        startedWithPanel();
        clickChevron();
        auto meetvia = tile("Meetvia");
        auto fold = tile("Always Hidden");
        if (!meetvia || !fold) return std::nullopt;
        dragSlowly(middle(*meetvia), middle(*fold), false);
        return fold;
    }

    static Point middle(const FoundView& view) { return {view.frame.midX(), view.frame.midY()}; }

    // What the panel's own picture shows at a global point (y down): blue, green, red, alpha.
    std::array<int, 4> drawnAt(Point global) {
        const auto state = desktop->windowServer().window(panel().window()->window());
        const auto picture = state ? state->spec.content : nullptr;
        EXPECT_TRUE(picture);
        if (!picture) return {-1, -1, -1, -1};
        const Rect frame = panel().window()->frame();
        const double scale = picture->width / frame.width();
        const int x = static_cast<int>((global.x - frame.minX()) * scale);
        const int y = static_cast<int>((global.y - (982 - frame.maxY())) * scale);
        if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) return {-1, -1, -1, -1};
        const auto at = picture->pixel(x, y);
        return {at[0], at[1], at[2], at[3]};
    }
    // The pointer, its button held since the drag began, moves on to `to`.
    void dragOn(Point to) {
        press(EventType::leftMouseDragged, to.x, to.y);
        time.runFor(300ms);
    }
    // Well below the panel, out of its reach.
    Point belowThePanel() {
        const Rect window = panel().window()->frame();
        return {window.midX(), 982 - window.minY() + 120};
    }
    Section sectionOf(const std::string& bundle) {
        return Roster::section(ItemID::bundle(bundle), hub->settings->sectionModel.assignments);
    }
    // An icon's frame on the bar (global points).
    std::optional<Rect> onBarFrame(const std::string& bundle) const { return desktop->frameOnMain(keys.at(bundle)); }
    // Grabs the Skyglass icon on the bar with ⌘ held and moves it a few points off its place, as a
    // user starts a ⌘-drag (with the log cleared first); where it was grabbed, or nothing when the
    // icon is not on the bar.
    std::optional<Point> startCommandDragOfSkyglass() {
        const auto grabbed = onBarFrame("com.example.skyglass");
        if (!grabbed) return std::nullopt;
        const Point from{grabbed->midX(), grabbed->midY()};
        clearLog();
        commandDragEvent(EventType::leftMouseDown, from);
        commandDragEvent(EventType::leftMouseDragged, {from.x - 3, from.y});
        commandDragEvent(EventType::leftMouseDragged, {from.x - 6, from.y + 4});
        return from;
    }
};

TEST_F(PanelDragTest, ATileDroppedOnTheFoldGoesToAlwaysHiddenWithoutPressingIt) {
    startedWithPanel();
    desktop->setPressReaction(keys.at("com.example.meetvia"), SimDesktop::PressReaction::menu);
    clickChevron();
    auto meetvia = tile("Meetvia");
    auto fold = tile("Always Hidden");
    ASSERT_TRUE(meetvia && fold);
    driver().drag(*meetvia, *fold);
    EXPECT_TRUE(logged("panel: drag bundle:com.example.meetvia from hidden")) << panelLines();
    EXPECT_TRUE(logged("panel: drop bundle:com.example.meetvia → alwaysHidden")) << panelLines();
    EXPECT_FALSE(panel().tileDragInFlight());
    time.runFor(10s);
    EXPECT_EQ(sectionOf("com.example.meetvia"), Section::alwaysHidden);
    EXPECT_FALSE(loggedPrefix("panel: press "));
}

// Escape cancels a drag: its ghost flies home while it fades, or, with the system's reduce motion
// on, fades where it is.
TEST_F(PanelDragTest, EscapeSendsTheGhostHomeOrFadesItInPlaceWithReduceMotion) {
    auto fold = holdMeetviaOverTheFold();
    ASSERT_TRUE(fold);
    // The places the ghost window took after the escape, and whether it faded.
    const auto afterEscape = [&] {
        auto& server = desktop->windowServer();
        server.clearTimeline();
        key(53, 0);
        time.runFor(400ms);
        EXPECT_TRUE(logged("panel: drag cancelled"));
        std::set<std::pair<double, double>> places;
        bool faded = false;
        for (const auto& change : server.timeline()) {
            if (change.level != PanelDragGhost::level) continue;
            if (change.kind == SimWindowServer::Change::Kind::frame) places.insert({change.frame.minX(), change.frame.minY()});
            if (change.kind == SimWindowServer::Change::Kind::alpha && change.alpha == 0) faded = true;
        }
        EXPECT_TRUE(faded);
        letGo(middle(*fold));
        time.runFor(1s);
        return places.size();
    };
    EXPECT_GT(afterEscape(), 1u) << "flew home";

    desktop->setReducesMotion(true);
    time.runFor(10ms);
    auto meetvia = tile("Meetvia");
    ASSERT_TRUE(meetvia);
    dragSlowly(middle(*meetvia), middle(*fold), false);
    EXPECT_LE(afterEscape(), 1u) << "faded in place";
}

// A tile held over the fold lights the fold tile's well; over its own section, off the panel or
// once the drag ends, the well is back at rest.
TEST_F(PanelDragTest, TheFoldUnderADraggedTileLightsUntilTheDragLeavesOrEnds) {
    startedWithPanel();
    clickChevron();
    auto meetvia = tile("Meetvia");
    auto fold = tile("Always Hidden");
    ASSERT_TRUE(meetvia && fold);
    // Near the top of the fold tile's well, clear of its "+1".
    const Point inFold{fold->frame.midX(), fold->frame.minY() + 4};
    const auto foldAtRest = drawnAt(inFold);
    dragSlowly(middle(*meetvia), middle(*fold), false);
    ASSERT_TRUE(logged("panel: drag over the fold")) << panelLines();
    EXPECT_NE(drawnAt(inFold), foldAtRest) << "lit while the tile is over it";
    dragOn(middle(*meetvia));
    EXPECT_EQ(drawnAt(inFold), foldAtRest) << "back over its own section";
    dragOn(middle(*fold));
    EXPECT_NE(drawnAt(inFold), foldAtRest);
    dragOn(belowThePanel());
    EXPECT_TRUE(logged("panel: drag over nothing")) << panelLines();
    EXPECT_EQ(drawnAt(inFold), foldAtRest) << "off the panel";
    dragOn(middle(*fold));
    EXPECT_NE(drawnAt(inFold), foldAtRest);
    key(53, 0);
    time.runFor(300ms);
    EXPECT_TRUE(logged("panel: drag cancelled"));
    EXPECT_EQ(drawnAt(inFold), foldAtRest) << "the drag ended";
    letGo(middle(*fold));
    time.runFor(1s);
    EXPECT_EQ(sectionOf("com.example.meetvia"), Section::hidden);
}

// The fold opened by a click; the picture pass for its tiles still has the bar (the sections it
// brought out behind its cover push the status item aside) when an Always Hidden tile is held over
// a Hidden one. The Hidden section lights and stays lit while its tiles make room for the tile and
// the panel widens, hanging from where the status item rests; the drop files the icon under Hidden.
TEST_F(PanelDragTest, AnAlwaysHiddenTileHeldOverTheHiddenSectionKeepsItLitWhileItsTilesMakeRoom) {
    startedWithPanel();
    clickChevron();
    const double rightEdge = panel().window()->frame().maxX();
    auto fold = tile("Always Hidden");
    ASSERT_TRUE(fold);
    driver().press(*fold);
    time.runFor(500ms);
    auto tunnelo = tile("Tunnelo");
    auto meetvia = tile("Meetvia");
    ASSERT_TRUE(tunnelo && meetvia) << panelLines();
    // Just above Meetvia's tile: on the glass, clear of every tile, inside the field that lights
    // behind the section.
    const Point aboveHidden{meetvia->frame.midX(), meetvia->frame.minY() - 2.5};
    const auto atRest = drawnAt(aboveHidden);
    clearLog();
    dragSlowly(middle(*tunnelo), middle(*meetvia), false);
    const auto all = lines();
    const auto first = [&](std::string_view prefix) {
        return std::ranges::find_if(all, [&](const std::string& line) { return line.starts_with(prefix); }) - all.begin();
    };
    ASSERT_LT(first("panel: drag slot hidden "), first("pass: cover lifted")) << "room made while the pass had the bar\n"
                                                                               << panelLines() << linesStarting("pass:");
    EXPECT_FALSE(logged("panel: drag over nothing")) << panelLines();
    EXPECT_EQ(panel().dragState().target, PanelDropZones::Hit::into(Section::hidden)) << panelLines();
    EXPECT_NE(drawnAt(aboveHidden), atRest) << "lit while the tile is over the section";
    EXPECT_EQ(panel().window()->frame().maxX(), rightEdge) << panelLines();
    letGo(middle(*meetvia));
    EXPECT_TRUE(loggedPrefix("panel: drop bundle:com.example.tunnelo → hidden")) << panelLines();
    time.runFor(10s);
    EXPECT_EQ(sectionOf("com.example.tunnelo"), Section::hidden);
}

// In the row, a tile held over the other group lights a band around that group's tiles, which
// goes when the drag leaves the panel or ends.
TEST_F(PanelDragTest, InTheRowTheGroupUnderADraggedTileLightsUntilTheDragLeavesOrEnds) {
    auto hub = startedWithPanel();
    hub->settings.modify([](SettingsStore& s) {
        s.hiddenIconsIn = RevealTarget::row;
        s.panel.alwaysHidden = PanelOptions::AlwaysHiddenMode::asLeft;
        s.panel.alwaysHiddenOpen = true;
    });
    time.runFor(1s);
    clickChevron();
    ASSERT_EQ(panel().lastContent()->layout, PanelLayout::row);
    auto tunnelo = tile("Tunnelo");
    auto meetvia = tile("Meetvia");
    auto crateship = tile("Crateship");
    ASSERT_TRUE(tunnelo && meetvia && crateship) << panelLines();
    // The Hidden group's first tile, just left of it: between the groups' divider and the tile.
    const FoundView& first = meetvia->frame.minX() < crateship->frame.minX() ? *meetvia : *crateship;
    const Point besideHidden{first.frame.minX() - 1.5, first.frame.midY()};
    const auto atRest = drawnAt(besideHidden);
    dragSlowly(middle(*tunnelo), middle(*crateship), false);
    ASSERT_TRUE(logged("panel: drag over hidden")) << panelLines();
    EXPECT_NE(drawnAt(besideHidden), atRest) << "lit while the tile is over the group";
    dragOn(belowThePanel());
    EXPECT_EQ(drawnAt(besideHidden), atRest) << "off the panel";
    dragOn(middle(*crateship));
    EXPECT_NE(drawnAt(besideHidden), atRest);
    key(53, 0);
    time.runFor(300ms);
    EXPECT_TRUE(logged("panel: drag cancelled"));
    EXPECT_EQ(drawnAt(besideHidden), atRest) << "the drag ended";
    letGo(middle(*crateship));
    time.runFor(1s);
    EXPECT_EQ(sectionOf("com.example.tunnelo"), Section::alwaysHidden);
}

TEST_F(PanelDragTest, ATileDraggedOntoTheBarLandsAtTheGapUnderThePointer) {
    startedWithPanel();
    clickChevron();
    auto crateship = tile("Crateship");
    ASSERT_TRUE(crateship);
    // Just inside the right edge of the first visible icon right of the chevron.
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    std::optional<Rect> left;
    for (auto key : desktop->order()) {
        const auto frame = desktop->frameOnMain(key);
        const auto spec = desktop->item(key);
        if (!frame || !spec || frame->minX() < chevron->maxX() || spec->pid == desktop->ownPID()) continue;
        if (!left || frame->minX() < left->minX()) left = frame;
    }
    ASSERT_TRUE(left);
    const Point gap{left->maxX() - 2, left->midY()};
    dragSlowly(middle(*crateship), gap, false);
    ASSERT_TRUE(panel().tileDragInFlight());
    EXPECT_TRUE(logged("panel: drag over visible")) << panelLines();
    EXPECT_TRUE(loggedPrefix("panel: drag bar gap x=")) << panelLines();
    letGo(gap);
    EXPECT_TRUE(loggedPrefix("panel: drop bundle:com.example.crateship → visible before=")) << panelLines();
    time.runFor(10s);
    EXPECT_EQ(sectionOf("com.example.crateship"), Section::visible);
    EXPECT_TRUE(onBar("com.example.crateship")) << linesStarting("apply:");
}

TEST_F(PanelDragTest, EscapeCancelsTheDragAndTheGhostFliesHomeWhileThePanelStaysOpen) {
    const auto fold = holdMeetviaOverTheFold();
    ASSERT_TRUE(fold);
    ASSERT_TRUE(panel().tileDragInFlight());
    EXPECT_TRUE(logged("panel: drag over the fold")) << panelLines();
    key(53, 0);
    EXPECT_FALSE(panel().tileDragInFlight());
    EXPECT_TRUE(logged("panel: drag cancelled"));
    EXPECT_TRUE(panel().isOpen());  // that Escape was the drag's, not the panel's
    letGo(middle(*fold));
    time.runFor(1s);
    EXPECT_TRUE(panel().isOpen());
    EXPECT_EQ(sectionOf("com.example.meetvia"), Section::hidden);
    EXPECT_FALSE(loggedPrefix("panel: drop "));
    EXPECT_FALSE(loggedPrefix("panel: press "));
}

TEST_F(PanelDragTest, RestingOnTheFoldOpensItAndAHiddenTileCanLandAmongTheAlwaysHiddenOnes) {
    const auto fold = holdMeetviaOverTheFold();
    ASSERT_TRUE(fold);
    time.runFor(1s);
    EXPECT_EQ(countLogged("panel: drag opened Always Hidden"), 1) << panelLines();
    auto tunnelo = tile("Tunnelo");
    ASSERT_TRUE(tunnelo) << panelLines();
    // Left of Tunnelo: before it.
    const Point before{tunnelo->frame.minX() + 2, tunnelo->frame.midY()};
    for (int step = 0; step < 6; ++step) {
        press(EventType::leftMouseDragged, before.x, before.y + step % 2);
        time.runFor(100ms);
    }
    EXPECT_TRUE(logged("panel: drag over alwaysHidden")) << panelLines();
    EXPECT_TRUE(loggedPrefix("panel: drag slot alwaysHidden 0/")) << panelLines();
    letGo(before);
    EXPECT_TRUE(logged("panel: drop bundle:com.example.meetvia → alwaysHidden before=bundle:com.example.tunnelo"))
        << panelLines();
    time.runFor(10s);
    EXPECT_EQ(sectionOf("com.example.meetvia"), Section::alwaysHidden);
}

// The fold that a resting drag opens moves as one the user clicks open: its grid slides down.
TEST_F(PanelDragTest, RestingOnTheFoldSlidesTheAlwaysHiddenGridIn) {
    const auto fold = holdMeetviaOverTheFold();
    ASSERT_TRUE(fold);
    std::vector<double> tops;  // Tunnelo's tile, every 20 ms once it shows
    for (int step = 0; step < 60; ++step) {
        if (const auto tunnelo = tile("Tunnelo")) tops.push_back(tunnelo->frame.minY());
        time.runFor(20ms);
    }
    ASSERT_EQ(countLogged("panel: drag opened Always Hidden"), 1) << panelLines();
    ASSERT_GE(tops.size(), 10u);
    const double settled = tops.back();
    const double grid = panel().lastContent()->blocks.back().grid.contentSize.height;
    EXPECT_LE(tops.front(), settled - grid + 1) << "comes from under the fold";
    EXPECT_TRUE(std::ranges::is_sorted(tops));
    EXPECT_GE(std::ranges::count_if(tops, [&](double top) { return top > tops.front() + 1 && top < settled - 1; }), 4);
    letGo(middle(*fold));
}

TEST_F(PanelDragTest, WhileAPassHasTheBarDropsAndNewDragsAreRefused) {
    const auto fold = holdMeetviaOverTheFold();
    ASSERT_TRUE(fold);
    ASSERT_TRUE(panel().tileDragInFlight());
    // The settings window's layout editor moves another icon meanwhile: its pass takes the bar.
    hub->requestMove(ItemID::bundle("com.example.tunnelo"), Section::hidden, true, false);
    ASSERT_TRUE(hub->applying.get());
    letGo(middle(*fold));
    EXPECT_TRUE(logged("panel: drop of bundle:com.example.meetvia refused, a pass has the bar")) << panelLines();
    EXPECT_TRUE(logged("panel: drag cancelled"));

    // A new drag during the pass is refused once, then ignored until the button comes up.
    if (hub->applying.get() && panel().isOpen()) {
        auto crateship = tile("Crateship");
        ASSERT_TRUE(crateship);
        dragSlowly(middle(*crateship), middle(*fold));
        EXPECT_EQ(countLogged("panel: drag of bundle:com.example.crateship refused, a pass has the bar"), 1)
            << panelLines();
        EXPECT_FALSE(loggedPrefix("panel: drag bundle:com.example.crateship"));
    }
    time.runFor(10s);
    EXPECT_EQ(sectionOf("com.example.meetvia"), Section::hidden);
}

TEST_F(PanelDragTest, AnIconCommandDraggedFromTheBarOntoTheOpenPanelIsHidden) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    auto meetvia = tile("Meetvia");
    ASSERT_TRUE(meetvia);
    const Point into = middle(*meetvia);
    const auto grabbed = startCommandDragOfSkyglass();
    ASSERT_TRUE(grabbed);
    const Point from = *grabbed;
    EXPECT_TRUE(loggedPrefix("band: ⌘-drag can end on the panel (")) << linesStarting("band:") << panelLines();
    EXPECT_TRUE(panel().barDragInFlight());
    for (int step = 1; step <= 4; ++step)
        commandDragEvent(EventType::leftMouseDragged, {from.x + (into.x - from.x) * step / 4, from.y + (into.y - from.y) * step / 4});
    EXPECT_TRUE(logged("panel: drag over hidden")) << panelLines();
    commandDragEvent(EventType::leftMouseUp, into);
    EXPECT_FALSE(panel().barDragInFlight());
    EXPECT_TRUE(loggedPrefix("band: ⌘-drag ended on the panel → hidden")) << linesStarting("band:");
    // The redirect held the system's drag at its start: the icon did not follow the pointer.
    EXPECT_TRUE(onBar("com.example.skyglass"));
    // The grabbed icon is the one moved: the panel's drop hides it.
    time.runFor(10s);
    EXPECT_TRUE(logged("panel: bar drop status:com.example.skyglass::SkyglassItem → hidden")) << panelLines();
    EXPECT_EQ(sectionOf("com.example.skyglass"), Section::hidden);
}

// Another program's event tap takes the let-go of a ⌘-drag on its way to the panel: no monitor of
// ours hears it, yet the button is up. When the pointer then leaves the bar the drag is over, and
// nothing is dropped.
TEST_F(PanelDragTest, ACommandDragWhoseLetGoAnotherProgramTakesEndsWhenThePointerLeavesTheBar) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    const auto grabbed = startCommandDragOfSkyglass();
    ASSERT_TRUE(grabbed);
    const Point from = *grabbed;
    ASSERT_TRUE(panel().barDragInFlight()) << linesStarting("band:");

    auto thief = desktop->events().createTap(TapLocation::session, eventMaskBit(EventType::leftMouseUp), false,
                                             [](const InputEvent&) -> std::optional<InputEvent> { return std::nullopt; });
    ASSERT_TRUE(thief);
    thief->setEnabled(true);
    commandDragEvent(EventType::leftMouseUp, {from.x - 6, from.y + 4});
    thief->invalidate();
    EXPECT_TRUE(panel().barDragInFlight()) << "nothing of ours heard the let-go";
    EXPECT_FALSE(loggedPrefix("band: ⌘-drag ended")) << linesStarting("band:");

    move(from.x - 6, 300);
    time.runFor(300ms);
    EXPECT_TRUE(logged("band: ⌘-drag's mouse-up was missed on the way to the panel, leaving the bar ends it"))
        << linesStarting("band:");
    EXPECT_FALSE(panel().barDragInFlight());
    time.runFor(5s);
    EXPECT_FALSE(loggedPrefix("panel: bar drop")) << panelLines();
    EXPECT_TRUE(onBar("com.example.skyglass"));
    EXPECT_EQ(sectionOf("com.example.skyglass"), Section::visible);
}

// A ⌘-drag that starts on the bar opens the closed panel under it: while the button is held no
// picture pass brings the sections out under the drag, and the close forgets the drag.
TEST_F(PanelDragTest, ACommandDragThatOpensTheClosedPanelDefersItsPicturesUntilLetGo) {
    startedWithPanel();
    ASSERT_FALSE(panel().isOpen());
    const auto grabbed = startCommandDragOfSkyglass();
    ASSERT_TRUE(grabbed);
    const Point from = *grabbed;
    ASSERT_TRUE(panel().isOpen()) << panelLines();
    EXPECT_TRUE(loggedPrefix("panel: open (barDrag)")) << panelLines();
    EXPECT_TRUE(panel().barDragInFlight());
    EXPECT_TRUE(loggedPrefix("panel: picture pass deferred — a bar ⌘-drag is in flight, ")) << panelLines();
    for (int step = 1; step <= 4; ++step) commandDragEvent(EventType::leftMouseDragged, {from.x - 6 - step, from.y + 4});
    time.runFor(2s);
    EXPECT_FALSE(loggedPrefix("panel: pass pictured")) << panelLines();
    EXPECT_FALSE(loggedPrefix("panel: extras bars")) << panelLines();

    commandDragEvent(EventType::leftMouseUp, {from.x - 10, from.y + 4});
    time.runFor(1s);
    if (panel().isOpen()) clickChevron();
    ASSERT_FALSE(panel().isOpen()) << panelLines();
    EXPECT_FALSE(panel().barDragInFlight());
}

// While a tile is dragged along its section the others glide to their new places over 0.18 s;
// with reduced motion they jump there. Read from what the panel draws: the x where the other
// tile's icon colour stands along its row.
TEST_F(PanelDragTest, TheOtherTilesGlideToTheirNewPlacesWhileATileIsDragged) {
    startedWithPanel();
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        desktop->reducesMotion = reduced;
        if (!panel().isOpen()) clickChevron();
        ASSERT_TRUE(panel().isOpen());
        auto meetvia = tile("Meetvia"), crateship = tile("Crateship");
        ASSERT_TRUE(meetvia && crateship);
        // The left one is dragged past the right one, which takes its place.
        const bool meetviaFirst = meetvia->frame.minX() < crateship->frame.minX();
        const FoundView dragged = meetviaFirst ? *meetvia : *crateship;
        const FoundView other = meetviaFirst ? *crateship : *meetvia;
        const double y = other.frame.midY();
        const Rect window = panel().window()->frame();
        // The other tile's most colourful pixel on that row, then the middle of where it shows.
        std::array<int, 4> colour{};
        int spread = -1;
        for (double x = other.frame.minX(); x < other.frame.maxX(); x += 0.5) {
            const auto at = drawnAt({x, y});
            const int s = std::max({at[0], at[1], at[2]}) - std::min({at[0], at[1], at[2]});
            if (s > spread) spread = s, colour = at;
        }
        ASSERT_GT(spread, 60);
        const auto shownAt = [&]() -> std::optional<double> {
            double sum = 0;
            int count = 0;
            for (double x = window.minX(); x < window.maxX(); x += 0.5) {
                const auto at = drawnAt({x, y});
                bool same = true;
                for (int c = 0; c < 4; ++c) same = same && std::abs(at[c] - colour[c]) <= 6;
                if (same) sum += x, ++count;
            }
            return count ? std::optional(sum / count) : std::nullopt;
        };
        const auto from = shownAt();
        ASSERT_TRUE(from);
        const Point start = middle(dragged);
        const Point to{other.frame.maxX() - 3, other.frame.midY()};
        move(start.x, start.y);
        press(EventType::leftMouseDown, start.x, start.y);
        time.runFor(20ms);
        std::vector<double> seen;
        for (int step = 1; step <= 10; ++step) {
            const double part = step / 10.0;
            press(EventType::leftMouseDragged, start.x + (to.x - start.x) * part, start.y + (to.y - start.y) * part);
            for (int tick = 0; tick < 5; ++tick) {
                time.runFor(20ms);
                if (auto x = shownAt()) seen.push_back(*x);
            }
        }
        time.runFor(300ms);
        const auto end = shownAt();
        ASSERT_TRUE(end);
        ASSERT_GT(std::abs(*end - *from), 10) << panelLines();
        const bool glided = std::ranges::any_of(seen, [&](double x) {
            return x > std::min(*from, *end) + 2 && x < std::max(*from, *end) - 2;
        });
        EXPECT_EQ(glided, !reduced) << ::testing::PrintToString(seen) << " from " << *from << " to " << *end;
        letGo(to);
        time.runFor(10s);
        if (panel().isOpen()) clickChevron();
    }
}

} // namespace
} // namespace trelis::test
