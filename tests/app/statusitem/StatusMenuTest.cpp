/*
 * Builds the status menu from a hub on a simulated bar and checks its rows, its check marks and
 * what its actions change. Most tests compare the titles or items that buildStatusMenu() returns
 * for one state of the settings, the grant or the rehide machine. The menu reflects the hub at the
 * moment it is built, so a test changes the state first and then builds again. Tests that need the
 * running program start the hub themselves and let simulated time pass before they look.
 */
#include "app/support/AppFixture.h"

#include "Trelis/statusitem/StatusMenu.h"
#include "core/model/ChevronMenu.h"
#include "platform/RunLoop.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class StatusMenuTest : public AppFixture {
protected:
    // The hub is made but not started, so a test can set its state by hand before building a menu.
    void SetUp() override {
        buildRealisticBar();
        makeHub();
    }
};

// What titles() gives for a separator row.
const std::string sep = "—";

TEST_F(StatusMenuTest, TheBuiltInMenu) {
    auto menu = buildStatusMenu(*hub);
    EXPECT_EQ(menu.titles(), (std::vector<std::string>{"Search…", "Ambrel Settings…", sep, "Show Hidden Items",
                                                       "Show Always Hidden Too", sep, "Animation",
                                                       "Show hidden icons in", sep, "Quit Ambrel"}));
    const auto* quit = menu.find("Quit Ambrel");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->keyEquivalent, "q");
    EXPECT_EQ(menu.find("Ambrel Settings…")->preferredImageVisibility, 2);
}

TEST_F(StatusMenuTest, AMissingGrantPutsItsRowOnTop) {
    // The missing grant adds two rows, the warning and a separator, and the usual menu follows
    // from index 2.
    hub->accessibilityGranted.set(false);
    auto menu = buildStatusMenu(*hub);
    auto titles = menu.titles();
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[0], "Accessibility access is off. Turn it on…");
    EXPECT_EQ(titles[1], sep);
    EXPECT_EQ(titles[2], "Search…");
    EXPECT_EQ(menu.items[0].symbolName, "exclamationmark.triangle.fill");
    EXPECT_EQ(menu.items[0].symbolTint, "systemOrange");
}

TEST_F(StatusMenuTest, SettingsAndQuitCannotBeHidden) {
    hub->settings.modify([](SettingsStore& s) {
        // Every entry that can be hidden is put in the hidden set while the order stays. Of the
        // three separators in the built-in menu one remains, so emptied groups leave no doubled or
        // leading line.
        std::set<ChevronMenuEntry> all(allChevronMenuEntries.begin(), allChevronMenuEntries.end());
        s.chevronMenu = ChevronMenu(s.chevronMenu.order, all);
    });
    EXPECT_EQ(buildStatusMenu(*hub).titles(), (std::vector<std::string>{"Ambrel Settings…", sep, "Quit Ambrel"}));
}

TEST_F(StatusMenuTest, TheToggleTitleFollowsASettledReveal) {
    using State = RehideStateMachine::State;
    hub->rehide.modify([](RehideStateMachine& m) {
        // A reveal still under way keeps the "Show" title; it turns to "Hide Items" only once the
        // state is revealed.
        m.state = State::transitioning(State::Target::reveal({Section::hidden}, RevealReason::click));
    });
    EXPECT_NE(buildStatusMenu(*hub).find("Show Hidden Items"), nullptr);
    hub->rehide.modify([](RehideStateMachine& m) { m.state = State::revealed({Section::hidden}, RevealReason::click); });
    EXPECT_NE(buildStatusMenu(*hub).find("Hide Items"), nullptr);
}

// One hotkey and the key and modifiers the menu item should end up with. An empty key means that
// the hotkey cannot be shown as a menu key. The name becomes part of the test's name, so it must
// be unique and made of letters, digits or underscores.
struct KeyCase {
    const char* name;
    std::optional<HotkeySpec> hotkey;
    std::string key;
    std::uint32_t modifiers;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyEquivalentTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEquivalentTest, OneCharacterKeysOnly) {
    MenuItem item;
    // Starting from 0 gives the cases without a menu key a known value to compare with.
    item.keyEquivalentModifiers = 0;
    applyHotkeyKeyEquivalent(GetParam().hotkey, item);
    EXPECT_EQ(item.keyEquivalent, GetParam().key);
    EXPECT_EQ(item.keyEquivalentModifiers, GetParam().modifiers);
}

