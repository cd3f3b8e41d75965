// The pill mirrors in live mode on the simulated desktop, started through the program's own
// assembly, on virtual time: pills found and keyed, a ticking timer followed, a pill that goes,
// clicks on a mirror that open and close its card, and the Live Activity extra's press.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LivePictures.h"
#include "platform/Clock.h"
#include "platform/Runtime.h"
#include "sim/SimPills.h"
#include "sim/SimViewGraphics.h"

#include <algorithm>
#include <cmath>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PillMirrorScenarioTest : public LiveModeFixture {
protected:
    // The picture a mirror's text layer would hold for `text`: white, in the mirrors' clock face,
    // centred on the layer as the mirror lays its texts out.
    Bitmap paintedAs(const LiveMirror::PillMirror& m, std::size_t index, const std::string& text) {
        const Rect frame = m.textLayers.at(index)->frame();
        const auto face = LivePictures::pillFont(false, std::max(6.0, m.bits.at(index).frame.height() / 1.15));
        const Font font = face.bold ? Font{face.size, true} : Font::of(face.size, FontWeight::semibold, face.monospacedDigits);
        auto& graphics = desktop->viewGraphics();
        const double width = graphics.measure(text, font, std::nullopt).size.width;
        const DrawCommand::Text command{Rect::make((frame.width() - width) / 2, 0, width, frame.height()), text, font,
                                        std::nullopt, 0xFFFFFFFF, {}};
        return graphics.paint({command}, Size{frame.width(), frame.height()}, 2, 0x00000000);
    }

    std::vector<std::string> keysOnSide() {
        std::vector<std::string> out;
        for (const auto& m : side().mirrors) out.push_back(m.key);
        return out;
    }

    // Runs a mirror click the way the cover's click routing starts it.
    void click(const std::string& key) {
        const auto* m = mirror(key);
        ASSERT_NE(m, nullptr);
        spawnDetached(RunLoop::main(), [live = hub->liveMirror, name = m->name, id = side().id, key] {
            return live->clickMirror(name, id, key);
        });
    }

    void enterWith(const std::vector<std::pair<std::string, SimPill>>& pills) {
        for (const auto& [bundle, pill] : pills) addPill(bundle, pill);
        started();
        report(static_cast<int>(pills.size()));
        time.runFor(6s);
        ASSERT_TRUE(live().isActive);
        ASSERT_FALSE(live().sides.empty());
    }
};

TEST_F(PillMirrorScenarioTest, FindsEachPillAndFollowsItsTickingTimerOnItsOwn) {
    enterWith({{"com.example.parcelo", timerPill(600)}});
    const auto* m = mirror("com.example.parcelo");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->provisional);
    ASSERT_TRUE(m->copy);
    EXPECT_EQ(m->copy->identifier, "live-activity-pill-com.example.parcelo");
    EXPECT_TRUE(loggedPrefix("livemirror: pills [] → [com.example.parcelo] (display "));
    // The mirror has learnt the countdown and draws the pill's time as it ticks: halfway through a
    // second, its clock text layer holds the picture of the pill's text of that second.
    time.runFor(4s);
    const auto clock = desktop->pills.pill(keys.at("com.example.parcelo.pill"))->texts[0].clock.value();
    const double into = std::fmod(desktop->now() - clock.at, 1.0);
    time.runFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(into < 0.5 ? 0.5 - into : 1.5 - into)));
    m = mirror("com.example.parcelo");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->clock.dir, -1);
    ASSERT_EQ(m->clock.index, 0);
    ASSERT_EQ(m->textLayers.size(), 1u);
    EXPECT_FALSE(m->containerHidden());
    const auto drawn = m->textLayers[0]->contents();
    ASSERT_TRUE(drawn);
    const std::string now = SimPills::clockText(clock, desktop->now());
    const std::string before = SimPills::clockText(clock, desktop->now() - 1);
    ASSERT_NE(now, before);
    EXPECT_TRUE(*drawn == paintedAs(*m, 0, now)) << "the pill shows " << now;
    EXPECT_FALSE(*drawn == paintedAs(*m, 0, before));
    // A ticking clock is not a text change worth a line every second.
    EXPECT_LE(std::ranges::count_if(lines(), [](const auto& line) { return line.find("\" text [") != std::string::npos; }), 2);
}

