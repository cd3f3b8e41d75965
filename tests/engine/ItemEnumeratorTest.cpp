#include "TrelisEngine/ItemEnumerator.h"
#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"
#include "sim/SimAccessibility.h"
#include "sim/SimPreferences.h"
#include "engine/support/DesktopFixture.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Naming = ItemEnumerator::StandInNaming;

class ItemEnumeratorTest : public DesktopFixture {
protected:
    ItemEnumeratorTest()
        : enumerator(desktop->services(), [this](std::string_view line) {
              std::lock_guard guard(mutex);
              walkLines.emplace_back(line);
          }) {}

    std::vector<RawItem> walk() { return *run(enumerator.snapshotItems()); }
    std::vector<std::string> ids(const std::vector<RawItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.id.rawValue());
        return result;
    }
    // Compares whole lines, so a changed number or process name in the text gives a count of zero.
    int count(const std::string& line) {
        std::lock_guard guard(mutex);
        return static_cast<int>(std::count(walkLines.begin(), walkLines.end(), line));
    }
    // Passes pid 0 and keeps the one the desktop returns, so that later lines can refer to the app
    // by its bundle.
    std::int32_t launchApp(const std::string& bundle, const std::string& name) {
        return pids[bundle] = desktop->launch({0, bundle, name, std::nullopt, std::nullopt, true});
    }
    SimItemKey standIn(std::int32_t pid, double width = 22, std::optional<std::string> extrasTitle = std::nullopt) {
        SimItemSpec spec;
        spec.pid = pid;
        spec.shape = SimItemSpec::Shape::standIn;
        spec.width = width;
        spec.extrasTitle = std::move(extrasTitle);
        return desktop->addItem(spec);
    }

    std::mutex mutex;
    std::vector<std::string> walkLines;
    // Declared after the mutex and the lines, so both exist before the log callback can use them
    // and outlive the enumerator.
    ItemEnumerator enumerator;
};

TEST_F(ItemEnumeratorTest, NoAgentGivesAnEmptyWalkLoggedOncePerReason) {
    desktop->quit(desktop->agentPID());
    EXPECT_TRUE(walk().empty());
    // The second walk fails for the same reason, which must not be logged again.
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(count("enumerate: empty — MenuBarAgent not running"), 1);
}

TEST_F(ItemEnumeratorTest, UnreadableTreeThenItemsAgain) {
    addApp("com.example.meetvia", "Meetvia", "MeetviaItem");
    EXPECT_EQ(walk().size(), 1u);
    EXPECT_EQ(count("enumerate: agent tree reads again"), 0) << "a first successful walk writes nothing";
    desktop->failAgentTree(AXErrorCode::cannotComplete);
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(count("enumerate: empty — agent tree unreadable (AXError -25204)"), 1);
    desktop->failAgentTree(std::nullopt);
    EXPECT_EQ(walk().size(), 1u);
    EXPECT_EQ(count("enumerate: agent tree reads again"), 1);
}

TEST_F(ItemEnumeratorTest, RestartedAgentIsFoundAgain) {
    addSystemItem("com.apple.menuextra.clock", 2);
    // A system item belongs to the agent itself, so its pid shows which agent process the walk has
    // read.
    EXPECT_EQ(walk().front().pid, desktop->agentPID());
    auto fresh = desktop->restartAgent();
    // The enumerator has already used the old process; it has to look the agent up again rather
    // than keep the first pid.
    auto items = walk();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().pid, fresh);
}

TEST_F(ItemEnumeratorTest, ButtonTitlesFallBackToIdentifierAndDescription) {
    auto pid = launchApp("com.example.a", "A");
    SimItemSpec spec;
    spec.pid = pid;
    spec.identifier = "ident";
    desktop->addItem(spec);
    spec.identifier.reset();
    // An empty title counts as no title, so the description is used here, just as the identifier
    // is for the button above.
    spec.title = "";
    spec.description = "desc";
    desktop->addItem(spec);
    // The button added later comes first, because new items are placed to the left of the older
    // ones.
    EXPECT_THAT(ids(walk()), ElementsAre("status:com.example.a::desc", "status:com.example.a::ident"));
}

