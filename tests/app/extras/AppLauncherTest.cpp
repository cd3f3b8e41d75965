// Launchers' applications on the simulated desktop: the running copy before the installed one,
// icons cached per size until the extras reconcile, and which running applications are offered.

#include "Trelis/extras/AppLauncher.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimImagery.h"
#include "sim/SimOpenPanels.h"

#include <gtest/gtest.h>

#include <set>

namespace trelis::test {
namespace {

// Drives AppLauncher's static functions against a simulated desktop, whose services() object is
// how the launcher code sees running processes, bundles on disk and imagery. Tests populate the
// desktop first, through run() or addBundleOnDisk(), then ask AppLauncher for paths, icons,
// pickable applications or a chooser menu. The icon cache outlives each fixture, so it is emptied
// on both sides of every test.
class AppLauncherTest : public ::testing::Test {
protected:
    // The icon cache is the process's own: an earlier test's launchers may have filled it.
    AppLauncherTest() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) { AppLauncher::clearIconCache(); }
    // Icons taken from this test's desktop must not answer a lookup made by a later test in the
    // same process.
    void TearDown() override { AppLauncher::clearIconCache(); }

    // Registers the path with the imagery before launching, so that an icon can be looked up for
    // the bundle. Each call launches another process, so repeating the same arguments gives two
    // running copies of one application.
    std::int32_t run(const std::string& bundle, const std::string& name, const std::string& path,
                     ActivationPolicy policy = ActivationPolicy::regular) {
        desktop->imagery().addFile(path);
        SimProcess process;
        process.bundleIdentifier = bundle;
        process.localizedName = name;
        process.bundlePath = path;
        process.activationPolicy = policy;
        return desktop->launch(process);
    }
    static ExtraItemSpec launcher(std::optional<std::string> bundle) {
        ExtraItemSpec spec;
        spec.id = "6A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D";
        spec.kind = ExtraKind::appLauncher;
        spec.bundleID = std::move(bundle);
        return spec;
    }

    // Declared ahead of the desktop because members are built in order and destroyed in reverse:
    // the clock exists before the constructor asks for the runtime time source, and outlives the
    // desktop.
    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;
};

TEST_F(AppLauncherTest, TheRunningCopyWinsAndItsIconIsCachedPerSizeUntilTheNextReconcile) {
    desktop->addBundleOnDisk("/Applications/Sketchpad.app", "com.example.sketchpad");
    desktop->imagery().addFile("/Applications/Sketchpad.app");
    // Taken once, before anything runs; the second appURL call still has to notice the later
    // launch through this same object.
    const auto services = desktop->services();
    const auto spec = launcher("com.example.sketchpad");
    EXPECT_EQ(AppLauncher::appURL(spec, services), "/Applications/Sketchpad.app");
    run("com.example.sketchpad", "Sketchpad", "/Users/morgan/Downloads/Sketchpad.app");
    EXPECT_EQ(AppLauncher::appURL(spec, services), "/Users/morgan/Downloads/Sketchpad.app");

    auto icon = AppLauncher::appIcon(spec, 18, services);
    ASSERT_TRUE(icon);
    // The image is named after the path it came from, which shows that the icon follows the
    // running copy in Downloads and not the one in /Applications.
    EXPECT_EQ(icon->name, "/Users/morgan/Downloads/Sketchpad.app");
    EXPECT_EQ(icon->size, (Size{18, 18}));
    EXPECT_FALSE(icon->isTemplate);
    ASSERT_TRUE(AppLauncher::appIcon(spec, 20, services));
    // A key is the bundle identifier, an @ and the size with one decimal, so asking for 18 and
    // then 20 leaves two entries for one application.
    EXPECT_EQ(AppLauncher::cachedIconKeys(),
              (std::vector<std::string>{"com.example.sketchpad@18.0", "com.example.sketchpad@20.0"}));
    AppLauncher::clearIconCache();
    EXPECT_TRUE(AppLauncher::cachedIconKeys().empty());

    // Without a bundle identifier there is nothing to find.
    EXPECT_EQ(AppLauncher::appURL(launcher(std::nullopt), services), std::nullopt);
    EXPECT_EQ(AppLauncher::appIcon(launcher(std::nullopt), 18, services), std::nullopt);
}

TEST_F(AppLauncherTest, OnlyApplicationsOfTheirOwnAreStandalone) {
    // A trailing slash does not matter, but the .app ending does. Finder in CoreServices and a
    // helper nested inside another bundle are refused although both end in .app.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/Applications/Sketchpad.app", true},
        {"/Users/morgan/Applications/Ledger.app/", true},
        {"/System/Library/CoreServices/Finder.app", false},
        {"/Applications/Suite.app/Contents/Helpers/Helper.app", false},
        {"/Applications/Sketchpad", false},
        {"/Applications/Notes.txt", false},
    };
    for (const auto& [path, standalone] : cases) EXPECT_EQ(AppLauncher::isStandaloneApp(path), standalone) << path;
}

