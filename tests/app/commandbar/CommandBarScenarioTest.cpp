// The command bar as a person uses it: opened by its hot key on the program's own assembly, typed
// into, operated with the keyboard and the pointer through the desktop's event pipeline, read
// through Accessibility, on virtual time.

#include "app/reveal/RevealFixture.h"

#include "Trelis/commandbar/CommandBarController.h"
#include "Trelis/panel/GlassPanel.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimAnnouncements.h"
#include "sim/SimWindowServer.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kKey = 40, returnKey = 36, escapeKey = 53, downKey = 125;

class CommandBarScenarioTest : public RevealFixture {
protected:
    CommandBarScenarioTest()
        : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID(),
                 [this](WindowNumber window) { return SimCompositor::composeWindow(*desktop, window); }) {
        driver.checkDrawings(drawingCheckOf(*desktop));
    }

    std::shared_ptr<AppState> openedByHotKey() {
        auto hub = hub_ ? hub_ : (hub_ = started());
        driver.key(kKey, "k", optionCommand);
        time.runFor(200ms);
        EXPECT_TRUE(hub->commandBarIsOpen());
        return hub;
    }

    void type(std::string_view text) {
        driver.type(text);
        time.runFor(100ms);
    }

    void key(std::int64_t code, std::uint64_t flags = 0) {
        driver.key(code, {}, flags);
        time.runFor(100ms);
    }

    // The buttons of the bar's window whose labels begin with the text.
    std::vector<FoundView> buttonsStarting(std::string_view text) {
        std::vector<FoundView> found;
        for (auto& view : driver.all())
            if (view.role == "AXButton" && view.label.starts_with(text)) found.push_back(view);
        return found;
    }

    // Presses the one button whose label starts with `text`, which turns the bar to `mode`.
    void pressTheOnlyButton(std::string_view text, CommandBarController::Mode mode) {
        const auto found = buttonsStarting(text);
        ASSERT_EQ(found.size(), 1u) << text;
        driver.press(found.front());
        time.runFor(100ms);
        ASSERT_EQ(hub_->commandBar().mode(), mode);
    }

    std::optional<Section> storedSection(const std::string& bundle) const {
        const auto& assignments = hub_->settings->sectionModel.assignments;
        auto found = assignments.find(ItemID::bundle(bundle));
        if (found == assignments.end()) return std::nullopt;
        return found->second;
    }

    bool loggedWith(const std::string& prefix, const std::string& ending) const {
        for (const auto& line : lines())
            if (line.starts_with(prefix) && line.ends_with(ending)) return true;
        return false;
    }

    // What the search field holds, as a reader sees it.
    std::string fieldText() {
        auto field = driver.find("AXTextField", "Search the menu bar");
        return field ? field->text().value_or("") : "<no field>";
    }

    std::shared_ptr<AppState> hub_;
    ViewDriver driver;
};

TEST_F(CommandBarScenarioTest, TheHotKeyOpensItUnderTheBarOnTheHiddenIconsAndClosesItAgain) {
    auto hub = openedByHotKey();
    EXPECT_TRUE(loggedPrefix("search: opened (hotkey) — key in "));
    // The rest rows: the Hidden icons, then the Always Hidden one, each with its section badge.
    EXPECT_EQ(buttonsStarting("Meetvia").size(), 1u);
    EXPECT_EQ(buttonsStarting("Crateship").size(), 1u);
    ASSERT_EQ(buttonsStarting("Tunnelo").size(), 1u);
    EXPECT_THAT(buttonsStarting("Tunnelo").front().label, ::testing::EndsWith(", always hidden"));
    EXPECT_TRUE(buttonsStarting("Boxwell").empty());

    // 4 pt under the 24 pt bar of the 982 pt display, 440 wide, 8 pt in from the right edge or
    // under the program's own icon; the window keeps its full height and the glass in it is as
    // tall as the field row and three rows.
    const Rect frame = hub->commandBar().makePanel().frame();
    EXPECT_EQ(frame.maxY(), 982 - 24 - 4);
    EXPECT_EQ(frame.width(), 440);
    EXPECT_EQ(frame.height(), 332);
    EXPECT_EQ(hub->commandBar().makePanel().glassFrame().height(), 60 + 3 * 34);
    EXPECT_EQ(hub->commandBar().panelHeight(), 60 + 3 * 34);
    EXPECT_LE(frame.maxX(), 1512 - 8);

    driver.key(kKey, "k", optionCommand);
    time.runFor(1s);
    EXPECT_FALSE(hub->commandBarIsOpen());
    EXPECT_TRUE(loggedPrefix("search: closed (hotkey) after "));
    EXPECT_FALSE(desktop->windowServer().window(hub->commandBar().makePanel().window())->onScreen);
}

// The content drops 4 pt into place as the bar opens; with the system's reduce motion on (turned
// on while the program runs) it stands still and the bar only fades in.
TEST_F(CommandBarScenarioTest, WithReduceMotionTheContentDoesNotDropAsTheBarOpens) {
    auto hub = openedByHotKey();
    EXPECT_EQ(hub->commandBar().model().state().dropOffset, 4);
    driver.key(kKey, "k", optionCommand);
    time.runFor(1s);
    ASSERT_FALSE(hub->commandBarIsOpen());

    desktop->setReducesMotion(true);
    time.runFor(10ms);
    driver.key(kKey, "k", optionCommand);
    time.runFor(1s);
    ASSERT_TRUE(hub->commandBarIsOpen());
    EXPECT_EQ(hub->commandBar().model().state().dropOffset, 0);
}

