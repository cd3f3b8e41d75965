// The run script's demo, run once as a user would: on its fresh home it starts at the onboarding,
// grants access through the system's alert and walks on; it writes its numbered pictures and its
// log into its folder, and the concealed picture shows exactly the items the demo layout leaves
// visible; a link handed over by a second start opens the search, and a Live Activity started last
// brings live mode's cover with the activity's pill drawn on it. The
// pictures are compared byte for byte with the compositor's pictures of desktops built to show only
// what must be seen, so a leaked, missing or misplaced item fails the test.

#include "platform/PNG.h"
#include "support/TestBundle.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

// The demo's layout puts these away; every other application's item stays visible.
const std::set<std::string> putAway{"com.example.meetvia", "com.example.crateship", "com.example.pagewright",
                                    "com.example.tunnelo", "com.example.gaugely"};

// The demo desktop with only the items that pass `shown`.
// Like the demo, it reads virtual time from 2026-01-01 00:00 UTC: the demo's pictures are taken in
// that minute.
Bitmap pictureOf(const std::function<bool(const std::string&)>& shown) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    SimDemoBar::addLaptopDisplay(desktop);
    SimDemoBar::addSystemItems(desktop);
    for (const auto& app : SimDemoBar::apps())
        if (shown(app.bundle)) SimDemoBar::addApp(desktop, app.bundle, app.name, app.name + "Item", 22, app.symbol);
    SimCompositor::Request whole;
    whole.displayID = 1;
    return *SimCompositor::compose(desktop, whole);
}

