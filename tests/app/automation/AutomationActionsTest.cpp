// The Shortcuts actions performed through the system's actions runtime on the running program,
// with their entity queries and their refusals.

#include "app/automation/AutomationFixture.h"

#include "Trelis/automation/AutomationIntents.h"
#include "core/model/IconMatch.h"
#include "core/model/LayoutExport.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using AppIntents::Values;

class AutomationActionsTest : public AutomationFixture {
protected:
    // A success gives an empty string, so comparing the result with an expected message also fails
    // when an action that should have been refused went through.
    std::string failure(const AppIntents::Outcome& outcome) { return outcome ? std::string() : outcome.error().message; }
};

TEST_F(AutomationActionsTest, TheRuntimeOffersTwelveActionsAndThreeAppShortcuts) {
    auto& runtime = AppIntents::Runtime::shared();
    EXPECT_EQ(runtime.actionIdentifiers().size(), 12u);
    ASSERT_EQ(runtime.shortcuts().size(), 3u);
    // Indexing the third shortcut relies on the size assertion above, which ends the test early
    // when there are fewer.
    EXPECT_EQ(runtime.shortcuts()[2].phrases, (std::vector<std::string>{"Get the Ambrel layout"}));
    // The choices Shortcuts offers for a setting and a section, with the words it shows for them.
    using Cases = std::vector<std::pair<std::string, std::string>>;
    ASSERT_TRUE(runtime.enumeration("AmbrelSettingAppEnum"));
    EXPECT_EQ(runtime.enumeration("AmbrelSettingAppEnum")->cases,
              (Cases{{"revealOnHover", "Reveal on hover"}, {"revealOnClick", "Reveal on click in empty space"}}));
    ASSERT_TRUE(runtime.enumeration("MenuBarSectionAppEnum"));
    EXPECT_EQ(runtime.enumeration("MenuBarSectionAppEnum")->cases,
              (Cases{{"visible", "Visible"}, {"hidden", "Hidden"}, {"alwaysHidden", "Always Hidden"}}));
    // Only the icon is given here, so the summary shows its value and falls back to the
    // parameter's own title, Section, for the one left unset.
    EXPECT_EQ(runtime.summary("MoveMenuBarIconIntent", {{"icon", std::string("Tunnelo")}}), "Move Tunnelo to Section");
    // A required parameter left unset never reaches the action.
    EXPECT_EQ(failure(performAction("MoveMenuBarIconIntent", {{"section", std::string("hidden")}})),
              "Provide a value for Icon.");
    // The absence of a log line is the proof: actions that run write one starting with this
    // prefix, and the refused move wrote none.
    EXPECT_FALSE(loggedPrefix("action: "));
}

TEST_F(AutomationActionsTest, RevealActionsAnswerAndLogAsTheyShould) {
    // With no section given the action asks about the hidden one, as the log line below shows.
    auto shown = performAction("AreIconsShownIntent");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(std::get<bool>(*shown), false);
    EXPECT_TRUE(logged("action: is hidden shown → false"));
    shown = performAction("AreIconsShownIntent", {{"section", std::string("visible")}});
    EXPECT_EQ(std::get<bool>(*shown), true);
    EXPECT_TRUE(logged("action: is visible shown → true"));

    // The alwaysHidden flag opens both concealed sections and logs "show all". The same action
    // without it, at the end of this test, opens the hidden section alone and logs "show".
    ASSERT_TRUE(performAction("ShowHiddenIconsIntent", {{"alwaysHidden", true}}).has_value());
    EXPECT_TRUE(logged("action: show all"));
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden, Section::alwaysHidden}));
    shown = performAction("AreIconsShownIntent", {{"section", std::string("alwaysHidden")}});
    EXPECT_EQ(std::get<bool>(*shown), true);

    ASSERT_TRUE(performAction("HideIconsIntent").has_value());
    // Hiding is checked only after two seconds of simulated time, so the sections have time to
    // close.
    time.runFor(2s);
    EXPECT_TRUE(hub->revealedSections().empty());

    ASSERT_TRUE(performAction("ShowHiddenIconsIntent").has_value());
    EXPECT_TRUE(logged("action: show"));
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden}));
}

