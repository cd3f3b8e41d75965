#pragma once

// The application on the realistic simulated bar (Meetvia and Crateship under Hidden, Tunnelo under
// Always Hidden, standing where a user's stand: left of the «, Always Hidden furthest left) with the
// system's Live Activity pills: the agent draws a pill for each running activity, which the
// concealing assertion keeps out of the bar like every other concealed item. Activities are
// reported to live mode as the Live Activities source reports them.

#include "app/reveal/RevealFixture.h"

#include "Trelis/live/LiveMirror.h"
#include "Trelis/press/DisplayUUID.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimWindowServer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace trelis::test {

class LiveModeFixture : public RevealFixture {
protected:
    // The agent's pill for an activity of `bundle`, named for it, showing `pill` (a short text
    // when it shows nothing).
    SimItemKey addPill(const std::string& bundle, SimPill pill = {}, double width = 64) {
        SimItemSpec spec;
        spec.pid = desktop->agentPID();
        spec.shape = SimItemSpec::Shape::agentItem;
        spec.identifier = "live-activity-pill-" + bundle;
        spec.description = bundle;
        spec.width = width;
        const SimItemKey key = keys[bundle + ".pill"] = desktop->addItem(spec);
        if (pill.texts.empty() && pill.images.empty()) pill.texts.push_back({"On its way", Rect::make(8, 4, 48, 16), 0, std::nullopt});
        desktop->pills.set(key, std::move(pill));
        return key;
    }

    // Beacon: a running application whose 22 pt item names itself, so the agent's items answer for
    // it by its identifier; `titledInExtras` also gives it that title in the extras bar's reading.
    void addBeacon(bool titledInExtras) {
        const auto pid = desktop->launch({0, "com.example.beacon", "Beacon", "/Applications/Beacon.app",
                                          "/Applications/Beacon.app/Contents/MacOS/Beacon", true});
        SimItemSpec spec;
        spec.pid = pid;
        spec.title = "Beacon";
        spec.identifier = "Beacon";
        if (titledInExtras) spec.extrasTitle = "Beacon";
        spec.width = 22;
        keys["com.example.beacon"] = desktop->addItem(spec);
    }

    // A pill whose timer counts down from `seconds`, starting now, beside a logo; its card is `card`.
    SimPill timerPill(int seconds, std::optional<std::string> card = std::nullopt) {
        SimPill pill;
        pill.texts.push_back({"", Rect::make(30, 4, 30, 16), 1, SimPillText::Clock{seconds, -1, desktop->now(), false}});
        pill.images.push_back({"glyph", Rect::make(8, 5, 14, 14)});
        pill.card = std::move(card);
        return pill;
    }

    // The hub as the program starts it, with the concealed icons moved where a user's stand.
    std::shared_ptr<AppState> started() {
        auto made = RevealFixture::started();
        if (!placedLeftOfChevron.empty()) {
            placeLeftOfChevron(placedLeftOfChevron);
            time.runFor(std::chrono::seconds(1));
        }
        return made;
    }
    // What `started` moves left of the «; a test of icons out of place (strays among the Visible
    // ones) leaves some where the realistic bar puts them, right of it.
    std::vector<std::string> placedLeftOfChevron = concealedBundles();

    // Always Hidden first, then Hidden: their order on the bar, left to right.
    static std::vector<std::string> concealedBundles() {
        return {"com.example.tunnelo", "com.example.meetvia", "com.example.crateship"};
    }

    // The concealed icons placed left of the « that a still of the first display's bar shows: those
    // standing on the bar whose frame shows the same pixels with the program's windows as without them.
    std::vector<std::string> concealedIconsShowing() const {
        const auto [covered, bare] = barStills();
        if (!covered || !bare) return {"(no still of the bar)"};
        std::vector<std::string> showing;
        for (const auto& bundle : placedLeftOfChevron) {
            if (!onBar(bundle)) continue;
            const auto frame = desktop->frameOnMain(keys.at(bundle));
            if (frame && pixelsDiffering(*covered, *bare, *frame) == 0) showing.push_back(bundle);
        }
        return showing;
    }