TEST_F(PillMirrorScenarioTest, TwoPillsOfOneNameAreToldApartAndAPillThatGoesLeavesAfterTwoLooks) {
    SimPill first = timerPill(300), second = timerPill(900);
    enterWith({{"com.example.parcelo", first}});
    // A second pill named alike: its key gets " #2".
    SimItemSpec spec;
    spec.pid = desktop->agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = "live-activity-pill-com.example.parcelo.second";
    spec.description = "com.example.parcelo";
    spec.width = 64;
    const auto twin = desktop->addItem(spec);
    desktop->pills.set(twin, second);
    report(2);
    time.runFor(3s);
    auto keysNow = keysOnSide();
    std::ranges::sort(keysNow);
    EXPECT_EQ(keysNow, (std::vector<std::string>{"com.example.parcelo", "com.example.parcelo #2"}));

    clearLog();
    desktop->removeItem(twin);
    time.runFor(6s);
    EXPECT_EQ(keysOnSide(), (std::vector<std::string>{"com.example.parcelo"}));
    EXPECT_TRUE(loggedPrefix("livemirror: pills [") && loggedPrefix("livemirror: pills [com.example.parcelo"));
    bool dropLine = false;
    for (const auto& line : lines())
        dropLine = dropLine || (line.find("#2") != std::string::npos && line.ends_with("] → [com.example.parcelo] (display " +
                                                                                       std::to_string(side().id) + ")"));
    EXPECT_TRUE(dropLine);
}

TEST_F(PillMirrorScenarioTest, AClickOnAMirrorOpensItsCardAndAClickWhileItIsUpClosesIt) {
    enterWith({{"com.example.parcelo", timerPill(600, "Parcel on its way")}});
    click("com.example.parcelo");
    time.runFor(2s);
    ASSERT_EQ(desktop->pills.openCards().size(), 1u);
    EXPECT_TRUE(loggedPrefix("livemirror: card — AX press on the pill \"com.example.parcelo\" (mirror click) → "
                             "success (fresh pill) in "));
    EXPECT_TRUE(loggedPrefix("livemirror: click — \"com.example.parcelo\" card open=false action=press result=success "
                             "(fresh pill) in "));
    // The card is not named for the pill's description here, so the open check sees another card up.
    clearLog();
    // A click while the card is up is the click that closes it; the simulated card stays, so the
    // watch presses the pill after 1.4 s and the card goes.
    desktop->pills.closeCards();
    SimPill named = timerPill(600, "com.example.parcelo");
    desktop->pills.set(keys.at("com.example.parcelo.pill"), named);
    desktop->accessibilityPress(keys.at("com.example.parcelo.pill"));
    ASSERT_EQ(desktop->pills.openCards().size(), 1u);
    click("com.example.parcelo");
    time.runFor(3s);
    EXPECT_TRUE(loggedPrefix("livemirror: click — \"com.example.parcelo\" card open=true action=close result=the click "
                             "closes it, no press (display "));
    EXPECT_TRUE(loggedPrefix("livemirror: card still open 1.4s after the click — pressing the pill (ax ok, 1 window(s) ["));
    EXPECT_TRUE(loggedPrefix("livemirror: click — card open=true action=press (fallback) result=success (fresh pill) in "));
    EXPECT_TRUE(desktop->pills.openCards().empty());
}

TEST_F(PillMirrorScenarioTest, APressThatOpensNoCardOrIsRefusedSaysSo) {
    SimPill pill = timerPill(600, "com.example.parcelo");
    pill.cardOpens = false;
    enterWith({{"com.example.parcelo", pill}});
    click("com.example.parcelo");
    time.runFor(2s);
    EXPECT_TRUE(loggedPrefix("livemirror: card \"com.example.parcelo\" did not open within 1.2s of the press — ax ok, "
                             "0 window(s) []"));
    clearLog();
    desktop->accessibilityPressRefusals[keys.at("com.example.parcelo.pill")] = AXErrorCode::cannotComplete;
    click("com.example.parcelo");
    time.runFor(2s);
    // The mirror's kept element is the fresh copy itself, so only the fresh press is tried.
    EXPECT_TRUE(loggedPrefix("livemirror: card — AX press on the pill \"com.example.parcelo\" (mirror click) → fresh pill "
                             "error -25204, kept pill error -25204 in "));
}