TEST(AmbrelDemoTest, WritesItsPicturesAndTheConcealedOneShowsExactlyTheVisibleItems) {
    test::TempHome home;
    const fs::path demo = home.path() / "demo";
    pid_t pid = test::launch(program, {"--demo", demo.string()});
    ASSERT_GT(pid, 0);
    // A run a failed check left behind ends with the test (it would hold the test's output open).
    test::EndsWithTheTest endsWithTheTest{pid};
    const fs::path log = demo / "ambrel.log";
    ASSERT_TRUE(test::eventually([&] { return test::readFile(log).find("demo: scenario done") != std::string::npos; },
                                 240s))
        << test::readFile(log);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto start = PNG::read(demo / "01-start.png");
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->width, 3024);
    EXPECT_EQ(start->height, 1964);
    EXPECT_TRUE(*start == pictureOf([](const std::string&) { return true; })) << "the whole demo bar, before the program";

    // The onboarding floats over the desktop, and its pages differ.
    auto read = [&](const char* name) {
        auto picture = PNG::read(demo / name);
        EXPECT_TRUE(picture) << name << ": " << (picture ? std::string() : picture.error());
        return picture ? *picture : Bitmap{};
    };
    const auto bar = [](const Bitmap& picture) { return picture.cropped(0, 0, 3024, 74); };
    const auto below = [](const Bitmap& picture) { return picture.cropped(0, 74, 3024, 1890); };
    const Bitmap welcome = read("02-onboarding-welcome.png");
    const Bitmap granted = read("03-onboarding-access-granted.png");
    const Bitmap tucked = read("04-onboarding-tucked.png");
    EXPECT_FALSE(below(welcome) == below(*start)) << "the onboarding window";
    EXPECT_FALSE(below(granted) == below(welcome)) << "the access step";
    EXPECT_FALSE(below(tucked) == below(granted)) << "the exercise";

    auto concealed = PNG::read(demo / "05-concealed.png");
    ASSERT_TRUE(concealed) << concealed.error();
    // Right of the program's chevron lie the visible items alone: the system's four and seven
    // applications' (22 pt each), from 8 pt left of the display's right edge.
    const int visibleWidth = 2 * (8 + 124 + 30 + 30 + 30 + 7 * 22);
    const Bitmap expected = pictureOf([](const std::string& bundle) { return !putAway.contains(bundle); });
    const auto band = [&](const Bitmap& picture) { return picture.cropped(3024 - visibleWidth, 0, visibleWidth, 74); };
    EXPECT_TRUE(band(*concealed) == band(expected)) << "the bar right of the chevron shows the visible items only";
    EXPECT_FALSE(band(*concealed) == band(*start));
    // Below the bar nothing changed.
    EXPECT_TRUE(concealed->cropped(0, 74, 3024, 1890) == start->cropped(0, 74, 3024, 1890));

    // Then the user's steps, one picture each: the bar shows more while Hidden is out and again
    // while Always Hidden is out too, and the same as concealed once it hides again; a pressed
    // item's menu hangs below the bar.
    const Bitmap hover = read("06-hover-reveals-hidden.png");
    const Bitmap rehidden = read("07-rehidden.png");
    const Bitmap all = read("08-chevron-shows-always-hidden.png");
    const Bitmap shortcut = read("09-shortcut-opens-hidden-item.png");
    const Bitmap overflow = read("10-shortcut-reaches-behind-overflow.png");
    const Bitmap commandBar = read("11-command-bar-search.png");
    const Bitmap panel = read("12-panel-opened-by-chevron.png");
    const Bitmap search = read("13-panel-search.png");
    const Bitmap general = read("14-settings-general.png");
    const Bitmap behavior = read("15-settings-behavior.png");
    const Bitmap editor = read("16-menu-bar-editor.png");
    const Bitmap searchPane = read("17-settings-search.png");
    const Bitmap link = read("18-link-opens-search.png");
    const Bitmap covered = read("19-live-activity-covers-the-bar.png");
    EXPECT_FALSE(bar(hover) == bar(*concealed)) << "Hidden out on hover";
    EXPECT_TRUE(bar(rehidden) == bar(*concealed)) << "concealed again after the pointer left";
    EXPECT_FALSE(bar(all) == bar(hover)) << "Always Hidden out too";
    EXPECT_FALSE(below(shortcut) == below(*concealed)) << "the pressed item's menu";
    EXPECT_FALSE(below(overflow) == below(*concealed)) << "the menu of the item behind the «";
    EXPECT_FALSE(below(commandBar) == below(*concealed)) << "the command bar under the bar";
    EXPECT_FALSE(below(panel) == below(*concealed)) << "the panel under the bar";
    EXPECT_FALSE(below(search) == below(panel)) << "the search typed into the panel";
    EXPECT_FALSE(below(general) == below(search)) << "the settings window on General";
    EXPECT_FALSE(below(behavior) == below(general)) << "the settings window on Behavior";
    EXPECT_FALSE(below(editor) == below(behavior)) << "the settings window on Menu Bar";
    EXPECT_FALSE(below(searchPane) == below(editor)) << "the settings window on Search, typed into";
    EXPECT_FALSE(below(link) == below(searchPane)) << "the command bar the link opened";
    EXPECT_FALSE(bar(covered) == bar(link)) << "live mode's cover with the activity's pill drawn on it";
    EXPECT_FALSE(below(covered) == below(link)) << "the command bar the link opened closed";
    const auto text = test::readFile(log);
    for (const char* line : {"ax: prompt requested (press 1, reset=false)", "demo: Ambrel allowed in the system's Accessibility alert",
                             "ax: trusted=true", "demo: \"Start using Ambrel\" pressed", "link: search",
                             "search: opened (link)", "demo: a Live Activity of Parcelo starts",
                             "livemirror: activities running — wanted true"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("demo: no \""), std::string::npos) << "every button the demo presses is there";
    EXPECT_EQ(text.find("demo: the second start"), std::string::npos) << "the second start handed its link over";
    EXPECT_NE(text.find("panel: open (statusItem)"), std::string::npos);
    EXPECT_NE(text.find("search demo: rank 2 char(s)"), std::string::npos) << "typed into the Search pane's bar";
    EXPECT_NE(text.find("press: bundle:com.example.meetvia (primary) — concealed, revealed alone"), std::string::npos);
    EXPECT_NE(text.find("press: bundle:com.example.duskshift (primary) — behind the «"), std::string::npos);
    EXPECT_NE(text.find("livemirror: live at "), std::string::npos) << "live mode covered the bar";
    EXPECT_NE(text.find("livemirror: display 1 mirrors [Parcelo "), std::string::npos) << "the pill mirrored on the cover";
    // A conceal after a reveal held long, or an icon moved into a hidden section, is a new plan,
    // not an assertion the system tore down; the grouper's pass counts as a satisfied edit.
    EXPECT_EQ(text.find("assertion lost"), std::string::npos) << "no false teardown";
    EXPECT_NE(text.find("group: edit satisfied"), std::string::npos) << "the group pass settled its edit";

    // The panel's passes bring out the program's own separator beside the tiles' icons and cut it
    // too: its picture is kept (the divider reads the separator's ink width from it), while the
    // panel's line counts only the tiles it wanted.
    const std::regex passLine("panel: pass pictured (\\d+) of (\\d+) wanted");
    int passes = 0;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), passLine); at != std::sregex_iterator(); ++at) {
        ++passes;
        EXPECT_LE(std::stoi((*at)[1]), std::stoi((*at)[2])) << at->str();
    }
    EXPECT_GT(passes, 0) << "the panel's open pictured its tiles";
    const auto kept = test::readFile(demo / "home" / "Library" / "Caches" / "app.vesk9.Trelis" / "panel-pictures.plist");
    EXPECT_NE(kept.find("Trelis.Separator."), std::string::npos) << "the separator's picture is kept";
}

