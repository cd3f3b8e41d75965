// Links of the "ambrel" scheme handed to the running program, as a desktop's link handler does:
// each is logged before any work, carried out, and the keyboard focus goes back to the
// application the user was in.

#include "app/automation/AutomationFixture.h"

#include "app/support/StandInHelpers.h"
#include "core/model/TrelisBundle.h"
#include "sim/SimStatusBar.h"
#include "platform/UserDefaults.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class AutomationLinksTest : public AutomationFixture {};

TEST_F(AutomationLinksTest, AnUnparseableLinkIsLoggedCutAndSafeAndGivesNoFocusBack) {
    struct Case {
        std::string link;
        std::string line;
    };
    const Case cases[] = {
        {"ambrel://unknown", "link: ignored ambrel:unknown"},
        {"no scheme here", "link: ignored ?:no scheme here"},
        {"averyveryverylongschemename://" + std::string(50, 'h') + "/path",
         "link: ignored averyveryverylongsch:" + std::string(40, 'h')},
        {"ambrel:/" + std::string(45, 'p'), "link: ignored ambrel:/" + std::string(39, 'p')},
        {"ambrel://show\n2026 forged line", "link: ignored ambrel:show?2026 forged line"},
    };
    for (const auto& c : cases) {
        clearLog();
        openLink(c.link);
        time.runFor(1s);
        EXPECT_THAT(linesWith("link: "), ElementsAre(c.line)) << c.link;
    }
    EXPECT_EQ(desktop->frontmostApplication()->processIdentifier, userApp);
}

TEST_F(AutomationLinksTest, RevealLinksRevealTheirSectionsAndGiveTheFocusBackTwice) {
    openLink("ambrel://show");
    time.runFor(100ms);
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden}));
    time.runFor(1s);
    EXPECT_THAT(linesWith("link: "), ElementsAre("link: show, Ambrel brought forward",
                                                 "link: focus back to com.example.quillpad",
                                                 "link: focus back to com.example.quillpad",
                                                 "link: focus back to com.example.quillpad"));

    openLink("ambrel://hide");
    time.runFor(2s);
    EXPECT_TRUE(hub->revealedSections().empty());

    openLink("ambrel://show-all");
    time.runFor(2s);
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden, Section::alwaysHidden}));
}

TEST_F(AutomationLinksTest, ALinkWhileAnotherApplicationIsActiveGivesNoFocusBack) {
    openLink("ambrel://toggle", false);
    time.runFor(1s);
    EXPECT_THAT(linesWith("link: "), ElementsAre("link: toggle"));
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden}));
}

TEST_F(AutomationLinksTest, ASearchSettlesTheFocusWithoutTheDelayedGiveBack) {
    openLink("ambrel://search?q=wifi");
    time.runFor(3s);
    // Once from the handler, once when the link runs, twice while the focus settles.
    EXPECT_EQ(linesWith("link: focus back to ").size(), 4u);
    EXPECT_FALSE(loggedPrefix("link: not done"));
    EXPECT_TRUE(loggedPrefix("search: opened (link)"));
    EXPECT_EQ(searchField(), "wifi");
}

TEST_F(AutomationLinksTest, LayoutLinksMoveIconsAndAddAndRemoveSeparators) {
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
    openLink("ambrel://move?icon=Tunnelo&to=hidden");
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("apply: done") || loggedPrefix("link: not done"); }, 2min));
    time.runFor(5s);
    EXPECT_FALSE(loggedPrefix("link: not done"));
    EXPECT_EQ(sectionOf(tunnelo), Section::hidden);
    EXPECT_TRUE(logged("automation: move bundle:com.example.tunnelo → hidden"));

    clearLog();
    openLink("ambrel://add-separator?to=visible&before=Boxwell");
    time.runFor(1min);
    EXPECT_FALSE(loggedPrefix("link: not done"));
    ASSERT_EQ(hub->settings->separators.size(), 1u);
    EXPECT_TRUE(loggedPrefix("automation: separator "));

    clearLog();
    const std::string separator = ItemID::status(TrelisBundle::ownID(), hub->settings->separators.front().autosaveName()).rawValue();
    openLink("ambrel://remove-separator?id=" + separator);
    time.runFor(30s);
    EXPECT_FALSE(loggedPrefix("link: not done"));
    EXPECT_TRUE(hub->settings->separators.empty());
    EXPECT_EQ(linesWith("automation: separator ").size(), 1u);
}

TEST_F(AutomationLinksTest, AFailingLinkLogsItsVerbFirstAndThenWhyItWasNotDone) {
    struct Case {
        std::string link;
        std::string verb;
        std::string notDone;
    };
    const Case cases[] = {
        {"ambrel://move?icon=Foo&to=hidden", "link: move, Ambrel brought forward", "link: not done, no icon called \"Foo\""},
        {"ambrel://move?icon=Tunnelo&before=Tunnelo", "link: move, Ambrel brought forward", "link: not done, next to itself"},
        {"ambrel://remove-separator?before=Boxwell", "link: remove-separator, Ambrel brought forward",
         "link: not done, no separator there"},
        {"ambrel://move?icon=Clock&to=hidden", "link: move, Ambrel brought forward", "link: not done, macOS doesn't let it move"},
    };
    for (const auto& c : cases) {
        clearLog();
        openLink(c.link);
        time.runFor(5s);
        const auto said = linesWith("link: ");
        ASSERT_FALSE(said.empty()) << c.link;
        EXPECT_EQ(said.front(), c.verb) << c.link;
        EXPECT_THAT(linesWith("link: not done"), ElementsAre(c.notDone)) << c.link;
    }
    EXPECT_FALSE(Automation::layoutChangeRunning);
}