TEST_F(CommandBarScenarioTest, TypingRanksAndReturnPressesTheChosenIconWhoseMenuOpens) {
    auto hub = openedByHotKey();
    desktop->setPressReaction(keys.at("com.example.tunnelo"), SimDesktop::PressReaction::menu);
    type("tunn");
    EXPECT_TRUE(loggedPrefix("search: rank 4 char(s) → "));
    EXPECT_TRUE(loggedPrefix("search: 4 char(s) drawn, idle "));
    ASSERT_FALSE(buttonsStarting("Tunnelo").empty());
    key(returnKey);
    EXPECT_TRUE(loggedWith("search: chose bundle:com.example.tunnelo (item, row 1 of ", ") with ↩ — open menu"));
    EXPECT_TRUE(loggedPrefix("search: closed (chose)"));
    time.runFor(5s);
    EXPECT_THAT(desktop->pressedItems(), ::testing::Contains(keys.at("com.example.tunnelo")));
    // The pick is learnt: the history in the defaults holds it.
    EXPECT_TRUE(hub->commandBar().loadHistory().contains("bundle:com.example.tunnelo"));
}

TEST_F(CommandBarScenarioTest, CommandReturnShowsTheIconInTheBarAndLettersAloneNeverChooseACommand) {
    auto hub = openedByHotKey();
    type("meetv");
    key(returnKey, EventFlags::command);
    EXPECT_TRUE(loggedWith("search: chose bundle:com.example.meetvia (item, row 1 of ", ") with ⌘↩ — show in bar"));
    time.runFor(3s);
    EXPECT_TRUE(onBar("com.example.meetvia"));

    // ⌘↩ on a command does nothing; ↩ runs it.
    openedByHotKey();
    type("quit ambrel");
    key(returnKey, EventFlags::command);
    EXPECT_TRUE(hub->commandBarIsOpen());
    EXPECT_FALSE(loggedPrefix("search: chose command:quit"));
}

TEST_F(CommandBarScenarioTest, CommandKListsTheIconsActionsAndMovesItToAlwaysHidden) {
    auto hub = openedByHotKey();
    type("crate");
    key(kKey, EventFlags::command);
    EXPECT_TRUE(loggedPrefix("search: ⌘K — "));
    EXPECT_FALSE(buttonsStarting("Open Menu").empty());
    EXPECT_FALSE(buttonsStarting("Move to Visible").empty());
    EXPECT_TRUE(buttonsStarting("Move to Hidden").empty());  // it is in Hidden already
    auto move = buttonsStarting("Move to Always Hidden");
    ASSERT_EQ(move.size(), 1u);
    driver.press(move.front());
    time.runFor(10s);
    EXPECT_TRUE(logged("search: action move.alwaysHidden on bundle:com.example.crateship"));
    EXPECT_TRUE(loggedPrefix("search: closed (moved)"));
    EXPECT_EQ(storedSection("com.example.crateship"), Section::alwaysHidden);
}

TEST_F(CommandBarScenarioTest, EscapeLeavesTheActionsListForTheEarlierResultsAndThenCloses) {
    auto hub = openedByHotKey();
    type("crate");
    key(kKey, EventFlags::command);
    ASSERT_EQ(hub->commandBar().mode(), CommandBarController::Mode::actions);
    key(escapeKey);
    EXPECT_EQ(hub->commandBar().mode(), CommandBarController::Mode::results);
    EXPECT_EQ(hub->commandBar().model().state().fieldText, "crate");
    EXPECT_FALSE(buttonsStarting("Crateship").empty());
    key(escapeKey);
    EXPECT_FALSE(hub->commandBarIsOpen());
    EXPECT_TRUE(loggedPrefix("search: closed (escape) after "));
}

// A reader hears the field and the prompts, not the symbols beside them (the glass, the keyboard,
// the tag), and is told the shortcut prompt changes as keys are pressed.
TEST_F(CommandBarScenarioTest, AReaderHearsThePromptsButNotTheSymbolsBesideThem) {
    auto hub = openedByHotKey();
    ASSERT_TRUE(driver.find("AXTextField", "Search the menu bar"));
    EXPECT_FALSE(driver.find("AXImage", "magnifyingglass"));
    type("meetv");
    key(kKey, EventFlags::command);
    ASSERT_NO_FATAL_FAILURE(pressTheOnlyButton("Add a Shortcut", CommandBarController::Mode::shortcut));
    const auto prompt = driver.find("AXStaticText", "Type shortcut…");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(desktop->accessibility().copyAttribute(prompt->element, "AXUpdatesFrequently"), AXValue(true));
    EXPECT_FALSE(driver.find("AXImage", "keyboard"));
    key(escapeKey);
    ASSERT_NO_FATAL_FAILURE(pressTheOnlyButton("Add Alias", CommandBarController::Mode::alias));
    EXPECT_FALSE(driver.find("AXImage", "tag"));
}

