// The program's assembly of the hub: started the way the program starts it, every place of the hub
// is filled except those whose owners are not built yet, and what the filled places bring shows on
// the simulated desktop.

#include "app/support/AppFixture.h"

#include "Trelis/bookkeeping/SectionDividerOverlay.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/press/ItemPress.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/updates/UpdateController.h"
#include "platform/UserDefaults.h"
#include "sim/SimCaptures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class AppAssembly : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }

    // Every place the hub keeps for another owner, by name, and whether it is filled now.
    std::vector<std::pair<std::string, bool>> places() const {
        const auto& n = hub->pressNeighbours;
        auto& coordinator = hub->transitions();
        const auto& captures = ConcealGhostOverlay::captureServices();
        return {
            {"ghosts.onHeldBarClick", bool(ConcealGhostOverlay::onHeldBarClick)},
            {"ghosts.onHeldBarRightClick", bool(ConcealGhostOverlay::onHeldBarRightClick)},
            {"ghosts.itemFrames", bool(ConcealGhostOverlay::itemFrames)},
            {"ghosts.refreshBar", bool(ConcealGhostOverlay::refreshBar)},
            {"captures.openCaptures", !captures.openCaptures.expired()},
            {"captures.requestScreenRecordingAccess", bool(captures.requestScreenRecordingAccess)},
            {"captures.windowServerBarHeight", bool(captures.windowServerBarHeight)},
            {"coordinator.onRevealSettled", bool(coordinator.onRevealSettled)},
            {"coordinator.onConcealSettled", bool(coordinator.onConcealSettled)},
            {"coordinator.onNothingRevealed", bool(coordinator.onNothingRevealed)},
            {"updates.onStatusChange", bool(UpdateController::shared().onStatusChange)},
            {"closeCapturesAndWait", bool(hub->closeCapturesAndWait)},
            {"itemPictures", bool(hub->itemPictures)},
            {"statusItem", bool(hub->statusItem.get())},
            {"separators", bool(hub->separators)},
            {"bandMonitor", bool(hub->bandMonitor)},
            {"hotkey", bool(hub->hotkey)},
            {"pressNeighbours.ghostsIgnoreMouse", bool(n.ghostsIgnoreMouse)},
            {"pressNeighbours.expandOverflowForPress", bool(n.expandOverflowForPress)},
            {"pressNeighbours.collapseOverflow", bool(n.collapseOverflow)},
            {"pressNeighbours.stackedBehindOverflow", bool(n.stackedBehindOverflow)},
            {"pressNeighbours.extraClickHandling", bool(n.extraClickHandling)},
            {"pressNeighbours.isVisibleExtra", bool(n.isVisibleExtra)},
            {"pressNeighbours.pressExtra", bool(n.pressExtra)},
            {"pressNeighbours.letPressClickThrough", bool(n.letPressClickThrough)},
            {"pressNeighbours.livePressDone", bool(n.livePressDone)},
            {"pressNeighbours.repictureAfterPress", bool(n.repictureAfterPress)},
            {"pressNeighbours.clockShortcut", bool(n.clockShortcut)},
            {"panelPresenter", bool(hub->panelPresenter)},
            {"panelIsOpen", bool(hub->panelIsOpen)},
            {"panelTileDragInFlight", bool(hub->panelTileDragInFlight)},
            {"panelPlaceAndShow", bool(hub->panelPlaceAndShow)},
            {"commandBarIsOpen", bool(hub->commandBarIsOpen)},
            {"openCommandBar", bool(hub->openCommandBar)},
            {"editorItemsBuilder", bool(hub->editorItemsBuilder)},
            {"editorDragInFlight", bool(hub->editorDragInFlight)},
            // The window itself (and so `settingsWindowHold.window`) exists only while it is open.
            {"settings window's hub", SettingsWindowController::shared().hub() == hub},
            {"onboardingShowing", bool(hub->onboardingShowing)},
            {"onboarding", bool(hub->onboarding)},
            {"liveMirrorFacts", bool(hub->liveMirrorFacts)},
            {"livePendingReveal", bool(hub->livePendingReveal)},
            {"dropLivePendingReveal", bool(hub->dropLivePendingReveal)},
            {"liftHoldsBar", bool(hub->liftHoldsBar)},
            {"liveMirror", bool(hub->liveMirror)},
            {"relayClockClick", bool(hub->relayClockClick)},
            {"clockRelayMouseDownDisplay", bool(hub->clockRelayMouseDownDisplay)},
            {"openControlCenterFromHotkey", bool(hub->openControlCenterFromHotkey)},
            {"extras", bool(hub->extras)},
            {"attachExtrasForApply", bool(hub->attachExtrasForApply)},
            {"detachExtrasForApply", bool(hub->detachExtrasForApply)},
            {"setAppleStatusMenuVisible", bool(hub->setAppleStatusMenuVisible)},
            {"isSiriStatusMenuVisible", bool(hub->isSiriStatusMenuVisible)},
            {"showRules", bool(hub->showRules)},
            {"statusSources", bool(hub->statusSources)},
            {"recordingPill", bool(hub->recordingPill)},
            {"audioVideoPress", bool(hub->audioVideoPress)},
            {"livePills.isActive", bool(hub->livePills.isActive)},
            {"livePills.handingOver", bool(hub->livePills.handingOver)},
            {"livePills.setCoverLifted", bool(hub->livePills.setCoverLifted)},
            {"livePills.namesOnBar", bool(hub->livePills.namesOnBar)},
            {"livePills.countOnMainDisplay", bool(hub->livePills.countOnMainDisplay)},
            {"livePills.press", bool(hub->livePills.press)},
            {"panelMakeDeliberate", bool(hub->panelMakeDeliberate)},
            {"panelKeepsHoverOpen", bool(hub->panelKeepsHoverOpen)},
            {"clockRelay", bool(hub->clockRelay)},
            {"lumetraBroadcast", bool(hub->lumetraBroadcast)},
            {"sectionDivider", bool(hub->sectionDivider)},
            {"sectionDivider.coveredByLiveMode", hub->sectionDivider && hub->sectionDivider->coveredByLiveMode},
            // The helper programs are real processes the fixture leaves out.
            {"helperHosts", bool(hub->helperHosts) || !hub->environment().helpers},
        };
    }

    // Every place as the hub's own headers declare it: each public callback or owner pointer of
    // the hub and of the neighbours the press asks.
    static std::set<std::string> declaredPlaces() {
        // The sources lie above the build tree that holds this test program.
        auto root = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        while (!std::filesystem::exists(root / "Trelis/AppState.h") && root != root.parent_path()) root = root.parent_path();
        const std::regex member(R"(^\s*(?:std::function<.*>|(?:Observed<)?std::(?:shared|unique)_ptr<[^;]*>>?)\s+(\w+);)");
        std::set<std::string> names;
        auto scan = [&](const std::filesystem::path& header, std::string_view from, std::string_view to) {
            std::ifstream in(root / header);
            EXPECT_TRUE(in) << (root / header);
            bool inside = from.empty();
            for (std::string line; std::getline(in, line);) {
                if (!inside) {
                    inside = line.starts_with(from);
                    continue;
                }
                if (!to.empty() && line.starts_with(to)) break;
                std::smatch found;
                if (std::regex_search(line, found, member)) names.insert(found[1]);
            }
        };
        scan("Trelis/AppState.h", "class AppState final", "private:");
        scan("Trelis/press/PressNeighbours.h", "struct PressNeighbours", "};");
        // The presenter of the reveal out now: a state of the reveal, no owner's place.
        names.erase("revealPresenter");
        return names;
    }

    std::set<std::string> emptyPlaces() const {
        std::set<std::string> empty;
        for (const auto& [name, filled] : places())
            if (!filled) empty.insert(name);
        return empty;
    }

    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }
};