// The program ends (killed, or quit) while a layout link's apply pass moves icons. Its edits are
// the link's, not the user's: the next run drops them, so a later layout link is taken instead of
// being refused for edits waiting in the editor.
TEST_F(AutomationLinksTest, ALayoutLinkTakesItsTurnAfterTheLastRunEndedDuringAnotherLinksPass) {
    openLink("ambrel://move?icon=Tunnelo&to=hidden");
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("apply: starting"); }, 1min));
    time.runFor(50ms);
    ASSERT_TRUE(hub->applying.get());
    // A kill now leaves the settings document as it stands while the pass runs; this run goes on
    // to its end only so that it can be taken down, and its later writes are undone.
    const auto stored = UserDefaults::standard()->object(SettingsStore::defaultsKey);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("apply: done"); }, 2min));
    time.runFor(5s);
    dropHub();
    time.runFor(1s);
    ASSERT_TRUE(UserDefaults::standard()->set(SettingsStore::defaultsKey, *stored));

    clearLog();
    startHub();
    application->setDelegate(programDelegate.get());
    desktop->activate(userApp);
    time.runFor(2s);
    EXPECT_TRUE(logged("apply: pending edits of a layout link whose pass never ended dropped"));
    EXPECT_TRUE(hub->settings->orderEdits.isEmpty());
    openLink("ambrel://move?icon=Boxwell&to=hidden");
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("apply: done") || loggedPrefix("link: not done"); }, 2min));
    time.runFor(5s);
    EXPECT_THAT(linesWith("link: not done"), ElementsAre()) << "the link was taken";
    EXPECT_EQ(sectionOf(ItemID::bundle("com.example.boxwell")), Section::hidden);
    EXPECT_FALSE(hub->settings->orderEdits.byLink) << "the pass that ended let its mark go";
}

// The user's own pending edit, left in the editor when the last run ended, is still there in the
// next run: a layout link still waits for it.
TEST_F(AutomationLinksTest, TheUsersOwnPendingEditOutlivesTheRun) {
    hub->editorDrop(ItemID::bundle("com.example.tunnelo"), Section::hidden, std::nullopt, true);
    const OrderEdits pending = hub->settings->orderEdits;
    ASSERT_FALSE(pending.isEmpty());
    ASSERT_FALSE(pending.byLink);
    dropHub();
    time.runFor(1s);

    clearLog();
    startHub();
    application->setDelegate(programDelegate.get());
    desktop->activate(userApp);
    time.runFor(2s);
    EXPECT_FALSE(loggedPrefix("apply: pending edits of a layout link")) << "nothing dropped";
    EXPECT_EQ(hub->settings->orderEdits.previousSection, pending.previousSection);
    openLink("ambrel://add-separator?to=hidden");
    time.runFor(1min);
    EXPECT_THAT(linesWith("link: not done"), ElementsAre("link: not done, the editor has edits waiting"));
}

// The separators of the Hidden and Always Hidden sections are the helper programs' items; here
// the helpers take 8 s to come up, as on a busy machine.
class AutomationLinksWithHelpersTest : public AutomationFixture {
protected:
    void SetUp() override {
        helpers = standInHelpers(*desktop, [this] { return hub ? hub->helperHosts.get() : nullptr; }, 8s,
                                 [log = environment().log](const std::string& line) { log(line); });
        AutomationFixture::SetUp();
    }

    // Whether an item of that title stands on the bar (concealed or not), by whichever process.
    bool onTheBar(const std::string& title) const {
        return std::ranges::any_of(desktop->order(), [&](SimItemKey key) {
            auto spec = desktop->item(key);
            return spec && spec->title == title;
        });
    }
};

// The new separator's helper was not running: the link waits until the helper hosts it, and the
// pass that places it is the one whose answer the link gives.
TEST_F(AutomationLinksWithHelpersTest, ASeparatorAddedToAHiddenSectionWaitsForItsHelperAndIsDone) {
    for (const std::string section : {"hidden", "alwaysHidden"}) {
        clearLog();
        const std::size_t before = hub->settings->separators.size();
        openLink("ambrel://add-separator?to=" + section);
        time.runFor(1min);
        ASSERT_EQ(hub->settings->separators.size(), before + 1) << section;
        const std::string title = hub->settings->separators.back().autosaveName();
        EXPECT_TRUE(onTheBar(title)) << section;
        EXPECT_THAT(linesWith("link: not done"), ElementsAre()) << section;
        EXPECT_FALSE(loggedPrefix("automation: the pass left ")) << "its first pass placed it: " << section;
        EXPECT_EQ(sectionOf(ItemID::status(TrelisBundle::ownID(), title)), *fromRaw<Section>(section)) << section;
    }
}

TEST_F(AutomationLinksTest, LinksAreRefusedUntilOnboardingIsCompleted) {
    hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = false; });
    openLink("ambrel://show");
    time.runFor(1s);
    EXPECT_TRUE(logged("link: not done, the bar isn't read yet"));
    EXPECT_TRUE(hub->revealedSections().empty());
}

} // namespace
} // namespace trelis::test