TEST_F(CommandBarScenarioTest, AShortcutIsRecordedAfterRefusalsAndAnAliasFindsTheIcon) {
    auto hub = openedByHotKey();
    type("meetv");
    key(kKey, EventFlags::command);
    ASSERT_NO_FATAL_FAILURE(pressTheOnlyButton("Add a Shortcut", CommandBarController::Mode::shortcut));
    EXPECT_EQ(hub->commandBar().model().state().inputCaption, "Press the new shortcut. ⎋ cancels.");

    driver.key(5, "g");  // a letter alone
    time.runFor(100ms);
    EXPECT_EQ(hub->commandBar().model().state().inputMessage,
              "Hold ⌘, ⌥ or ⌃ with the key, so it doesn't type into other apps.");
    driver.key(8, "c", EventFlags::command);  // an editing shortcut
    time.runFor(100ms);
    EXPECT_EQ(hub->commandBar().model().state().inputMessage, "Every app uses ⌘C for editing. Press a different combination.");
    EXPECT_TRUE(logged("search: shortcut ⌘C for bundle:com.example.meetvia refused, an edit shortcut"));
    EXPECT_EQ(application->beeps(), 2);

    driver.key(5, "g", EventFlags::control | EventFlags::option);
    time.runFor(100ms);
    EXPECT_EQ(hub->commandBar().mode(), CommandBarController::Mode::actions);
    ASSERT_TRUE(hub->settings->itemHotkeys.contains("bundle:com.example.meetvia"));
    EXPECT_EQ(hub->settings->itemHotkeys.at("bundle:com.example.meetvia").display, "⌃⌥G");
    EXPECT_FALSE(buttonsStarting("Change Shortcut…").empty());
    EXPECT_FALSE(buttonsStarting("Remove Shortcut").empty());

    // The alias: typed into its own field and saved with Return; 50 characters keep their first 40.
    ASSERT_NO_FATAL_FAILURE(pressTheOnlyButton("Add Alias", CommandBarController::Mode::alias));
    type("standup");
    key(returnKey);
    EXPECT_TRUE(logged("search: alias for bundle:com.example.meetvia set"));
    EXPECT_EQ(hub->settings->itemAliases.at("bundle:com.example.meetvia"), "standup");
    EXPECT_FALSE(buttonsStarting("Edit Alias…").empty());

    key(escapeKey);  // back to the results
    key(escapeKey);  // closed
    openedByHotKey();
    type("standup");
    auto found = buttonsStarting("Meetvia");
    ASSERT_FALSE(found.empty());
}

TEST_F(CommandBarScenarioTest, AClickIntoAnotherApplicationClosesIt) {
    auto hub = openedByHotKey();
    click(200, 600);  // on the desktop, far from the bar's window
    time.runFor(500ms);
    EXPECT_FALSE(hub->commandBarIsOpen());
    EXPECT_TRUE(loggedPrefix("search: closed (click outside) after "));
}

TEST_F(CommandBarScenarioTest, DownOnTheLastRowWrapsToTheFirst) {
    auto hub = openedByHotKey();
    const auto rows = hub->commandBar().model().state().rows.size();
    ASSERT_EQ(rows, 3u);
    for (std::size_t i = 0; i < rows; ++i) key(downKey);
    EXPECT_EQ(hub->commandBar().model().state().selected, 0);
    key(downKey, 0x10000 | 0x200000 | 0x800000);  // Caps Lock, the numeric pad and function bits
    EXPECT_EQ(hub->commandBar().model().state().selected, 1);
}


TEST_F(CommandBarScenarioTest, LosingTheKeyRightAfterOpeningIsTakenBackOnceThenItCloses) {
    auto hub = openedByHotKey();
    auto& server = desktop->windowServer();
    WindowSpec spec;
    spec.frame = Rect::make(100, 100, 300, 200);
    spec.isPanel = true;
    const WindowNumber other = server.create(spec);
    server.orderFront(other);

    // Within 0.3 s of opening (the hot key's own 200 ms included): taken back once.
    hub->commandBar().close("test");
    time.runFor(1s);
    hub->commandBar().open("hotkey", std::nullopt);
    server.makeKey(other);
    time.runFor(50ms);
    EXPECT_TRUE(loggedPrefix("search: lost key "));
    EXPECT_TRUE(hub->commandBarIsOpen());
    EXPECT_EQ(server.keyWindow(), hub->commandBar().makePanel().window());

    time.runFor(1s);
    server.makeKey(other);
    time.runFor(50ms);
    EXPECT_FALSE(hub->commandBarIsOpen());
    EXPECT_TRUE(loggedPrefix("search: closed (lost focus) after "));
}

TEST_F(CommandBarScenarioTest, ALinksSearchListsOnlyIconsUntilItsTextChanges) {
    auto hub = started();
    hub_ = hub;
    hub->commandBar().open("link", "quit");
    time.runFor(200ms);
    EXPECT_TRUE(hub->commandBar().model().state().rows.empty());
    EXPECT_TRUE(hub->commandBar().model().state().showsNoResults);
    type(" a");
    EXPECT_FALSE(buttonsStarting("Quit Ambrel").empty());
}