TEST_F(AutomationActionsTest, ChangeAmbrelSettingTurnsATriggerOnOrOff) {
    // Leaving out "on" turns the trigger off. The second call has to pass true to turn it on
    // again, so a missing value does not mean toggle or keep.
    ASSERT_TRUE(performAction("ChangeAmbrelSettingIntent", {{"setting", std::string("revealOnHover")}}).has_value());
    EXPECT_TRUE(logged("action: revealOnHover off"));
    EXPECT_FALSE(hub->settings->revealTriggers.hoverEnabled);
    ASSERT_TRUE(
        performAction("ChangeAmbrelSettingIntent", {{"setting", std::string("revealOnHover")}, {"on", true}}).has_value());
    EXPECT_TRUE(logged("action: revealOnHover on"));
    EXPECT_TRUE(hub->settings->revealTriggers.hoverEnabled);
    // A value outside the setting's choices comes back as a refusal that names the parameter by
    // its title.
    EXPECT_EQ(failure(performAction("ChangeAmbrelSettingIntent", {{"setting", std::string("revealOnSneeze")}})),
              "The value for Setting is not one of its choices.");
}

TEST_F(AutomationActionsTest, ASearchWaitsWhileTheShortcutsPromptIsInFrontOrIsDropped) {
    const auto prompt = desktop->launch({0, "com.apple.WorkflowKit.ShortcutsViewService", "Shortcuts",
                                         "/System/Library/ShortcutsViewService.app", "/System/ShortcutsViewService"});
    desktop->activate(prompt);
    // The action reports success while the prompt is still in front. The search itself opens
    // later, so success here means accepted and not yet shown.
    ASSERT_TRUE(performAction("SearchMenuBarIntent", {{"text", std::string(300, 'w')}}).has_value());
    EXPECT_TRUE(logged("action: search"));
    time.runFor(2s);
    EXPECT_FALSE(loggedPrefix("action: waited "));
    // Bringing the user's application forward is what takes the prompt from the front. The
    // prompt's process keeps running, so being in front is what counts and not being alive.
    desktop->activate(userApp);
    // Seen gone at the next look, 0.05 s on, and still gone half a second later.
    time.runFor(2s);
    // The figure adds up from the clock: 2000 ms with the prompt in front, 50 ms until the next
    // look and 500 ms of staying gone make 2550 ms. The two seconds run above leave room for the
    // last 550.
    EXPECT_THAT(linesWith("action: waited "), ElementsAre("action: waited 2550ms for the prompt"));
    // The text was cut to its first 200 characters.
    EXPECT_TRUE(loggedPrefix("search: opened (action)"));
    EXPECT_EQ(searchField(), std::string(200, 'w'));

    // Without this the wait logged by the first search would make the last check of the test fail.
    clearLog();
    desktop->activate(prompt);
    ASSERT_TRUE(performAction("SearchMenuBarIntent").has_value());
    // Here the prompt never leaves the front, and 31 seconds are enough for the search to be given
    // up. It is dropped with its own log line and not opened late.
    time.runFor(31s);
    EXPECT_TRUE(logged("action: the prompt is still in front — dropped"));
    EXPECT_FALSE(loggedPrefix("action: waited "));
}