// Two demo runs one after the other in one folder, as a user plays it again: the second run keeps
// the first one's home (its settings, its record of the Live Activity started last) and plays to
// the end all the same: it boots with no activity running, the one it starts brings live mode,
// and it writes every picture the first one wrote past the onboarding.
TEST(AmbrelDemoTest, ASecondRunInTheSameFolderPlaysToTheEnd) {
    test::TempHome home;
    const fs::path demo = home.path() / "demo";
    const fs::path log = demo / "ambrel.log";
    std::set<std::string> firstPictures;
    for (int run = 0; run < 2; ++run) {
        pid_t pid = test::launch(program, {"--demo", demo.string()});
        ASSERT_GT(pid, 0);
        test::EndsWithTheTest endsWithTheTest{pid};
        const std::string mark = "pid " + std::to_string(pid) + ", started ";
        const auto thisRun = [&] {
            const auto text = test::readFile(log);
            const auto at = text.find(mark);
            return at == std::string::npos ? std::string() : text.substr(at);
        };
        ASSERT_TRUE(test::eventually([&] { return thisRun().find("demo: scenario done") != std::string::npos; }, 240s))
            << "run " << run + 1 << ":\n" << thisRun();
        kill(pid, SIGINT);
        int status = 0;
        ASSERT_TRUE(test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run + 1;
        // The run boots with no activity running (an earlier run's was another agent's), and the
        // one it starts is heard as a new one: live mode is wanted from that moment on.
        const auto text = thisRun();
        EXPECT_NE(text.find("liveactivity: boot none running"), std::string::npos) << "run " << run + 1 << ":\n" << text;
        const auto started = text.find("demo: a Live Activity of Parcelo starts");
        ASSERT_NE(started, std::string::npos) << "run " << run + 1;
        const auto wanted = text.find("livemirror: activities running — wanted true");
        EXPECT_TRUE(wanted != std::string::npos && wanted > started) << "run " << run + 1 << ":\n" << text;
        EXPECT_NE(text.find("livemirror: display 1 mirrors [Parcelo ", started), std::string::npos) << "run " << run + 1;
        std::set<std::string> pictures;
        for (const auto& entry : fs::directory_iterator(demo))
            if (entry.path().extension() == ".png") pictures.insert(entry.path().filename().string());
        if (run == 0) {
            EXPECT_TRUE(pictures.contains("19-live-activity-covers-the-bar.png"));
            // The onboarding was walked once: a later run starts with it done.
            for (const auto& name : pictures)
                if (!name.starts_with("02-") && !name.starts_with("03-") && !name.starts_with("04-"))
                    firstPictures.insert(name);
            // The second run's pictures are its own.
            for (const auto& name : pictures) fs::remove(demo / name);
        } else {
            EXPECT_EQ(pictures, firstPictures);
        }
    }
}

} // namespace
} // namespace trelis
