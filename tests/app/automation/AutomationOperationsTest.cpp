// The automation back end on the running program: finding icons, the quiet-bar and readiness
// waits, and the layout operations with their refusals.

#include "app/automation/AutomationFixture.h"

#include "platform/RunLoop.h"

#include <gmock/gmock.h>

#include <utility>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Runs the layout operations against the fixture's hub and compares what they return with the
// hub's settings and the log. A test either drives a task to its end on virtual time, or spawns it
// on the main run loop and advances the clock in steps where the state halfway matters. The tests
// share two statics of Automation: appState, which the readiness wait looks at, and
// layoutChangeRunning, the mark that must be down again however a change ends. Expected refusals
// are compared as error values, and some also by their wording.
class AutomationOperationsTest : public AutomationFixture {
protected:
    // Gives nullopt both for success and for a task still unfinished after 5 virtual minutes; the
    // second has by then failed the test through the EXPECT, so callers may read nullopt as
    // success.
    std::optional<AutomationError> errorOf(Task<Automation::Result<void>> task) {
        auto done = time.runTask(std::move(task), 5min);
        EXPECT_TRUE(done.has_value());
        if (!done || done->has_value()) return std::nullopt;
        return done->error();
    }
};

TEST_F(AutomationOperationsTest, FindingAnIconTriesIdThenNameThenPartOfName) {
    struct Case {
        std::string text;
        // A case sets either id or error, and a set id selects the success branch in the loop.
        std::optional<std::string> id;
        std::optional<AutomationError> error;
    };
    // The first four cases go from the exact id over the name, without regard to case or accents,
    // to a part of it. "wi" fits several icons and is refused rather than settled by the first
    // match. Errors carry the text as given, so the blank case keeps its three spaces.
    const Case cases[] = {
        {"bundle:com.example.tunnelo", "bundle:com.example.tunnelo", std::nullopt},
        {"TUNNELO", "bundle:com.example.tunnelo", std::nullopt},
        {"Túnnelo", "bundle:com.example.tunnelo", std::nullopt},
        {"unnel", "bundle:com.example.tunnelo", std::nullopt},
        {"wi", std::nullopt, AutomationError{AutomationError::ambiguous, "wi"}},
        {"   ", std::nullopt, AutomationError{AutomationError::noSuchIcon, "   "}},
        {"Foo", std::nullopt, AutomationError{AutomationError::noSuchIcon, "Foo"}},
    };
    for (const auto& c : cases) {
        auto found = Automation::find(c.text, *hub);
        if (c.id) {
            ASSERT_TRUE(found.has_value()) << c.text << ": " << description(found.error());
            EXPECT_EQ(found->rawValue(), *c.id) << c.text;
        } else {
            ASSERT_FALSE(found.has_value()) << c.text;
            EXPECT_EQ(found.error(), *c.error) << c.text;
        }
    }
    EXPECT_EQ(message(AutomationError{AutomationError::ambiguous, "mail"}),
              "More than one icon is called mail. Use its id from Get Menu Bar Layout.");
    EXPECT_EQ(description(AutomationError{AutomationError::ambiguous, "mail"}), "more than one icon called \"mail\"");
}

TEST_F(AutomationOperationsTest, AMoveIntoItsOwnSectionDoesNothingAndAfterTheLastIconGoesToTheEnd) {
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
    // Success alone would look the same as a move carried out; the missing log lines show that no
    // pass ran.
    EXPECT_EQ(errorOf(Automation::move(tunnelo, Section::visible, std::nullopt, hub)), std::nullopt);
    EXPECT_FALSE(loggedPrefix("automation: move"));
    EXPECT_FALSE(loggedPrefix("apply: starting"));

    const auto visible = hub->editorItems(Section::visible);
    ASSERT_GE(visible.size(), 2u);
    const ItemID last = visible.back().id;
    // If tunnelo comes first and only two icons are visible, visible[1] is the last icon itself;
    // the assertion below stops the test then.
    const ItemID moving = visible.front().id == tunnelo ? visible[1].id : visible.front().id;
    ASSERT_NE(moving, last);
    auto place = AutomationLink::Place{AutomationLink::Place::Kind::after, last.rawValue()};
    auto resolved = Automation::resolvePlace(place, moving, *hub);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->first, Section::visible);
    // No icon follows the last one, so there is none to stand before, and nullopt means the end of
    // the section.
    EXPECT_EQ(resolved->second, std::nullopt);
}

TEST_F(AutomationOperationsTest, PendingEditsRefuseEveryLayoutChangeBeforeAnythingChanges) {
    // A single entry in previousSection is enough to count as waiting edits. It is written
    // straight into the settings, so no pass starts that could use it up.
    hub->settings.modify(
        [](SettingsStore& s) { s.orderEdits.previousSection[ItemID::bundle("com.example.boxwell")] = Section::hidden; });
    const auto before = hub->settings->separators;
    EXPECT_EQ(errorOf(Automation::addSeparator(Section::hidden, std::nullopt, hub)), AutomationError::editsWaiting);
    // The text is the bar's own export, so the waiting edit is the only reason left to refuse it.
    auto restore = time.runTask(Automation::setLayout(*Automation::layoutExport(*hub).jsonText(), hub), 5min);
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->error(), AutomationError::editsWaiting);
    EXPECT_EQ(hub->settings->separators, before);
    EXPECT_FALSE(Automation::layoutChangeRunning);
}