TEST_F(ItemEnumeratorTest, UntitledButtonsOfOneProcessAreNamedByPlace) {
    auto pid = launchApp("com.example.a", "A");
    auto other = launchApp("com.example.b", "B");
    SimItemSpec spec;
    spec.pid = pid;
    auto a0 = desktop->addItem(spec);
    auto a1 = desktop->addItem(spec);
    auto a2 = desktop->addItem(spec);
    spec.pid = other;
    auto lone = desktop->addItem(spec);
    // Puts the buttons in an order unlike the one they were made in, so that names taken from
    // creation order would fail.
    desktop->setOrder({a1, lone, a2, a0});
    auto items = walk();
    // Each process counts its own buttons from the left: a1 is 0, a2 is 1 and a0 is 2. The button
    // of the other process in between has its own count and does not use up a number.
    EXPECT_THAT(ids(items), ElementsAre("status:com.example.a::Item-0", "status:com.example.b::Item-0",
                                        "status:com.example.a::Item-1", "status:com.example.a::Item-2"));
    EXPECT_EQ(count("enumerate: 3 untitled button(s) of com.example.a named by place"), 1);
    walk();
    EXPECT_EQ(count("enumerate: 3 untitled button(s) of com.example.a named by place"), 1) << "once per run";
}

TEST_F(ItemEnumeratorTest, BundlelessHostIsTheEnclosingApplication) {
    desktop->addBundleOnDisk("/Applications/Tool.app", "com.example.tool");
    // The process has no bundle ID, but its executable lies inside Tool.app, so the walk takes the
    // identity of that application.
    auto pid = desktop->launch({0, std::nullopt, "toolhelper", std::nullopt,
                                "/Applications/Tool.app/Contents/MacOS/toolhelper", true});
    SimItemSpec spec;
    spec.pid = pid;
    spec.title = "T";
    desktop->addItem(spec);
    auto items = walk();
    // A second walk, made only to show that the note about the host is written once.
    walk();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id.rawValue(), "status:com.example.tool::T");
    // The borrowed identity is marked, so callers can tell it from a host that has a bundle ID of
    // its own.
    EXPECT_TRUE(items[0].hostIsBundleless);
    EXPECT_EQ(count("enumerate: bundle-less host → com.example.tool (toolhelper) pid=" + std::to_string(pid) + " (toolhelper)"), 1);
}

TEST_F(ItemEnumeratorTest, HostWithoutBundleIsSkippedAndLogged) {
    // The path lies in no application bundle, so there is no identity to borrow and the button is
    // left out.
    auto pid = desktop->launch({0, std::nullopt, "loose", std::nullopt, "/usr/local/bin/loose", true});
    SimItemSpec spec;
    spec.pid = pid;
    spec.title = "L";
    desktop->addItem(spec);
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(count("enumerate: skipped — no bundle id for leaf role=AXButton pid=" + std::to_string(pid) + " (loose)"), 1);
}

TEST_F(ItemEnumeratorTest, StandInsWithoutExtrasBarAreNamedByPlaceOrDropped) {
    auto pid = launchApp("com.example.s", "S");
    desktop->accessibility().unreadableApplications.insert(pid);
    auto a = standIn(pid);
    auto b = standIn(pid);
    auto c = standIn(pid);
    desktop->setOrder({b, c, a});
    EXPECT_THAT(ids(walk()), ElementsAre("status:com.example.s::Item-0", "status:com.example.s::Item-1",
                                         "status:com.example.s::Item-2"));
    EXPECT_EQ(count("enumerate: 3 stand-in(s) of com.example.s named by place, no extras bar to read"), 1);
}

TEST_F(ItemEnumeratorTest, OneStandInOfANamedHost) {
    auto pid = launchApp("com.example.one", "One");
    standIn(pid, 22, "Only");
    EXPECT_THAT(ids(walk()), ElementsAre("status:com.example.one::Only"));
    EXPECT_EQ(count("enumerate: 1 stand-in(s) of com.example.one named by position"), 1);
}

TEST_F(ItemEnumeratorTest, StandInsByPositionTakeTheirExtrasTitles) {
    auto pid = launchApp("com.example.p", "P");
    standIn(pid, 22, "Left");
    standIn(pid, 30, std::nullopt);
    EXPECT_THAT(ids(walk()), ElementsAre("status:com.example.p::Item-0", "status:com.example.p::Left"));
    EXPECT_EQ(count("enumerate: 2 stand-in(s) of com.example.p named by position"), 1);
}

// Equal titles on the extras bar name the leftmost stand-in; the other is named by its place, and
// neither icon is lost.
TEST_F(ItemEnumeratorTest, TwoStandInsWithEqualExtrasTitlesKeepBothIcons) {
    auto pid = launchApp("com.example.twin", "Twin");
    standIn(pid, 22, "Same");
    standIn(pid, 22, "Same");
    // The second icon takes the number of its place, 1, although it is the only one named by
    // number.
    EXPECT_THAT(ids(walk()), ElementsAre("status:com.example.twin::Same", "status:com.example.twin::Item-1"));
    walk();
    EXPECT_EQ(count("enumerate: 2 stand-in(s) of com.example.twin named by position"), 1) << "once per run";
}

