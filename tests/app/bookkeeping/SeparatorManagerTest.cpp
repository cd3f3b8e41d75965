/*
 * Checks how separators get on the bar. sync() takes the wanted list and gives each new separator
 * a host: a status item of this process for the Visible section, or the section's helper
 * application for a hidden one. updateVisibility() then fades own items in and out as sections are
 * revealed, preattach() puts them on the bar unseen before a reveal, and syncFromAppState() moves
 * a separator whose section no longer fits its host. Virtual time lets the tests look into the
 * middle of a fade.
 */
#include "Trelis/bookkeeping/SeparatorManager.h"

#include "Trelis/bookkeeping/HelperHosts.h"
#include "TrelisEngine/TrelisLog.h"
#include "core/model/TrelisBundle.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimStatusBar.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Plays the application for the manager: the getters return what a test has set, and the other
// calls are recorded for the checks.
struct FakeHub final : SeparatorManagerHub {
    SettingsStore store;
    std::set<Section> revealed;
    // Borrowed from the fixture, which owns the hosts and declares them before the hub, so they
    // outlive it.
    HelperHosts* hosts = nullptr;
    std::vector<std::string> removed;
    int popUps = 0;
    std::map<std::string, StatusImage> pictures;

    const SettingsStore& settings() const override { return store; }
    std::set<Section> revealedSections() const override { return revealed; }
    HelperHosts* helperHosts() override { return hosts; }
    void removeSeparator(const std::string& id) override { removed.push_back(id); }
    void popUpStatusMenuAtPointer() override { ++popUps; }
    void storeItemPicture(const std::string& name, const StatusImage& picture) override { pictures[name] = picture; }
};

// Leaves the width at its default; the opacity is the alpha at which a finished fade-in ends.
SeparatorSpec spec(std::string id, SeparatorStyle style = SeparatorStyle::pipe, double opacity = 0.55) {
    SeparatorSpec s;
    s.id = std::move(id);
    s.style = style;
    s.opacity = opacity;
    return s;
}

const std::string idA = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string idB = "BBBBBBBB-0000-0000-0000-000000000002";

class SeparatorManagerTest : public ::testing::Test {
protected:
    SeparatorManagerTest() : desktop(runtimeTimeSource()) {
        TrelisLog::open(home.path());  // log into this test's home
        desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 1});
        bar = std::make_unique<SimStatusBar>(desktop, desktop.ownPID());
        // Helpers are never started here: the hosts' launches fail on purpose.
        HelperHosts::System system;
        // With the temporary home as bundle path, the helpers are looked for in its
        // Contents/Helpers, where the folders are made below.
        system.bundlePath = home.path();
        system.linkPort = "test.separators.link";
        system.launch = [this](const std::filesystem::path& app, const std::map<std::string, std::string>&)
            -> std::expected<std::int32_t, std::string> {
            // The attempt is noted before it fails, so a test can see which helper was asked for
            // and how often.
            launches.push_back(app.filename().string());
            return std::unexpected(std::string("not in tests"));
        };
        system.send = [](std::span<const std::uint8_t>, std::string_view) { return false; };
        hosts = std::make_unique<HelperHosts>(std::weak_ptr<HelperHostsHub>(), std::move(system));
        hub->hosts = hosts.get();
        // Empty folders are enough, as launch is replaced and only notes their names.
        std::filesystem::create_directories(home.path() / "Contents/Helpers/AmbrelItems-Hidden.app");
        std::filesystem::create_directories(home.path() / "Contents/Helpers/AmbrelItems-AlwaysHidden.app");
        manager = std::make_unique<SeparatorManager>(hub, *bar);
    }

    // Changes the settings only. The manager learns of it when a test next calls it.
    void assign(const SeparatorSpec& s, Section section) {
        hub->store.sectionModel.assignments[SeparatorManager::identity(s)] = section;
    }

    std::vector<HostedItem> wanted(Section section) {
        // Reads what the hosts were asked for, which is kept even though each launch fails. A
        // missing group and an empty one both come back as an empty list.
        auto& groups = hosts->hosts.at(section).wanted;
        auto found = groups.find("separators");
        return found == groups.end() ? std::vector<HostedItem>{} : found->second;
    }

    std::string logText() {
        TrelisLog::open(home.path());  // writes what is queued first
        std::ifstream in(home.path() / "Library/Logs/Ambrel/ambrel.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Destroyed in reverse order: the manager goes first, while the hub, the hosts and the bar it
    // works with still exist.
    test::TempHome home;
    VirtualTime time;
    SimDesktop desktop;
    std::unique_ptr<SimStatusBar> bar;
    std::vector<std::string> launches;
    std::unique_ptr<HelperHosts> hosts;
    std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>();
    std::unique_ptr<SeparatorManager> manager;
};

TEST_F(SeparatorManagerTest, VisibleSeparatorsAreOwnItemsAndHiddenOnesGoToTheirHelper) {
    const auto a = spec(idA);
    const auto b = spec(idB, SeparatorStyle::space);
    assign(b, Section::hidden);
    manager->sync({a, b});

    auto item = manager->item(idA);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->autosaveName(), "Trelis.Separator." + idA);
    EXPECT_EQ(item->button()->title(), "|");
    EXPECT_EQ(item->button()->accessibilityTitle(), "Trelis.Separator." + idA);
    EXPECT_EQ(item->behavior(), StatusItem::removalAllowed);
    // Only the release of the right button triggers the action, so a plain left click does
    // nothing.
    EXPECT_EQ(item->button()->sendActionOn(), eventMaskBit(EventType::rightMouseUp));
    EXPECT_TRUE(bar->desktopKey(*item));
    EXPECT_EQ(desktop.item(*bar->desktopKey(*item))->title, "Trelis.Separator." + idA);

    // The spacer of the Hidden section is never an own item; the Hidden helper is asked to host it.
    EXPECT_FALSE(manager->item(idB));
    HostedItem hosted;
    hosted.title = "Trelis.Separator." + idB;
    hosted.kind = HostedItem::Kind::separator;
    // A spacer has no text, only a length, which is 14 as long as the spec sets no width of its
    // own.
    hosted.text = "";
    hosted.length = 14;
    hosted.alpha = 0;
    hosted.imageIsTemplate = true;
    hosted.removable = true;
    // Whole items are compared, so fields not set above must have kept their defaults.
    EXPECT_THAT(wanted(Section::hidden), ElementsAre(hosted));
    EXPECT_THAT(wanted(Section::alwaysHidden), IsEmpty());
    EXPECT_THAT(launches, ElementsAre("AmbrelItems-Hidden.app"));
    EXPECT_EQ(hub->pictures.at("Trelis.Separator." + idB).symbolName, "separator.dashedOutline");

    // The same wanted list again starts nothing new; an empty sync removes everything.
    manager->sync({a, b});
    time.runUntilIdle();
    // Still one launch, even after pending timers have run: an unchanged list does not retry the
    // failed start.
    EXPECT_EQ(launches.size(), 1u);
    manager->sync({});
    EXPECT_FALSE(manager->item(idA));
    // The test still holds the item, but it no longer has a place on the desktop's bar.
    EXPECT_FALSE(bar->desktopKey(*item));
    EXPECT_THAT(wanted(Section::hidden), IsEmpty());
    // The group itself is gone, which wanted() alone could not tell from an empty one.
    EXPECT_FALSE(hosts->hosts.at(Section::hidden).wanted.contains("separators"));
}