// The letter arrives in lower case: the label "⌃⌥H" with 0x1000 | 0x800 becomes "h" with control
// and option. "⌘Space" and "F1" have names longer than one character, so the key stays empty, and
// for Space the command modifier is not carried over either.
INSTANTIATE_TEST_SUITE_P(
    Hotkeys, KeyEquivalentTest,
    ::testing::Values(KeyCase{"none", std::nullopt, "", 0},
                      KeyCase{"controlOptionH", HotkeySpec{4, 0x1000 | 0x800, "⌃⌥H"}, "h",
                              KeyModifier::control | KeyModifier::option},
                      KeyCase{"commandShiftComma", HotkeySpec{43, 0x100 | 0x200, "⇧⌘,"}, ",",
                              KeyModifier::command | KeyModifier::shift},
                      KeyCase{"namedKey", HotkeySpec{49, 0x100, "⌘Space"}, "", 0},
                      KeyCase{"functionKey", HotkeySpec{122, 0, "F1"}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenuTest, ChoosingAnAnimationChangesTheSettingOnce) {
    hub->start();
    time.runFor(1s);
    auto menu = buildStatusMenu(*hub);
    const auto* animation = menu.find("Animation");
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(animation->submenu);
    // Counted over the whole submenu, because finding "Smooth" checked would not show that a
    // second choice is checked too.
    int marked = 0;
    for (const auto& choice : animation->submenu->items) marked += choice.checked ? 1 : 0;
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(animation->submenu->find("Smooth")->checked);

    // Taken before the choice, so the later check proves that one choice announces the settings
    // exactly once.
    auto saved = hub->settings.announcements();
    // popUpMenu() is awaited in a task of its own so that the test can go on and choose while the
    // menu is open; the task first runs when time advances.
    spawnDetached(RunLoop::main(), [this, menu]() -> Task<void> { co_await application->popUpMenu(menu, {}); });
    time.runFor(10ms);
    ASSERT_NE(application->openMenu(), nullptr);
    EXPECT_TRUE(application->choose({"Animation", "Fade"}));
    time.runFor(10ms);
    EXPECT_EQ(hub->settings->revealAnimation, RevealAnimation::fade);
    EXPECT_EQ(hub->settings.announcements(), saved + 1);
    EXPECT_EQ(application->openMenu(), nullptr);
}

TEST_F(StatusMenuTest, ToggleAndShowAllReachTheStateMachine) {
    hub->start();
    time.runFor(3s);
    // The target is one shared object, so it is pointed at this test's hub before its actions are
    // called.
    AppMenuTarget::shared().appState = hub;
    AppMenuTarget::shared().toggle();
    // Gives the reveal time to finish before the sections are read; showAll() then adds the always
    // hidden section to the one already shown.
    time.runFor(2s);
    EXPECT_EQ(hub->revealedSections(), std::set<Section>{Section::hidden});
    AppMenuTarget::shared().showAll();
    time.runFor(2s);
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden, Section::alwaysHidden}));
}

TEST_F(StatusMenuTest, ARevealTargetWithoutADisplayIdentityChangesTheGlobalChoice) {
    // With no identity for the display, the choice lands in the global hiddenIconsIn setting.
    desktop->setDisplayUUID(1, std::nullopt);
    auto menu = buildStatusMenu(*hub);
    const auto* target = menu.find("Show hidden icons in");
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->submenu->find("Menu bar")->checked);
    // The action receives the item itself and takes the choice from it, which is why the altered
    // copy below can test an unknown value.
    target->submenu->find("Panel")->perform(*target->submenu->find("Panel"));
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::panel);
    MenuItem bogus = *target->submenu->find("Row");
    // "sideways" names no target, so the setting must stay at panel and not change to the row this
    // item was copied from.
    bogus.representedObject = "sideways";
    bogus.perform(bogus);
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::panel);
}

TEST_F(StatusMenuTest, ActionsDoNothingOnceTheHubIsGone) {
    buildStatusMenu(*hub);
    auto weak = std::weak_ptr<AppState>(hub);
    // Only the target's link to the hub is cleared. The fixture still holds the hub, so the checks
    // below can show that neither action reached it: still concealed, still on the general tab.
    AppMenuTarget::shared().appState.reset();
    AppMenuTarget::shared().toggle();
    AppMenuTarget::shared().openSettings();
    EXPECT_TRUE(hub->rehide->state.isConcealed());
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::general);
    EXPECT_FALSE(application->isActive());
}

} // namespace
} // namespace trelis::test