// Each subsystem that lands fills its places through the assembly and takes them off this list.
TEST_F(AppAssembly, OnlyThePlacesOfOwnersNotBuiltYetStayEmpty) {
    startHub();
    const std::set<std::string> notBuiltYet{
    };
    EXPECT_EQ(emptyPlaces(), notBuiltYet);
}

// A place the hub declares is on the list above, so a new one nobody fills fails that test.
TEST_F(AppAssembly, EveryPlaceTheHubDeclaresIsChecked) {
    const auto declared = declaredPlaces();
    ASSERT_GT(declared.size(), 40u);
    startHub();
    const auto listed = places();
    for (const auto& name : declared)
        EXPECT_TRUE(std::ranges::any_of(listed, [&](const auto& place) {
            return place.first == name || place.first.ends_with("." + name);
        })) << name << " is declared by the hub but not checked";
}

TEST_F(AppAssembly, TheScreenRecordingGrantIsReadFromTheDesktopAndItsChangesAreFollowed) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", false);
    startHub();
    // The desktop grants it: the anchor may turn on once a display shows all.
    EXPECT_TRUE(hub->screenRecordingGranted.get());
    hub->settings.modify([](SettingsStore& s) { s.displayTemplate = DisplayBehavior::alwaysShowAll; });
    hub->updateAnchor("behavior edited");
    time.runFor(5s);
    EXPECT_TRUE(hub->coordinatorAnchored());

    // The user takes the grant away: the change is logged and the anchor goes.
    desktop->captures().setGranted(false);
    clearLog();
    hub->refreshScreenRecordingGranted();
    hub->refreshScreenRecordingGranted();  // unchanged: nothing more
    time.runFor(5s);
    EXPECT_EQ(countLogged("screen: recording granted="), 1);
    EXPECT_TRUE(logged("screen: recording granted=false"));
    EXPECT_TRUE(logged("anchor: off — screen recording lost"));
    EXPECT_FALSE(hub->coordinatorAnchored());

    // Without the grant a picture of the bar asks for it, once for the installation.
    time.runTask(ConcealGhostOverlay::captureBar({.zone = Rect::make(900, 0, 400, 24)}), 10s);
    time.runTask(ConcealGhostOverlay::captureBar({.zone = Rect::make(900, 0, 400, 24)}), 10s);
    EXPECT_EQ(countLogged("screen: recording access prompted (grant needs a relaunch)"), 1);
    EXPECT_EQ(UserDefaults::standard()->boolValue("trelis.screenRecordingPrompted"), true);
}