TEST_F(AutomationActionsTest, LayoutActionsMoveAddRemoveAndRestore) {
    const std::string tunnelo = "bundle:com.example.tunnelo";
    ASSERT_TRUE(performAction("MoveMenuBarIconIntent", {{"icon", tunnelo}, {"section", std::string("hidden")}}).has_value());
    EXPECT_EQ(sectionOf(ItemID(tunnelo)), Section::hidden);

    ASSERT_TRUE(performAction("AddSeparatorIntent", {{"section", std::string("visible")}}).has_value());
    ASSERT_EQ(hub->settings->separators.size(), 1u);

    // The separator shows among separators only, named after a neighbour.
    auto separators = time.runTask(MenuBarSeparatorQuery::suggestedEntities(), 1min);
    ASSERT_TRUE(separators && separators->has_value());
    ASSERT_EQ((*separators)->size(), 1u);
    EXPECT_TRUE((*separators)->front().name.starts_with("Separator before "));
    auto icons = time.runTask(MenuBarIconQuery::suggestedEntities(), 1min);
    ASSERT_TRUE(icons && icons->has_value());
    for (const auto& icon : **icons) {
        EXPECT_FALSE(ItemID(icon.id).isSeparator()) << icon.id;
        EXPECT_FALSE(ItemID(icon.id).isChevron()) << icon.id;
    }

    // Get the layout, then set it back as a file after a change.
    auto layout = performAction("GetMenuBarLayoutIntent");
    ASSERT_TRUE(layout.has_value());
    // Taken while the separator exists and the icon sits in the hidden section, so the layout set
    // back below names both.
    const std::string text = std::get<std::string>(*layout);
    EXPECT_TRUE(logged("action: get layout"));
    // The id comes from the entity the query returned, which checks that what a query offers is
    // accepted as an action's parameter.
    ASSERT_TRUE(performAction("RemoveSeparatorIntent", {{"separator", (*separators)->front().id}}).has_value());
    EXPECT_TRUE(hub->settings->separators.empty());
    clearLog();
    // A layout text of nothing but white space counts as not given, so the file is used. Were it
    // taken as text, it would be refused as no layout.
    auto restored = performAction("SetMenuBarLayoutIntent",
                                  {{"layout", std::string("  \n")}, {"file", AppIntents::File{text, "public.json"}}});
    ASSERT_TRUE(restored.has_value()) << failure(restored);
    EXPECT_TRUE(logged("action: set layout from a file"));
    // The separator named in the layout was removed after the export, so it may be reported as not
    // here. The test accepts either that line or an empty list in the result.
    EXPECT_TRUE(logged("automation: set layout, 1 not here [\"Separator\"]") ||
                std::get<std::vector<std::string>>(*restored).empty());
    EXPECT_EQ(sectionOf(ItemID(tunnelo)), Section::hidden);

    // A text and a file: the text is used, the file not read.
    clearLog();
    // The file's content is no layout, so reading it would turn this call into a refusal.
    auto fromText = performAction("SetMenuBarLayoutIntent",
                                  {{"layout", text}, {"file", AppIntents::File{"not a layout", "public.plain-text"}}});
    ASSERT_TRUE(fromText.has_value()) << failure(fromText);
    // Matching the whole list of action lines, and not just one of them, also rules out the "from
    // a file" line.
    EXPECT_THAT(linesWith("action: "), ElementsAre("action: set layout"));
}