TEST_F(CommandBarScenarioTest, OnASecondDisplayItOpensUnderThatDisplaysBar) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1280, 800), 30, 1});
    auto hub = started();
    hub_ = hub;
    driver.moveTo({2000, 400});
    openedByHotKey();
    const Rect frame = hub->commandBar().makePanel().frame();
    EXPECT_GE(frame.minX(), 1512 + 8);
    EXPECT_LE(frame.maxX(), 1512 + 1280 - 8);
    EXPECT_EQ(frame.maxY(), 982 - 30 - 4);
}

// The bar's own window too short to count as measured: the bar still hangs 4 pt under the 24 pt
// it falls back to, never over the menu bar.
TEST_F(CommandBarScenarioTest, WithTheBarWindowUnmeasuredItStillHangsUnderTheMenuBar) {
    desktop->setBarWindowHeight(1, 19.5);
    auto hub = openedByHotKey();
    const Rect frame = hub->commandBar().makePanel().frame();
    EXPECT_EQ(frame.maxY(), 982 - 24 - 4);
}

// The bar is a keyable glass panel at the status-bar level on every Space. It fades in over
// 0.18 s while its content slides 4 pt down into place (with reduced motion it only fades), and
// fades out over 0.12 s before it leaves the screen; under a short list the window lets clicks
// through to what lies below.
TEST_F(CommandBarScenarioTest, ItIsAGlassPanelThatFadesInWhileItsContentSlidesDownAndFadesOut) {
    auto hub = started();
    hub_ = hub;
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        desktop->reducesMotion = reduced;
        driver.key(kKey, "k", optionCommand);
        time.runFor(30ms);
        GlassPanel& bar = hub->commandBar().makePanel();
        const auto state = desktop->windowServer().window(bar.window());
        ASSERT_TRUE(state);
        EXPECT_EQ(state->spec.level, 25);
        EXPECT_EQ(state->spec.collectionBehavior, 337u);
        EXPECT_TRUE(bar.canBecomeKeyWindow());
        EXPECT_GT(state->spec.alpha, 0);
        EXPECT_LT(state->spec.alpha, 1);
        const auto early = driver.find("AXTextField", "Search the menu bar");
        ASSERT_TRUE(early);
        time.runFor(300ms);
        EXPECT_EQ(desktop->windowServer().window(bar.window())->spec.alpha, 1);
        EXPECT_EQ(desktop->windowServer().keyWindow(), bar.window());
        const auto settled = driver.find("AXTextField", "Search the menu bar");
        ASSERT_TRUE(settled);
        if (reduced) EXPECT_EQ(early->frame.minY(), settled->frame.minY());
        else EXPECT_LT(early->frame.minY(), settled->frame.minY());

        driver.key(escapeKey);
        time.runFor(40ms);
        EXPECT_FALSE(hub->commandBar().isOpen());
        const double fading = desktop->windowServer().window(bar.window())->spec.alpha;
        EXPECT_GT(fading, 0);
        EXPECT_LT(fading, 1);
        time.runFor(300ms);
        EXPECT_FALSE(desktop->windowServer().window(bar.window())->onScreen);
    }
}

// Each icon row draws its application's picture, redrawn into a bitmap of 18 pt: two rows show
// two different pictures in colour, not the grey stand-in.
TEST_F(CommandBarScenarioTest, IconRowsDrawTheirOwnPictures) {
    auto hub = openedByHotKey();
    time.runFor(300ms);
    const WindowNumber window = hub->commandBar().makePanel().window();
    const auto picture = driver.picture(window);
    ASSERT_TRUE(picture);
    const Rect frame = hub->commandBar().makePanel().frame();
    const double scale = picture->width / frame.width();
    // The most colourful pixel of the glyph's 18 pt square, at the row's leading edge.
    const auto glyphColour = [&](const FoundView& row) {
        std::array<int, 3> best{0, 0, 0};
        int bestSpread = -1;
        for (double y = row.frame.midY() - 9; y < row.frame.midY() + 9; y += 0.5)
            for (double x = row.frame.minX() + 10; x < row.frame.minX() + 28; x += 0.5) {
                const auto at = picture->pixel(static_cast<int>((x - frame.minX()) * scale),
                                               static_cast<int>((y - (982 - frame.maxY())) * scale));
                const int spread = std::max({at[0], at[1], at[2]}) - std::min({at[0], at[1], at[2]});
                if (spread > bestSpread) {
                    bestSpread = spread;
                    best = {at[0], at[1], at[2]};
                }
            }
        return std::pair{best, bestSpread};
    };
    const auto meetvia = buttonsStarting("Meetvia"), crateship = buttonsStarting("Crateship");
    ASSERT_EQ(meetvia.size(), 1u);
    ASSERT_EQ(crateship.size(), 1u);
    const auto [first, firstSpread] = glyphColour(meetvia.front());
    const auto [second, secondSpread] = glyphColour(crateship.front());
    EXPECT_GT(firstSpread, 60);
    EXPECT_GT(secondSpread, 60);
    EXPECT_NE(first, second);
}