TEST_F(AppAssembly, TheDeveloperSwitchDeniesAGrantTheDesktopGives) {
    UserDefaults::standard()->set("trelis.debug.withoutScreenRecording", true);
    startHub();
    EXPECT_FALSE(hub->screenRecordingGranted.get());
    UserDefaults::standard()->set("trelis.debug.withoutScreenRecording", false);
    hub->refreshScreenRecordingGranted();
    EXPECT_TRUE(hub->screenRecordingGranted.get());
    EXPECT_TRUE(logged("screen: recording granted=true"));
}

// Pictures an earlier run kept come back at start, and the divider reads its ink widths from them.
TEST_F(AppAssembly, KeptItemPicturesOfTheLastRunAreLoadedAtStart) {
    {
        auto earlier = ItemPictures::make({desktop->services(), UserDefaults::standard(), environment().log,
                                           ItemPictures::keptFile()});
        auto image = *PixelImage::make(28, 28);
        for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = 255;
        earlier->store({{ItemID::bundle("com.example.boxwell"),
                         ItemPictures::Picture{image, {14, 14}, WallClock::now(), true, false, {}}}});
        time.runFor(1500ms);
        ASSERT_TRUE(std::filesystem::exists(ItemPictures::keptFile()));
    }
    clearLog();
    startHub();
    EXPECT_TRUE(logged("panel: 1 picture(s) kept from the last launch"));
    ASSERT_TRUE(hub->itemPictures);
    EXPECT_EQ(hub->inkWidth(ItemID::status("com.example.boxwell", "BoxwellItem"), std::nullopt), 14.0);
    EXPECT_EQ(hub->inkWidth(ItemID::bundle("com.example.chatterly"), std::nullopt), std::nullopt);
}

} // namespace
} // namespace trelis::test