TEST_F(SeparatorManagerTest, AnOwnSeparatorMovedToHiddenFadesWithItsSectionUntilAResyncMovesItsHost) {
    const auto a = spec(idA);
    manager->sync({a});
    auto item = manager->item(idA);
    // No virtual time has passed since sync(), so this is the very start of the fade.
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0);  // the first show fades in from nothing
    time.runFor(1s);
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0.55);

    assign(a, Section::hidden);
    // The separator is an own item, but its section now calls for the Hidden helper. The mismatch
    // is reported, not yet acted on.
    EXPECT_TRUE(manager->hostedSectionsStale());
    manager->sync({a});  // keeps the host chosen first
    EXPECT_EQ(manager->hostedSectionOf(idA), Section::visible);
    // Hiding goes in steps: the alpha drops first, the length is 0 by 0.3 s, and the item is off
    // the bar by 0.8 s.
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0);
    time.runFor(300ms);
    EXPECT_EQ(item->length(), 0);
    EXPECT_TRUE(item->isVisible());
    time.runFor(500ms);
    EXPECT_FALSE(item->isVisible());
    EXPECT_FALSE(bar->desktopKey(*item));

    // Revealing Hidden shows it again; hiding and showing within 0.7 s cancels the hide's rest.
    manager->updateVisibility(hub->store.sectionModel.assignments, {Section::hidden});
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->length(), StatusItem::variableLength);
    manager->updateVisibility(hub->store.sectionModel.assignments, {});
    // 0.1 s is inside the hide, so its later steps are still due. If showing did not cancel them,
    // the item would be gone after the next second.
    time.runFor(100ms);
    manager->updateVisibility(hub->store.sectionModel.assignments, {Section::hidden});
    time.runFor(1s);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->length(), StatusItem::variableLength);
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0.55);
    EXPECT_TRUE(hub->removed.empty());  // our own hiding is never a drag-off

    // syncFromAppState() takes its list from the settings, not from an argument, so the separator
    // has to be there too.
    hub->store.separators = {a};
    EXPECT_TRUE(manager->syncFromAppState());
    EXPECT_FALSE(manager->item(idA));
    // The own item has been dropped and the Hidden helper is asked for the separator instead.
    EXPECT_EQ(manager->hostedSectionOf(idA), Section::hidden);
    EXPECT_EQ(wanted(Section::hidden).size(), 1u);
    // Host and section agree again, so the second call has nothing to move.
    EXPECT_FALSE(manager->syncFromAppState());

    const auto log = logText();
    EXPECT_THAT(log, HasSubstr("separator: Pipe → show"));
    EXPECT_THAT(log, HasSubstr("separator: Pipe → hide"));
}