TEST_F(CommandBarScenarioTest, AnApplicationPlacedButNotRunningIsALauncherThatOpensFromItsActions) {
    desktop->addBundleOnDisk("/Applications/Quillpad.app", "com.example.quillpad");
    storeAssignments({{"com.example.quillpad", Section::hidden}});
    auto hub = openedByHotKey();
    // The layout's lists hold only items of running applications, so a placed application that
    // does not run has no icon row: it is offered as a launcher, "Not running".
    const auto launchers = CommandBarEntry::launcherEntries(*hub, CommandBarEntry::itemEntries(*hub, false), false);
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_EQ(launchers.front().candidate.id, "launcher:com.example.quillpad");
    EXPECT_EQ(launchers.front().candidate.subtitle, "Not running");

    type("quill");
    ASSERT_FALSE(buttonsStarting("Quillpad").empty());
    key(kKey, EventFlags::command);
    EXPECT_TRUE(buttonsStarting("Quit Quillpad").empty());  // it does not run
    auto open = buttonsStarting("Open");
    ASSERT_EQ(open.size(), 1u);
    driver.press(open.front());
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("search: closed (chose)"));
    EXPECT_THAT(desktop->openedApplications(), ::testing::ElementsAre("/Applications/Quillpad.app"));
}

TEST_F(CommandBarScenarioTest, TheCommandsFollowTheRevealStateAndTheSettingsRowsAreAllOffered) {
    auto hub = started();
    hub_ = hub;
    auto commands = CommandBarEntry::commandEntries(*hub);
    std::vector<std::string> ids;
    for (const auto& entry : commands) ids.push_back(entry.candidate.id);
    EXPECT_THAT(ids, ::testing::ElementsAre("command:toggle", "command:showAll", "command:editLayout",
                                            "command:animation.instant", "command:animation.smooth",
                                            "command:animation.fade", "command:checkForUpdates", "command:settings",
                                            "command:quit"));
    EXPECT_EQ(commands.front().candidate.title, "Show Hidden Items");
    EXPECT_EQ(commands.front().glyph.symbol, "eye");
    EXPECT_EQ(commands[3].candidate.title, "Animation ▸ Instant");

    hub->toggle({Section::hidden}, RevealReason::hotkey);
    time.runFor(2s);
    ASSERT_TRUE(hub->isRevealed());
    commands = CommandBarEntry::commandEntries(*hub);
    EXPECT_EQ(commands.front().candidate.title, "Hide Items");
    EXPECT_EQ(commands.front().glyph.symbol, "eye.slash");

    const auto settings = CommandBarEntry::settingEntries();
    ASSERT_EQ(settings.size(), 34u);
    EXPECT_EQ(settings.front().candidate.id, "setting:launchAtLogin");
    EXPECT_EQ(settings.front().candidate.subtitle, "General");
    EXPECT_EQ(settings.back().candidate.id, "setting:searchHistory");

    // Icons: Hidden first, then Always Hidden, then Visible; the program's own chevron is no entry.
    const auto icons = CommandBarEntry::itemEntries(*hub, true);
    ASSERT_GE(icons.size(), 3u);
    EXPECT_EQ(icons[0].candidate.section, Section::hidden);
    EXPECT_EQ(icons[2].candidate.id, "bundle:com.example.tunnelo");
    for (const auto& icon : icons) EXPECT_FALSE(icon.itemID->trelisItem() && icon.itemID->trelisItem()->kind == ItemID::TrelisItem::Kind::chevron);
}

TEST_F(CommandBarScenarioTest, ChoosingAnAnimationCommandStoresTheSetting) {
    auto hub = openedByHotKey();
    type("animation fade");
    ASSERT_FALSE(buttonsStarting("Animation ▸ Fade").empty());
    key(returnKey);
    EXPECT_TRUE(loggedWith("search: chose command:animation.fade (command, row 1 of ", ") with ↩ — command animation.fade"));
    EXPECT_EQ(hub->settings->revealAnimation, RevealAnimation::fade);
}

TEST_F(CommandBarScenarioTest, VoiceOverHearsTheResultCountOnceAfterABurstOfKeysAndTheTitleOfOpenedActions) {
    using Spoken = SimAnnouncements::Spoken;
    // With VoiceOver off nothing is spoken.
    auto hub = openedByHotKey();
    type("tun");
    time.runFor(1s);
    EXPECT_TRUE(services.announcements.spoken().empty());
    key(escapeKey);
    key(escapeKey);

    services.announcements.setVoiceOverEnabled(true);
    openedByHotKey();
    driver.type("tunn");
    time.runFor(400ms);
    EXPECT_TRUE(services.announcements.spoken().empty());
    time.runFor(100ms);
    const auto rows = hub->commandBar().model().state().rows.size();
    ASSERT_GE(rows, 1u);
    const std::string count = rows == 1 ? "1 result" : std::to_string(rows) + " results";
    EXPECT_THAT(services.announcements.spoken(), ::testing::ElementsAre(Spoken{"Search the menu bar", count, 90}));

    key(kKey, EventFlags::command);
    EXPECT_EQ(services.announcements.spoken().back(), (Spoken{"Filter actions", "Actions for Tunnelo", 90}));

    // A count still pending when the bar closes is never spoken.
    key(escapeKey);
    driver.type("x");
    key(escapeKey);
    key(escapeKey);
    time.runFor(1s);
    EXPECT_EQ(services.announcements.spoken().size(), 2u);
}