// Names are ordered without regard to case: Atlas, bravo, Tray, zeppelin. A plain byte comparison
// would put Tray before bravo, and sorting by identifier would put com.example.Bravo first.
TEST_F(AppLauncherTest, RunningApplicationsAreOfferedOnceByNameWhenTheyAreWorthALauncher) {
    run("com.example.zeppelin", "zeppelin", "/Applications/Zeppelin.app");
    run("com.example.atlas", "Atlas", "/Users/morgan/Downloads/Atlas.app");
    run("com.example.atlas", "Atlas", "/Users/morgan/Downloads/Atlas.app");  // a second copy
    // Agent and Tray are both accessory applications; only Tray is expected in the result, because
    // its identifier is passed to runningPickableApps below.
    run("com.example.agent", "Agent", "/Users/morgan/Tools/Agent.app", ActivationPolicy::accessory);
    run("com.example.tray", "Tray", "/Users/morgan/Tools/Tray.app", ActivationPolicy::accessory);
    run("com.example.helper", "Helper", "/Applications/Suite.app/Contents/Helpers/Helper.app");
    // An application with an empty name would have nothing to show in a menu, so it is expected to
    // be left out.
    run("com.example.nameless", "", "/Applications/Nameless.app");
    run("app.vesk9.Trelis", "Ambrel", "/Applications/Ambrel2.app");
    run("com.example.Bravo", "bravo", "/Applications/Bravo.app");

    std::vector<std::string> offered;
    for (const auto& app : AppLauncher::runningPickableApps({"com.example.tray"}, desktop->services())) {
        offered.push_back(app.bundleID);
        EXPECT_EQ(app.icon.size, (Size{16, 16}));
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"com.example.atlas", "com.example.Bravo", "com.example.tray",
                                                 "com.example.zeppelin"}));
}

TEST_F(AppLauncherTest, TheChooserOffersRunningApplicationsNotYetUsedAndTheOpenPanel) {
    run("com.example.zeppelin", "Zeppelin", "/Applications/Zeppelin.app");
    run("com.example.atlas", "Atlas", "/Applications/Atlas.app");
    desktop->addBundleOnDisk("/Applications/Quillpad.app", "com.example.quillpad");
    desktop->addBundleOnDisk("/Applications/Inkwell.app", "com.example.inkwell");
    // Quillpad carries both names so that the test can tell which wins: the display name, Quillpad
    // Pro. Inkwell has neither and falls back to its file name without .app.
    desktop->setBundleInfo("/Applications/Quillpad.app", "CFBundleName", "Quill");
    desktop->setBundleInfo("/Applications/Quillpad.app", "CFBundleDisplayName", "Quillpad Pro");
    SimOpenPanels panels;
    std::optional<std::string> answer;
    // The responder captures answer by reference, so assigning to it decides what the next panel
    // returns; nullopt stands for a cancelled panel.
    panels.setResponder([&](const OpenPanelRequest&) { return answer; });

    std::vector<std::string> picked;
    auto menu = AppLauncher::appChooserMenu({}, {"com.example.zeppelin"},
                                            [&](const AppLauncher::PickableApp& app) { picked.push_back(app.bundleID + "=" + app.name); },
                                            desktop->services());
    EXPECT_EQ(menu.titles(), (std::vector<std::string>{"Active applications", "Atlas", "—", "Choose an app…"}));
    EXPECT_TRUE(menu.items[0].isSectionHeader);
    ASSERT_TRUE(menu.items[1].image) << "each running application shows its icon";
    EXPECT_EQ(menu.items[1].image->name, "/Applications/Atlas.app");
    EXPECT_EQ(menu.items[1].image->size, (Size{16, 16}));
    EXPECT_EQ(menu.find("Choose an app…")->image, std::nullopt);
    // A failed ASSERT_TRUE returns from this lambda only, so the test carries on and the later
    // comparison of picks fails too.
    auto choose = [&](const std::string& title) {
        const auto* entry = menu.find(title);
        ASSERT_TRUE(entry && entry->perform);
        entry->perform(*entry);
    };
    choose("Atlas");
    // The panel: cancelled, a folder that is no bundle, a named bundle, one named after its file.
    for (auto path : {std::optional<std::string>(), std::optional<std::string>("/Applications/Utilities"),
                      std::optional<std::string>("/Applications/Quillpad.app"),
                      std::optional<std::string>("/Applications/Inkwell.app")}) {
        answer = path;
        choose("Choose an app…");
    }
    // Five choices give three picks: Atlas from the menu and the two bundles. The cancelled panel
    // and the plain folder must not call the handler.
    EXPECT_EQ(picked, (std::vector<std::string>{"com.example.atlas=Atlas", "com.example.quillpad=Quillpad Pro",
                                                "com.example.inkwell=Inkwell"}));
    // Stops the test here if no panel was shown, since front() on an empty list is undefined.
    ASSERT_FALSE(panels.shown().empty());
    EXPECT_EQ(panels.shown().front().directory, "/Applications");
    EXPECT_EQ(panels.shown().front().message, "Choose an app to launch");

    // Every running application already used: only the panel is offered.
    auto used = AppLauncher::appChooserMenu({}, {"com.example.zeppelin", "com.example.atlas"}, [](const auto&) {},
                                            desktop->services());
    // The section header and the separator go away together with the last running application.
    EXPECT_EQ(used.titles(), (std::vector<std::string>{"Choose an app…"}));
}

TEST_F(AppLauncherTest, TheSymbolChoicesAreSymbolsTheSystemHasOnceEach) {
    const auto& choices = AppLauncher::launcherSymbolChoices(desktop->services());
    // An empty list would let the loop below pass without checking a single symbol.
    ASSERT_FALSE(choices.empty());
    EXPECT_LE(choices.size(), 70u);
    // A set drops duplicates, so equal sizes mean that no name is repeated.
    EXPECT_EQ(std::set<std::string>(choices.begin(), choices.end()).size(), choices.size());
    for (const auto& name : choices) EXPECT_TRUE(desktop->imagery().symbol(name)) << name;
}

} // namespace
} // namespace trelis::test