TEST_F(SeparatorManagerTest, PreattachedItemsFadeInSlowlyOrLeaveAtOnce) {
    const auto a = spec(idA, SeparatorStyle::dot, 0.8);
    // Starting in Visible makes this an own item. The later change to Hidden keeps that host, so
    // the item is hidden here and not handed to a helper.
    assign(a, Section::visible);
    manager->sync({a});
    assign(a, Section::hidden);
    manager->updateVisibility(hub->store.sectionModel.assignments, {});
    time.runFor(1s);
    auto item = manager->item(idA);
    ASSERT_FALSE(item->isVisible());

    auto attached = manager->preattach(hub->store.sectionModel.assignments, {Section::hidden});
    // Only items that were attached are returned. They take their place on the bar at alpha 0, so
    // nothing shows yet.
    ASSERT_THAT(attached, ElementsAre(item));
    EXPECT_TRUE(item->isVisible());
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0);
    manager->updateVisibility(hub->store.sectionModel.assignments, {Section::hidden});
    // At 0.25 s the fade has not begun; at 1.25 s in all it has reached the spec's 0.8.
    time.runFor(250ms);  // the slow fade waits 0.3 s before it starts
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0);
    time.runFor(1s);
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0.8);

    manager->updateVisibility(hub->store.sectionModel.assignments, {});
    time.runFor(1s);
    manager->preattach(hub->store.sectionModel.assignments, {Section::hidden});
    // The item was never seen, so it leaves at once, without the steps of a normal hide.
    manager->updateVisibility(hub->store.sectionModel.assignments, {});  // no reveal after all
    EXPECT_FALSE(item->isVisible());
    EXPECT_THAT(logText(), HasSubstr("separator: Dot → fade (attached ahead)"));
}

TEST_F(SeparatorManagerTest, TheUsersDragOffRemovesTheSeparatorAndARightClickOpensTheMenu) {
    const auto a = spec(idA);
    manager->sync({a});
    time.runFor(1s);
    auto item = manager->item(idA);
    // The middle of the item's real frame is used, so the events below land on the separator
    // itself.
    auto frame = desktop.frameOnMain(*bar->desktopKey(*item));
    const Point at{frame->midX(), frame->midY()};

    desktop.events().userEvent({EventType::leftMouseDown, at, 0, MouseButton::left, 0, 0});
    desktop.events().userEvent({EventType::leftMouseUp, at, 0, MouseButton::left, 0, 0});
    time.runFor(1s);
    // A left click without Command neither opens the menu nor removes anything.
    EXPECT_EQ(hub->popUps, 0);
    desktop.events().userEvent({EventType::rightMouseDown, at, 0, MouseButton::right, 0, 0});
    desktop.events().userEvent({EventType::rightMouseUp, at, 0, MouseButton::right, 0, 0});
    time.runFor(1s);
    EXPECT_EQ(hub->popUps, 1);

    desktop.events().userEvent({EventType::leftMouseDown, at, EventFlags::command, MouseButton::left, 0, 0});
    // Command is held and the button is released at y 500, far below the 24-point bar: this is the
    // gesture that takes an item off.
    desktop.events().userEvent({EventType::leftMouseUp, {400, 500}, EventFlags::command, MouseButton::left, 0, 0});
    time.runFor(1s);
    // The manager reports the ID to the hub, which is the one asked to remove the separator.
    EXPECT_THAT(hub->removed, ElementsAre(idA));
    EXPECT_THAT(logText(), HasSubstr("separator: Pipe dragged off the bar → remove"));
}

TEST_F(SeparatorManagerTest, WithoutAHubEverySeparatorIsAnOwnVisibleItem) {
    // An expired hub is allowed. The fixture's own manager has no separators here, so the two do
    // not meet on the shared bar.
    SeparatorManager alone(std::weak_ptr<SeparatorManagerHub>(), *bar);
    auto b = spec(idB, SeparatorStyle::space);
    b.width = 30;
    assign(b, Section::hidden);  // not seen: there is no hub
    alone.sync({b});
    auto item = alone.item(idB);
    ASSERT_TRUE(item);
    // A width set in the spec becomes the item's length.
    EXPECT_EQ(item->length(), 30);
    EXPECT_DOUBLE_EQ(item->button()->alpha(), 0);
    EXPECT_THAT(wanted(Section::hidden), IsEmpty());
    // Without settings there is no section to compare with, so nothing counts as out of date and
    // nothing is moved.
    EXPECT_FALSE(alone.hostedSectionsStale());
    EXPECT_FALSE(alone.syncFromAppState());
}

} // namespace
} // namespace trelis