// Separators are named after their nearest icon: the one left of them, else the one right of
// them past any other separators.
TEST_F(AutomationActionsTest, SeparatorEntitiesAreNamedAfterTheirNearestIcon) {
    // Read before separators are added, while the first entry of the section is still an icon.
    // Both separators end up left of it with no icon before them, so both take its name.
    const auto first = hub->editorItems(Section::visible).front();
    const std::string firstName = Automation::name(*hub, first);
    for (int added = 1; added <= 2; ++added) {
        ASSERT_TRUE(performAction("AddSeparatorIntent", {{"section", std::string("visible")}}).has_value()) << added;
        ASSERT_EQ(hub->settings->separators.size(), std::size_t(added));
    }
    auto separators = time.runTask(MenuBarSeparatorQuery::suggestedEntities(), 1min);
    ASSERT_TRUE(separators && separators->has_value());
    ASSERT_EQ((*separators)->size(), 2u);
    for (const auto& separator : **separators) {
        EXPECT_EQ(separator.name, "Separator before " + firstName) << separator.id;
        EXPECT_EQ(separator.displayRepresentation().subtitle, std::nullopt);
    }
    // An icon moved in between names the right-hand one after itself.
    const auto visible = hub->editorItems(Section::visible);
    // Two separators and at least two icons are needed for the steps below.
    ASSERT_GE(visible.size(), 4u);
    // The key is kept before the move because the positions shift: separator, separator, icon
    // becomes separator, Tunnelo, separator, icon, and index 1 then holds the moved icon.
    const std::string right = visible[1].id.rosterKey().rawValue();
    const std::string icon = "bundle:com.example.tunnelo";
    ASSERT_TRUE(performAction("MoveMenuBarIconIntent", {{"icon", icon}, {"section", std::string("visible")},
                                                        {"after", visible[0].id.rosterKey().rawValue()}})
                    .has_value());
    auto after = time.runTask(MenuBarSeparatorQuery::entities(std::vector<std::string>{right}), 1min);
    ASSERT_TRUE(after && after->has_value());
    ASSERT_EQ((*after)->size(), 1u);
    // The section is read anew, since the list taken before the move still has a separator at
    // index 1.
    EXPECT_EQ((*after)->front().name, "Separator after " + Automation::name(*hub, hub->editorItems(Section::visible)[1]));
}

// The icon actions take an entity's id and reach the icon on the bar.
TEST_F(AutomationActionsTest, OpenAndShowAnIconByItsId) {
    const std::string tunnelo = "bundle:com.example.tunnelo";
    ASSERT_TRUE(performAction("OpenMenuBarIconIntent", {{"icon", tunnelo}}).has_value());
    // The press is looked for only after the simulated clock has run, because the action may
    // answer before the icon has been pressed.
    time.runFor(2s);
    EXPECT_TRUE(logged("action: open icon"));
    EXPECT_THAT(desktop->pressedItems(), ::testing::Contains(keys.at("com.example.tunnelo")));

    ASSERT_TRUE(performAction("ShowMenuBarIconIntent", {{"icon", tunnelo}}).has_value());
    EXPECT_TRUE(logged("action: show icon"));
    // Tunnelo starts out in the visible section, so showing it needs no move and the log says so.
    EXPECT_TRUE(logged("press: show " + tunnelo + " — already in the visible section"));
}

TEST_F(AutomationActionsTest, RefusalsCarryTheirMessages) {
    struct Case {
        const char* action;
        Values values;
        std::string message;
    };
    // The rows show the order of the checks from outside: an unknown icon is echoed as the caller
    // wrote it, and a name such as Tunnelo is not taken for an id. Having no layout at all gives
    // the same message as bytes that are not valid UTF-8, while a format number that is too high
    // gets a message of its own.
    const Case cases[] = {
        {"OpenMenuBarIconIntent", {{"icon", std::string("bundle:com.example.gone")}},
         "There's no icon called bundle:com.example.gone in the menu bar."},
        {"ShowMenuBarIconIntent", {{"icon", std::string("Tunnelo")}}, "There's no icon called Tunnelo in the menu bar."},
        {"SetMenuBarLayoutIntent", {}, "That isn't a menu bar layout. Use what Get Menu Bar Layout gives back, as text or a file."},
        {"SetMenuBarLayoutIntent", {{"layout", std::string(R"({"format": 7, "sections": []})")}},
         "That layout is from a newer Ambrel. Update Ambrel to use it."},
        {"SetMenuBarLayoutIntent", {{"file", AppIntents::File{"\xff\xfe", "public.plain-text"}}},
         "That isn't a menu bar layout. Use what Get Menu Bar Layout gives back, as text or a file."},
        {"MoveMenuBarIconIntent",
         {{"icon", std::string("bundle:com.example.tunnelo")}, {"section", std::string("hidden")},
          {"after", std::string("bundle:com.example.tunnelo")}},
         "An icon can't go next to itself."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(performAction(c.action, c.values)), c.message) << c.action;
    // Several rows above are refused layout changes. The flag must be down after them, or a
    // refusal would leave a change marked as running.
    EXPECT_FALSE(Automation::layoutChangeRunning);

    // Takes back the onboarding that the fixture marked complete in its set-up. It comes last so
    // that the rows above are refused for their own reasons.
    hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = false; });
    EXPECT_EQ(failure(performAction("HideIconsIntent")), "Ambrel can't read the menu bar yet.");
}