    // Stills of the first display's bar at scale 2: as shown, and with the program's windows left out.
    std::pair<std::optional<Bitmap>, std::optional<Bitmap>> barStills() const {
        std::set<WindowNumber> own;
        for (const auto& layer : desktop->windowServer().stack())
            if (layer.state.ownerPID == desktop->ownPID()) own.insert(layer.state.number);
        const Rect band = Rect::make(0, 0, 1512, 24);
        return {SimCompositor::compose(*desktop, {.displayID = 1, .area = band, .scale = 2, .width = 0, .height = 0, .excluded = {}}),
                SimCompositor::compose(*desktop, {.displayID = 1, .area = band, .scale = 2, .width = 0, .height = 0, .excluded = own})};
    }
    // How many pixels of the stretch of `frame` (points) differ between two stills at scale 2.
    static int pixelsDiffering(const Bitmap& one, const Bitmap& other, Rect frame) {
        int differs = 0;
        for (int y = 0; y < one.height; ++y)
            for (int x = static_cast<int>(frame.minX() * 2); x < static_cast<int>(frame.maxX() * 2); ++x)
                if (one.pixel(x, y) != other.pixel(x, y)) ++differs;
        return differs;
    }

    LiveMirror& live() { return *hub->liveMirror; }

    // The first display's side, and its mirror keyed `key` (none when it has none).
    LiveMirror::Side& side() { return live().sides.at(0); }
    LiveMirror::PillMirror* mirror(const std::string& key) {
        for (auto& m : side().mirrors)
            if (m.key == key) return &m;
        return nullptr;
    }

    // Runs in 2 ms steps until `holds` or `limit`, so a test can stop between two steps of live
    // mode's entry; whether it held.
    bool runUntil(const std::function<bool()>& holds, Duration limit = std::chrono::seconds(8)) {
        using namespace std::chrono_literals;
        for (Duration ran{}; ran < limit; ran += 2ms) {
            if (holds()) return true;
            time.runFor(2ms);
        }
        return holds();
    }

    // The source tells live mode how many activities run.
    void report(int count) {
        live().activityChanged(count > 0, count);
        time.runFor(std::chrono::milliseconds(10));
    }

    // A started hub with one pill and its activity reported; runs until live mode is live.
    void liveWithPill(const std::string& bundle = "com.example.parcelo") {
        addPill(bundle);
        started();
        report(1);
        time.runFor(std::chrono::seconds(6));
        EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    }

    // Live with a timer pill whose card the user opened on the real pill; hovers reveal nothing.
    void liveWithCardOpen() {
        addPill("com.example.parcelo", timerPill(600, "com.example.parcelo"));
        started();
        report(1);
        time.runFor(std::chrono::seconds(6));
        ASSERT_TRUE(live().isActive);
        hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
        desktop->accessibilityPress(keys.at("com.example.parcelo.pill"));
        ASSERT_EQ(desktop->pills.openCards().size(), 1u);
        clearLog();
    }

    // A started hub with one pill, beside its display a second that always shows all its icons;
    // the activity not reported yet.
    void startedWithASecondDisplayShowingAll() {
        desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
        addPill("com.example.parcelo");
        started();
        auto key = DisplayUUID::displayUUID(hub->environment().desktop, 2);
        ASSERT_TRUE(key.has_value());
        hub->settings.modify([&](SettingsStore& s) { s.displayOverrides[*key] = DisplayBehavior::alwaysShowAll; });
    }
    // The same, live on both displays.
    void liveWithASecondDisplayShowingAll() {
        startedWithASecondDisplayShowingAll();
        report(1);
        time.runFor(std::chrono::seconds(6));
        ASSERT_TRUE(live().isActive);
        ASSERT_EQ(live().sides.size(), 2u);
        EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    }

    // Where in the log a line starting with `prefix` first stands; -1 when it does not.
    long indexOf(const std::string& prefix) const {
        auto all = lines();
        auto found = std::ranges::find_if(all, [&](const auto& line) { return line.starts_with(prefix); });
        return found == all.end() ? -1 : static_cast<long>(found - all.begin());
    }
    // How many lines start with `prefix`.
    int countPrefix(const std::string& prefix) const {
        auto all = lines();
        return static_cast<int>(std::ranges::count_if(all, [&](const auto& line) { return line.starts_with(prefix); }));
    }

    std::vector<std::string> liveLines() const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with("livemirror: ") || line.starts_with("lift: ")) out.push_back(line);
        return out;
    }
};

} // namespace trelis::test