TEST_F(CommandBarScenarioTest, CommandACXVEditTheSearchFieldThroughThePasteboard) {
    constexpr std::int64_t aKey = 0, xKey = 7, cKey = 8, vKey = 9;
    constexpr std::uint64_t capsLock = 0x10000;
    auto hub = openedByHotKey();
    type("crate");
    // ⌘A, then ⌘C with Caps Lock on: the whole text goes to the pasteboard.
    key(aKey, EventFlags::command);
    key(cKey, EventFlags::command | capsLock);
    EXPECT_EQ(services.pasteboard.string(), "crate");
    EXPECT_EQ(fieldText(), "crate");

    // ⌘X takes the selection out: the empty field shows the rest rows again.
    key(xKey, EventFlags::command);
    EXPECT_EQ(fieldText(), "");
    EXPECT_EQ(services.pasteboard.string(), "crate");
    EXPECT_FALSE(buttonsStarting("Meetvia").empty());

    // What another application copied pastes at the caret and is ranked like typing.
    services.pasteboard.setString("tunn");
    key(vKey, EventFlags::command);
    EXPECT_EQ(fieldText(), "tunn");
    EXPECT_TRUE(loggedPrefix("search: rank 4 char(s) → "));
    EXPECT_FALSE(buttonsStarting("Tunnelo").empty());
    EXPECT_TRUE(buttonsStarting("Meetvia").empty());

    // A copy with nothing selected leaves the pasteboard as it was; ⌘⇧V is no edit key.
    key(cKey, EventFlags::command);
    EXPECT_EQ(services.pasteboard.string(), "tunn");
    key(vKey, EventFlags::command | EventFlags::shift);
    EXPECT_EQ(fieldText(), "tunn");
    EXPECT_TRUE(hub->commandBarIsOpen());
}