TEST_F(AutomationActionsTest, IconQueriesMatchByTierAndKeepTheCallersOrder) {
    // A single string is a search, while the list of strings further down is a lookup by id. A
    // full id finds its one icon even though other ids share its beginning.
    auto exact = time.runTask(MenuBarIconQuery::entities(std::string("bundle:com.example.tunnelo")), 1min);
    ASSERT_TRUE(exact && exact->has_value());
    ASSERT_EQ((*exact)->size(), 1u);
    EXPECT_EQ((*exact)->front().id, "bundle:com.example.tunnelo");

    auto several = time.runTask(MenuBarIconQuery::entities(std::string("l")), 1min);
    ASSERT_TRUE(several && several->has_value());
    EXPECT_GT((*several)->size(), 1u);
    // A search of spaces finds nothing and is still a success, so it neither fails nor lists every
    // icon.
    auto none = time.runTask(MenuBarIconQuery::entities(std::string("  ")), 1min);
    ASSERT_TRUE(none && none->has_value());
    EXPECT_TRUE((*none)->empty());

    // Three ids are asked for and two come back: the unknown one is left out without failing the
    // others, and the rest stay in the order asked.
    auto ordered = time.runTask(MenuBarIconQuery::entities(std::vector<std::string>{
                                    "bundle:com.example.tunnelo", "bundle:com.example.gone", "bundle:com.example.boxwell"}),
                                1min);
    ASSERT_TRUE(ordered && ordered->has_value());
    ASSERT_EQ((*ordered)->size(), 2u);
    EXPECT_EQ((*ordered)->at(0).id, "bundle:com.example.tunnelo");
    EXPECT_EQ((*ordered)->at(1).id, "bundle:com.example.boxwell");
    EXPECT_EQ((*ordered)->at(1).displayRepresentation().subtitle, "Visible");
}

// Searching keeps the entities whose id is among the icon matcher's choice over every entity's
// name and id, in board order, whichever test of the matcher decides and however many it keeps.
TEST_F(AutomationActionsTest, IconSearchesAnswerAsTheMatcherOverAllIcons) {
    auto listed = time.runTask(MenuBarIconQuery::suggestedEntities(), 1min);
    ASSERT_TRUE(listed && listed->has_value());
    const auto& all = **listed;
    // The queries below take entries 1 and 2 of the list, so it must be long enough.
    ASSERT_GT(all.size(), 3u);
    std::vector<IconMatch::Candidate> candidates;
    for (const auto& entity : all) candidates.push_back({entity.name, entity.id});
    const std::vector<std::string> queries{all[1].id,      all[2].name, "  " + all.back().name + "\n", "e",
                                           "BUNDLE:COM.",  "\u212A",    "zzz not here",                  "\u00e9",
                                           "\t",          "com.example"};
    for (const auto& query : queries) {
        std::vector<std::string> expected;
        // The expected answer comes from the matcher itself, so this test holds the query to the
        // matcher and does not fix which icons a text should find.
        const auto matched = IconMatch::candidates(query, candidates);
        // Walking all entities, and not the matches, gives the expected ids in board order
        // whatever order the matcher returns.
        for (const auto& entity : all)
            if (std::ranges::any_of(matched, [&](const auto& match) { return match.id == entity.id; }))
                expected.push_back(entity.id);
        auto found = time.runTask(MenuBarIconQuery::entities(query), 1min);
        ASSERT_TRUE(found && found->has_value()) << query;
        std::vector<std::string> ids;
        for (const auto& entity : **found) ids.push_back(entity.id);
        EXPECT_EQ(ids, expected) << query;
    }
}

} // namespace
} // namespace trelis::test