TEST_F(ItemEnumeratorTest, HelperStandInsWithoutExtrasBarAreAlwaysDropped) {
    auto pid = launchApp("app.vesk9.Trelis.items.hidden", "AmbrelItems-Hidden");
    desktop->accessibility().unreadableApplications.insert(pid);
    standIn(pid);
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(count("enumerate: 1 of 1 stand-in(s) of app.vesk9.Trelis.items.hidden left unnamed — no extras bar to read"), 1);
}

TEST_F(ItemEnumeratorTest, ItemsOnEveryDisplayAreKeptOnceWithEveryCopy) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    addApp("com.example.meetvia", "Meetvia", "MeetviaItem");
    auto items = walk();
    ASSERT_EQ(items.size(), 1u);
    // The main bar is 1512 wide and its last item ends 8 before the edge: 1512 - 8 = 1504.
    EXPECT_EQ(items[0].frame.maxX(), 1504) << "the main display's copy";
    auto copies = *run(enumerator.lastCopies());
    // The walk returns one item, but both bars show it, so two frames are kept.
    EXPECT_EQ(copies[items[0].id].size(), 2u);
}

// Each identity keeps every frame it was seen at, bar by bar and left to right: two buttons of one
// title on each of two bars are one item seen four times.
TEST_F(ItemEnumeratorTest, CopiesKeepEveryFrameOfEachIdentityInWalkOrder) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    SimItemSpec twin;
    twin.pid = launchApp("com.example.twinly", "Twinly");
    twin.title = "Twin";
    // Links each simulated button to the identity the walk should give it. Two keys lead to the
    // same "Twin" identity, which is what makes copies on a single bar.
    std::map<SimItemKey, ItemID> idOf;
    idOf[desktop->addItem(twin)] = status("com.example.twinly", "Twin");
    idOf[addApp("com.example.meetvia", "Meetvia", "MeetviaItem", 30)] = status("com.example.meetvia", "MeetviaItem");
    idOf[desktop->addItem(twin)] = status("com.example.twinly", "Twin");
    idOf[addApp("com.example.notary", "Notary", "NotaryItem")] = status("com.example.notary", "NotaryItem");
    ItemEnumerator::Copies expected;
    std::vector<std::string> firstSeen;
    // Works out the expected result from the desktop's own bars, display 1 before display 2 and
    // left to right, without using the enumerator.
    for (std::uint32_t display : {1u, 2u}) {
        for (const auto& placed : desktop->bar(display)) {
            const ItemID& id = idOf.at(placed.key);
            if (!expected.contains(id)) firstSeen.push_back(id.rawValue());
            expected[id].push_back(placed.frame);
        }
    }

    auto items = walk();
    EXPECT_EQ(ids(items), firstSeen);
    // Four buttons but three identities, since the twins share one.
    EXPECT_EQ(items.size(), 3u);
    auto copies = *run(enumerator.lastCopies());
    EXPECT_EQ(copies, expected);
    // Two buttons on each of two bars make four frames.
    EXPECT_EQ(copies[status("com.example.twinly", "Twin")].size(), 4u);

    // Without the agent the next walk is empty, and it must clear the copies of the walk before.
    desktop->quit(desktop->agentPID());
    EXPECT_TRUE(walk().empty());
    EXPECT_TRUE(run(enumerator.lastCopies())->empty()) << "an empty walk saw no copies";
}

TEST_F(ItemEnumeratorTest, SecondaryMainDisplayKeepsItsOwnCopy) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    desktop->setMainDisplay(2);
    addApp("com.example.meetvia", "Meetvia", "MeetviaItem");
    auto items = walk();
    // The second display starts at 1512 and is 1920 wide, so its last item ends at 1512 + 1920 - 8
    // = 3424. The returned frame follows the main display, not the first one.
    EXPECT_EQ(items[0].frame.maxX(), 1512 + 1920 - 8);
}

TEST_F(ItemEnumeratorTest, ListsStatusItem) {
    addApp("com.example.meetvia", "Meetvia", "Z");
    auto services = desktop->services();
    EXPECT_EQ(ItemEnumerator::listsStatusItem(services, pids["com.example.meetvia"]), true);
    auto bare = launchApp("com.example.bare", "Bare");
    EXPECT_EQ(ItemEnumerator::listsStatusItem(services, bare), false);
    desktop->accessibility().unreadableApplications.insert(bare);
    // Three answers are possible: listed, not listed and unknown. An app that cannot be read gives
    // an empty optional, which must not be taken for a no.
    EXPECT_EQ(ItemEnumerator::listsStatusItem(services, bare), std::nullopt);
}