TEST_F(AutomationOperationsTest, ARunningLayoutChangeKeepsTheNextWaitingAndIsClearedOnEveryWayOut) {
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
    // A move holds the bar: a second change waits for it, then runs.
    auto first = spawn(RunLoop::main(), Automation::move(tunnelo, Section::hidden, std::nullopt, hub));
    // Both tasks are spawned because runTask would finish the first before the second could start
    // waiting.
    auto second = spawn(RunLoop::main(), Automation::waitForQuietBar(hub));
    time.runFor(50ms);
    EXPECT_TRUE(Automation::layoutChangeRunning);
    ASSERT_TRUE(time.runUntil([&] { return first.isDone(); }, 5min));
    EXPECT_FALSE(Automation::layoutChangeRunning);
    ASSERT_TRUE(time.runUntil([&] { return second.isDone(); }, 5min));

    // A move torn down in the middle of its wait clears the mark too.
    auto torn = spawn(RunLoop::main(), Automation::move(tunnelo, Section::visible, std::nullopt, hub));
    // The first move left tunnelo in Hidden, so this one has real work; a move into its own
    // section would end at once.
    time.runFor(50ms);
    EXPECT_TRUE(Automation::layoutChangeRunning);
    torn.cancel();
    time.runFor(30s);
    EXPECT_FALSE(Automation::layoutChangeRunning);

    // A failure after the mark clears it.
    EXPECT_EQ(errorOf(Automation::move(tunnelo, Section::alwaysHidden,
                                       AutomationLink::Place{AutomationLink::Place::Kind::before, "Boxwell"}, hub)),
              AutomationError::notInSection);
    // Boxwell is not in Always Hidden, so place and section contradict each other. A mark left up
    // here would keep later changes waiting.
    EXPECT_FALSE(Automation::layoutChangeRunning);
}

// A move the bar refuses (every drag of the icon bounces) is not all moved; what it recorded,
// the icon's new section, is not undone, and the bar is free again.
TEST_F(AutomationOperationsTest, AMoveThePassCannotMakeIsNotAllMovedAndWhatItRecordedStays) {
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
    desktop->setDragOutcome(keys.at("com.example.tunnelo"), {true, 0, 0});
    EXPECT_EQ(errorOf(Automation::move(tunnelo, Section::hidden, std::nullopt, hub)), AutomationError::notAllMoved);
    // The new section stays stored although the icon did not move, which is why the message can
    // offer Apply as the way to try again.
    EXPECT_EQ(sectionOf(tunnelo), Section::hidden);
    EXPECT_FALSE(Automation::layoutChangeRunning);
    EXPECT_EQ(message(AutomationError::notAllMoved),
              "Not every icon could be moved. Press Apply in Settings › Menu Bar to try again.");
}

// Until the hub has read the bar (here: before the program made it) the readiness wait looks ten
// times a second for about ten seconds, then refuses.
TEST_F(AutomationOperationsTest, WithoutAReadBarTheReadinessWaitGivesUpAfterTenSeconds) {
    // Empties the static and keeps its value, which the second half puts back as the arriving hub.
    const auto made = std::exchange(Automation::appState, {});
    const auto start = time.now();
    auto ready = time.runTask(Automation::readyAppState(), 1min);
    ASSERT_TRUE(ready.has_value());
    ASSERT_FALSE(ready->has_value());
    EXPECT_EQ(ready->error(), AutomationError::notReady);
    // A hundred looks 100 ms apart span 99 gaps, or 9.9 s; one more pause after the last look
    // makes 10 s. Both are accepted.
    EXPECT_GE(time.now() - start, 9900ms);
    EXPECT_LE(time.now() - start, 10s);

    // The hub arriving within the wait is taken at the next look.
    auto waiting = spawn(RunLoop::main(), Automation::readyAppState());
    time.runFor(3s);
    EXPECT_FALSE(waiting.isDone());
    Automation::appState = made;
    // One gap between looks, so the next look falls within it wherever the wait stands.
    time.runFor(100ms);
    EXPECT_TRUE(waiting.isDone());
}

TEST_F(AutomationOperationsTest, TheQuietBarWaitAnswersBusyWhileAPassOutlastsIt) {
    // Set by hand with no pass behind it, so nothing clears it and the wait has to end at its own
    // limit.
    hub->applying.set(true);
    const auto start = time.now();
    EXPECT_EQ(errorOf(Automation::waitForQuietBar(hub)), AutomationError::busy);
    EXPECT_GE(time.now() - start, 60s);
    hub->applying.set(false);
    EXPECT_EQ(message(AutomationError::busy), "Ambrel is moving icons. Try again in a moment.");
    EXPECT_EQ(description(AutomationError::busy), "an Apply is running");
}

TEST_F(AutomationOperationsTest, TheLayoutExportListsEverySectionAndRestoresItself) {
    const auto layout = Automation::layoutExport(*hub);
    ASSERT_EQ(layout.sections.size(), 3u);
    EXPECT_EQ(layout.sections[0].section, Section::visible);
    EXPECT_FALSE(layout.sections[0].items.empty());
    auto text = layout.jsonText();
    ASSERT_TRUE(text.has_value());
    auto restored = time.runTask(Automation::setLayout(*text, hub), 5min);
    ASSERT_TRUE(restored.has_value());
    ASSERT_TRUE(restored->has_value()) << description(restored->error());
    // The outer optional tells whether the task finished, the Result whether the layout was taken,
    // and the list inside names the icons not here. The bar has not changed since the export, so
    // that list is empty.
    EXPECT_TRUE((*restored)->empty());
    EXPECT_TRUE(logged("automation: set layout, 0 not here []"));
}

} // namespace
} // namespace trelis::test
