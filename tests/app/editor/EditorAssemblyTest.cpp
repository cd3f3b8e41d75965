// The editor's lists on the program's own assembly of the hub: the whole board, which the hub
// keeps between asks while nothing it is built from changes, against each section's list built
// afresh, after every kind of change of what the board is built from.

#include "app/layout/RestingBarFixture.h"

#include "Trelis/editor/EditorBoard.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class EditorAssemblyTest : public RestingBarFixture {
protected:
    // The board asked twice (the second ask may be answered by the kept board) against each
    // section's list, which is always built afresh.
    void expectFresh(const std::string& step) {
        SCOPED_TRACE(step);
        hub->editorBoard();
        const EditorBoard board = hub->editorBoard();
        for (const Section section : allSections) EXPECT_EQ(board.of(section), hub->editorItems(section)) << toRaw(section);
    }
    bool listed(const ItemID& id) {
        const EditorBoard board = hub->editorBoard();
        return std::ranges::any_of(allSections, [&](Section section) {
            return std::ranges::any_of(board.of(section), [&](const ObservedItem& item) { return item.id == id; });
        });
    }
    static SimProcess process(const std::string& bundle, const std::string& name) {
        SimProcess process;
        process.bundleIdentifier = bundle;
        process.localizedName = name;
        return process;
    }
    std::int32_t pidOf(const std::string& bundle) {
        for (const auto& app : desktop->runningApplications())
            if (app.bundleIdentifier == bundle) return app.processIdentifier;
        return 0;
    }
};

TEST_F(EditorAssemblyTest, TheBoardAskedAgainIsTheBoardBuiltAfreshAfterEveryChangeOfWhatItIsBuiltFrom) {
    // An application of the bar, and one that runs with no icon there.
    std::string barApp;
    for (const auto& [bundle, key] : keys)
        if (pidOf(bundle) != 0) barApp = bundle;
    ASSERT_FALSE(barApp.empty());
    const std::int32_t quiet = desktop->launch(process("com.example.Quietbox", "Quietbox"));
    expectFresh("at rest");

    // A status item its application destroyed while it runs is listed: a store of an observed value.
    const ItemID gone = status("com.example.Quietbox", "Gone");
    hub->destroyedKeys.set({gone});
    expectFresh("an item destroyed");
    EXPECT_TRUE(listed(gone));

    // The application quits, and nothing observed is stored before the board is asked again.
    desktop->quit(quiet);
    expectFresh("its application quit");
    EXPECT_FALSE(listed(gone));

    // An application of the bar filed in Hidden: the settings.
    hub->settings.modify([&](SettingsStore& s) { s.sectionModel.place(ItemID::bundle(barApp), Section::hidden); });
    expectFresh("an application filed in Hidden");

    // An application's items become a system host's: what the hub learned, stored nowhere observed.
    const std::size_t before = hub->editorItems(Section::hidden).size();
    hub->learnedSystemHosts.insert(barApp);
    expectFresh("a host learned");
    EXPECT_LT(hub->editorItems(Section::hidden).size(), before);
    hub->learnedSystemHosts.erase(barApp);
    expectFresh("the host forgotten");


    // An icon seen on the bar a moment ago stays listed while its application runs, for 15 s.
    desktop->launch(process("com.example.Glimmer", "Glimmer"));
    const ItemID seen = ItemID::bundle("com.example.Glimmer");
    hub->settings.modify([&](SettingsStore& s) { s.sectionModel.place(seen, Section::hidden); });
    hub->lastSeenAt.modify([&](auto& at) { at[seen] = WallClock::now(); });
    expectFresh("an icon seen a moment ago");
    EXPECT_TRUE(listed(seen));
    time.runFor(16s);
    expectFresh("16 s later");
    EXPECT_FALSE(listed(seen));
}

} // namespace
} // namespace trelis::test