TEST_F(ItemEnumeratorTest, OwnItemsAreReadOnTheMainThreadOthersInPlace) {
    addApp("com.example.meetvia", "Meetvia", "MeetviaItem");
    SimItemSpec chevron;
    chevron.pid = desktop->ownPID();
    chevron.title = "Trelis.StatusItem";
    desktop->addItem(chevron);
    std::mutex seenLock;
    std::vector<std::pair<std::int32_t, bool>> seen;
    // The hook is called from several threads, so the list has its own lock.
    desktop->accessibility().onRead = [&](std::int32_t pid) {
        std::lock_guard guard(seenLock);
        seen.emplace_back(pid, RunLoop::isMainThread());
    };
    auto items = walk();
    // Removed before the list is read without the lock, and before the locals it refers to go out
    // of scope.
    desktop->accessibility().onRead = nullptr;
    EXPECT_THAT(ids(items), ElementsAre("status:app.vesk9.Trelis::Trelis.StatusItem", "status:com.example.meetvia::MeetviaItem"));
    int own = 0;
    for (auto [pid, onMain] : seen) {
        if (pid == desktop->ownPID()) {
            ++own;
            // The app's own elements have to be read on the main thread, while those of other
            // processes must not hold that thread up.
            EXPECT_TRUE(onMain);
        } else {
            EXPECT_FALSE(onMain);
        }
    }
    // Without this the loop could pass without having seen a single read of the app's own items.
    EXPECT_GT(own, 0);
}

TEST_F(ItemEnumeratorTest, UntitledSystemUIServerButtonTakesItsExtrasNames) {
    auto pid = launchApp("com.apple.systemuiserver", "SystemUIServer");
    // The server's preferences list its extras by path. The file name without its ending serves as
    // the name of an extra that has no title.
    desktop->preferences().setValue(
        "com.apple.systemuiserver", "menuExtras",
        DefaultsValue{DefaultsValue::Array{DefaultsValue{"/System/Library/CoreServices/Menu Extras/TimeMachine.menu"},
                                           DefaultsValue{"/System/Library/CoreServices/Menu Extras/VPN.menu"}}});
    SimItemSpec spec;
    spec.pid = pid;
    spec.extrasTitle = "Titled";
    desktop->addItem(spec);
    spec.extrasTitle.reset();
    desktop->addItem(spec);
    auto items = walk();
    // Both buttons read the same joined name, so the walk keeps one item with two copies.
    ASSERT_EQ(items.size(), 1u);
    // One extra has a title and the other does not, so the joined name takes "Titled" and the
    // first listed extra. VPN is not needed and stays out.
    EXPECT_EQ(items[0].id.rawValue(), "status:com.apple.systemuiserver::Titled, TimeMachine");
    EXPECT_EQ((*run(enumerator.lastCopies()))[items[0].id].size(), 2u);
}

struct NamingCase {
    const char* label;
    std::vector<double> minXs;
    Naming naming;
    std::vector<ItemEnumerator::ExtrasItem> items;
    std::vector<std::optional<std::string>> expected;
};

TEST(StandInNames, Table) {
    // Every frame has the same size, so only the x position can decide the names.
    auto frames = [](const std::vector<double>& xs) {
        std::vector<Rect> result;
        for (double x : xs) result.push_back(Rect::make(x, 0, 22, 24));
        return result;
    };
    using Item = ItemEnumerator::ExtrasItem;
    const std::vector<NamingCase> cases{
        {"unread one", {300}, Naming::unread(), {}, {"Item-0"}},
        {"unread by place", {300, 100, 200}, Naming::unread(), {}, {"Item-2", "Item-0", "Item-1"}},
        {"unread two at one place", {300, 100, 100.4}, Naming::unread(), {}, {std::nullopt, std::nullopt, std::nullopt}},
        {"named one", {50}, Naming::named("N"), {}, {"N"}},
        {"named leftmost", {200, 100}, Naming::named("N"), {}, {"Item-1", "N"}},
        {"named at one place", {100, 100.3}, Naming::named("N"), {}, {"N", "N"}},
        {"by position counts differ", {100, 200}, Naming::byPosition(),
         {Item{"a", Rect::make(0, 0, 22, 24)}, Item{"b", Rect::make(30, 0, 22, 24)}, Item{"c", Rect::make(60, 0, 22, 24)}},
         {std::nullopt, std::nullopt}},
        {"by position untitled", {100, 200}, Naming::byPosition(),
         {Item{std::nullopt, Rect::make(60, 0, 22, 24)}, Item{"t", Rect::make(0, 0, 22, 24)}},
         {"t", "Item-0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemEnumerator::standInNames(frames(c.minXs), c.naming, c.items), c.expected) << c.label;
}

} // namespace
} // namespace trelis::test