TEST_F(CommandBarScenarioTest, TheRowUnderThePointerIsTintedAndTheSelectedRowIsReadAsSelected) {
    auto hub = openedByHotKey();
    auto rowButtons = [&] {
        std::vector<FoundView> found;
        for (auto& view : driver.all())
            if (view.role == "AXButton" && view.frame.height() == 34) found.push_back(view);
        return found;
    };
    auto selectedFlags = [&] {
        std::vector<bool> flags;
        for (auto& row : rowButtons()) {
            auto value = desktop->accessibility().copyAttribute(row.element, "AXSelected");
            flags.push_back(value && std::get_if<bool>(&*value) && std::get<bool>(*value));
        }
        return flags;
    };
    ASSERT_EQ(rowButtons().size(), 3u);
    EXPECT_EQ(selectedFlags(), (std::vector<bool>{true, false, false}));
    key(downKey);
    EXPECT_EQ(selectedFlags(), (std::vector<bool>{false, true, false}));

    // The tint shows in the empty middle of a row, between its title and its badge.
    const WindowNumber window = hub->commandBar().makePanel().window();
    auto middleOf = [&](const FoundView& row) {
        auto picture = driver.picture(window);
        EXPECT_TRUE(picture);
        const Rect frame = hub->commandBar().makePanel().frame();
        const double scale = picture->width / frame.width();
        const double x = row.frame.midX() + 20 - frame.minX();
        const double y = row.frame.midY() - (982 - frame.maxY());
        return picture->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    const auto found = rowButtons();
    const auto plain = middleOf(found[2]), selected = middleOf(found[1]);
    EXPECT_NE(plain, selected);
    // The pointer comes in over the row in two steps: the glass takes the mouse once it is inside.
    driver.moveTo({found[2].frame.minX() + 40, found[2].frame.midY()});
    driver.hover(found[2]);
    time.runFor(100ms);
    const auto hovered = middleOf(found[2]);
    EXPECT_NE(hovered, plain);
    EXPECT_NE(hovered, selected);
    // Hovering the selected row keeps its stronger tint; leaving a row takes the faint one away.
    driver.hover(found[1]);
    time.runFor(100ms);
    EXPECT_EQ(middleOf(found[1]), selected);
    EXPECT_EQ(middleOf(found[2]), plain);
}

// The bar draws in the system's appearance: opened while the system is dark, its glass is the dark
// material and a row's title is light on it; the system turned light while the bar shows, the
// glass comes out light and the title dark. Read in the empty middle of an unselected row and
// across its title.
TEST_F(CommandBarScenarioTest, ItsGlassAndRowsTakeTheSystemsAppearanceAndFollowItsChange) {
    hub_ = started();
    desktop->setAppearance(SimAppearance::dark);
    time.runFor(200ms);
    auto hub = openedByHotKey();
    time.runFor(300ms);
    const WindowNumber window = hub->commandBar().makePanel().window();
    const auto look = [&] {
        std::optional<FoundView> row;
        for (auto& view : driver.all())
            if (view.role == "AXButton" && view.frame.height() == 34 && view.label.starts_with("Crateship")) row = view;
        EXPECT_TRUE(row);
        const auto picture = driver.picture(window);
        EXPECT_TRUE(picture);
        if (!row || !picture) return std::pair{-1.0, -1.0};
        const Rect frame = hub->commandBar().makePanel().frame();
        const double scale = picture->width / frame.width();
        const auto light = [&](double x, double y) {
            const auto p = picture->pixel(static_cast<int>((x - frame.minX()) * scale), static_cast<int>((y - (982 - frame.maxY())) * scale));
            return (p[0] + p[1] + p[2]) / 3.0;
        };
        const double ground = light(row->frame.midX() + 20, row->frame.midY());
        // The title's strongest ink, right of the row's picture: the pixel farthest from the ground.
        double ink = ground;
        for (double y = row->frame.midY() - 6; y < row->frame.midY() + 6; y += 0.5)
            for (double x = row->frame.minX() + 36; x < row->frame.minX() + 90; x += 0.5)
                if (std::abs(light(x, y) - ground) > std::abs(ink - ground)) ink = light(x, y);
        return std::pair{ground, ink};
    };
    const auto [darkGlass, darkInk] = look();
    EXPECT_LT(darkGlass, 90);
    EXPECT_GT(darkInk, 180);

    desktop->setAppearance(SimAppearance::light);
    time.runFor(300ms);
    ASSERT_TRUE(hub->commandBarIsOpen());
    const auto [lightGlass, lightInk] = look();
    EXPECT_GT(lightGlass, 150);
    EXPECT_LT(lightInk, 70);
}

// The embedded bar: the hub's `searchDemo` shown in a window of the program that stands where the
// settings window's Search pane shows it, with a second control after the field as the pane has.
class EmbeddedCommandBarTest : public CommandBarScenarioTest {
protected:
    void SetUp() override {
        CommandBarScenarioTest::SetUp();
        hub_ = started();
        auto& demo = hub_->searchDemo();
        demo.embeddedHost = [this] { return host.get(); };
        demo.embeddedRender = [this] {
            if (host) host->setRoot(body());
        };
        WindowSpec spec;
        spec.frame = Rect::make(200, 150, 560, 520);
        spec.title = "Settings";
        spec.styleMask = WindowStyle::titled;  // a click brings it to the front, as the settings window's does
        host = std::make_unique<ViewHost>(desktop->services(), spec, body());
        host->setApplication(application.get());
        host->show();
        host->makeKey();
        demo.startDemo();
        time.runFor(100ms);
    }
    void TearDown() override {
        auto& demo = hub_->searchDemo();
        demo.stopDemo();
        demo.embeddedHost = nullptr;
        demo.embeddedRender = nullptr;
        host.reset();
        time.runUntilIdle();
    }

    View body() {
        return Views::vStack({hub_->searchDemo().view().frame(440, 380), Views::button("Reset Search History", [] {})},
                             HorizontalAlignment::leading, 12)
            .padding(16);
    }
    CommandBarController& demo() { return hub_->searchDemo(); }
    void clickField() {
        auto field = driver.find("AXTextField", "Search the menu bar");
        ASSERT_TRUE(field);
        driver.press(*field);
        time.runFor(100ms);
    }

    std::unique_ptr<ViewHost> host;
};

TEST_F(EmbeddedCommandBarTest, AtRestItListsTheHiddenIconsAndRanksWhatIsTypedUnderItsOwnPrefix) {
    EXPECT_TRUE(loggedPrefix("search demo: active, "));
    EXPECT_TRUE(demo().isOpen());
    EXPECT_FALSE(hub_->commandBarIsOpen());
    EXPECT_EQ(buttonsStarting("Meetvia").size(), 1u);
    EXPECT_EQ(buttonsStarting("Tunnelo").size(), 1u);

    clickField();
    EXPECT_TRUE(demo().model().state().fieldFocused);
    type("tunn");
    EXPECT_TRUE(loggedPrefix("search demo: rank 4 char(s) → "));
    EXPECT_TRUE(loggedPrefix("search demo: 4 char(s) drawn, idle "));
    EXPECT_FALSE(loggedPrefix("search: rank"));
    EXPECT_EQ(buttonsStarting("Tunnelo").size(), 1u);
    EXPECT_TRUE(buttonsStarting("Meetvia").empty());

    // Escape with text returns to rest and stays active, the field still focused.
    key(escapeKey);
    EXPECT_TRUE(loggedPrefix("search demo: back to rest (escape) after "));
    EXPECT_TRUE(demo().isOpen());
    EXPECT_EQ(fieldText(), "");
    EXPECT_EQ(buttonsStarting("Meetvia").size(), 1u);
    EXPECT_TRUE(demo().model().state().fieldFocused);

    // Escape with an empty field only takes the keyboard away from it; what is typed afterwards
    // is not the bar's.
    key(escapeKey);
    EXPECT_FALSE(demo().model().state().fieldFocused);
    type("crate");
    EXPECT_EQ(fieldText(), "");
    EXPECT_FALSE(loggedPrefix("search demo: rank 5 char(s)"));
}

TEST_F(EmbeddedCommandBarTest, TabAndCommandCommaAreThePanesAndTheHotKeyFocusesTheEmbeddedField) {
    constexpr std::int64_t tabKey = 48, commaKey = 43;
    clickField();
    // ⌘, is taken and does nothing: no settings window opens over the pane, the text stays.
    type("nelo");
    key(commaKey, EventFlags::command);
    EXPECT_EQ(fieldText(), "nelo");
    EXPECT_TRUE(demo().isOpen());
    EXPECT_EQ(desktop->windowServer().keyWindow(), host->window());

    // Tab with no completion to take moves the keyboard on to the pane's next control.
    ASSERT_FALSE(demo().model().state().completion);
    key(tabKey);
    EXPECT_FALSE(demo().model().state().fieldFocused);
    EXPECT_EQ(fieldText(), "nelo");

    // The search hot key while the pane's window is key brings the keyboard back to the embedded
    // field instead of opening the floating bar.
    driver.key(kKey, "k", optionCommand);
    time.runFor(200ms);
    EXPECT_FALSE(hub_->commandBarIsOpen());
    EXPECT_EQ(hub_->settingsFocusRow.get(), std::optional<std::string>("searchDemo"));
    EXPECT_TRUE(demo().model().state().fieldFocused);

    // With another window key the hot key opens the floating bar as usual.
    WindowSpec spec;
    spec.frame = Rect::make(900, 500, 300, 200);
    spec.isPanel = true;
    auto& server = desktop->windowServer();
    const WindowNumber other = server.create(spec);
    server.orderFront(other);
    server.makeKey(other);
    time.runFor(100ms);
    EXPECT_FALSE(demo().embeddedFieldIsKey());
    driver.key(kKey, "k", optionCommand);
    time.runFor(200ms);
    EXPECT_TRUE(hub_->commandBarIsOpen());
}

TEST_F(EmbeddedCommandBarTest, ChoosingAnIconPressesItAndTheBarReturnsToRestStillActive) {
    desktop->setPressReaction(keys.at("com.example.tunnelo"), SimDesktop::PressReaction::menu);
    clickField();
    type("tunn");
    key(returnKey);
    EXPECT_TRUE(loggedWith("search demo: chose bundle:com.example.tunnelo (item, row 1 of ", ") with ↩ — open menu"));
    EXPECT_TRUE(loggedPrefix("search demo: back to rest (chose) after "));
    time.runFor(5s);
    EXPECT_THAT(desktop->pressedItems(), ::testing::Contains(keys.at("com.example.tunnelo")));
    EXPECT_TRUE(demo().isOpen());
    EXPECT_EQ(fieldText(), "");
    // The demonstration learns into the same history as the floating bar.
    EXPECT_TRUE(hub_->commandBar().loadHistory().contains("bundle:com.example.tunnelo"));
}

TEST_F(EmbeddedCommandBarTest, ItStaysActiveWhileAnotherPaneStillShowsItAndTakesNoKeysOnceStopped) {
    demo().startDemo();  // a second Search pane
    demo().stopDemo();
    EXPECT_TRUE(demo().isOpen());
    clickField();
    type("tu");
    EXPECT_TRUE(loggedPrefix("search demo: rank 2 char(s) → "));
    demo().stopDemo();
    EXPECT_FALSE(demo().isOpen());
    key(downKey);
    key(returnKey);
    EXPECT_FALSE(loggedPrefix("search demo: chose "));
}


TEST_F(EmbeddedCommandBarTest, ItsHostWindowComingBackToTheFrontGathersTheRestRowsAgain) {
    ASSERT_TRUE(buttonsStarting("Gaugely").empty());
    // Another of the program's windows takes the keyboard; meanwhile an icon is filed under Hidden.
    WindowSpec spec;
    spec.frame = Rect::make(820, 150, 300, 200);
    spec.title = "Elsewhere";
    auto other = std::make_unique<ViewHost>(desktop->services(), spec, Views::text("Elsewhere").padding(20));
    other->setApplication(application.get());
    other->show();
    other->makeKey();
    time.runFor(100ms);
    hub_->settings.modify([](SettingsStore& s) { s.sectionModel.assignments[ItemID::bundle("com.example.gaugely")] = Section::hidden; });
    time.runFor(100ms);
    EXPECT_TRUE(buttonsStarting("Gaugely").empty()) << "the rest rows hold while the window is behind";

    // A click brings the Search pane's window back to the front: the new icon is listed.
    driver.click(Point{200 + 540, 982 - 150 - 510});
    time.runFor(100ms);
    ASSERT_TRUE(host->isKey());
    EXPECT_EQ(buttonsStarting("Gaugely").size(), 1u);
    EXPECT_EQ(buttonsStarting("Meetvia").size(), 1u);

    // Another window becoming key is not the host's: nothing is gathered for it.
    hub_->settings.modify([](SettingsStore& s) { s.sectionModel.assignments[ItemID::bundle("com.example.gaugely")] = Section::visible; });
    other->makeKey();
    time.runFor(100ms);
    EXPECT_EQ(buttonsStarting("Gaugely").size(), 1u);
    other.reset();
    time.runUntilIdle();
}

} // namespace
} // namespace trelis::test