TEST_F(PillMirrorScenarioTest, AMirrorDrawnFromMemoryIsNeverPressedThroughAnElementOfItsOwn) {
    enterWith({{"com.example.parcelo", timerPill(600, "com.example.parcelo")}});
    time.runFor(2s);
    // A mirror remembered from before, with its kept still, whose pill has not come back.
    const auto& shown = *mirror("com.example.parcelo");
    ASSERT_TRUE(shown.still && shown.look && shown.visual);
    const std::string id = std::to_string(side().id);
    live().kept[id + "|com.example.flightly"] = live().kept.at(id + "|com.example.parcelo");
    live().remembered[side().id] = {shown.visual->minX() + 200,
                                    {{"com.example.flightly", "com.example.flightly", false, *shown.visual, {}, {}}}};
    live().drawMirrorsFromMemory(side());
    const auto* drawn = mirror("com.example.flightly");
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->provisional);
    EXPECT_FALSE(drawn->copy);
    spawnDetached(RunLoop::main(), [live = hub->liveMirror, id = side().id]() -> Task<void> {
        (void)co_await live->openCard("test", id, std::string("com.example.flightly"));
    });
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("livemirror: card — AX press on the pill \"com.example.flightly\" (test) → no pill found in "));
    EXPECT_TRUE(desktop->pills.openCards().empty());
}

TEST_F(PillMirrorScenarioTest, AfterAHandOverTheMirrorsAreDrawnFromMemoryUntilThePillIsBack) {
    enterWith({{"com.example.parcelo", timerPill(600)}});
    time.runFor(4s);
    ASSERT_NE(mirror("com.example.parcelo"), nullptr);
    ASSERT_TRUE(mirror("com.example.parcelo")->still);
    const auto display = side().id;
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    RevealFixture::click(700, 10);  // a click on the bar hands it over to the normal reveal
    time.runFor(1s);
    ASSERT_FALSE(live().isActive);
    ASSERT_TRUE(live().remembered.contains(display));
    time.runFor(7s);
    clearLog();
    RevealFixture::click(400, 600);  // a click elsewhere conceals, and live mode comes back
    // The mirror is drawn from memory as soon as the cover is up, its clock carried on to the pill's
    // time; the pill's own reading takes it over.
    time.runFor(6s);
    EXPECT_TRUE(logged("livemirror: display " + std::to_string(display) +
                       " mirrors from memory [com.example.parcelo] — the kept stills and the last texts, the pills' own come back"));
    EXPECT_FALSE(live().remembered.contains(display));
    EXPECT_LT(indexOf("livemirror: display " + std::to_string(display) + " mirrors from memory ["),
              indexOf("livemirror: assertion down at "));
    EXPECT_TRUE(logged("livemirror: display " + std::to_string(display) +
                       " pill \"com.example.parcelo\" is back — its mirror, drawn from memory, takes it over"));
    ASSERT_NE(mirror("com.example.parcelo"), nullptr);
    EXPECT_FALSE(mirror("com.example.parcelo")->provisional);
    EXPECT_TRUE(live().isActive);
}

TEST_F(PillMirrorScenarioTest, TheLiveActivityExtrasPressReachesThePillThroughLiveMode) {
    enterWith({{"com.example.parcelo", timerPill(600, "com.example.parcelo")}, {"com.example.flightly", timerPill(60)}});
    spawnDetached(RunLoop::main(), [hub = hub]() { return hub->pressLiveActivityPill(std::nullopt); });
    time.runFor(1s);
    EXPECT_TRUE(logged("liveactivity: press the only pill on the bar — nothing names this one, and more than one pill is up"));
    spawnDetached(RunLoop::main(), [hub = hub]() { return hub->pressLiveActivityPill(std::string("com.example.parcelo")); });
    time.runFor(1s);
    EXPECT_TRUE(logged("liveactivity: press com.example.parcelo on the bar — success (fresh pill)"));
    EXPECT_EQ(desktop->pills.openCards().size(), 1u);
}

} // namespace
} // namespace trelis::test
