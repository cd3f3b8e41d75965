// A settings pane of some 300 views (sections of a title, rows of a symbol, a text, a spacer and a
// switch, dividers, a row of buttons) in an opaque 480 × 1400 window on a 2× display, where the
// windows' pictures are drawn: laying it out, the redraw a person's click on a switch costs, the
// whole update a change of one text costs (layout, drawing, Accessibility), and a text measurement
// the cache already holds; and a long lazy list scrolled by a row. Budgets: layout under 2 ms, the
// redraw after a click under 2 ms, an update after one changed text under 0.3 ms, a hit test under
// 5 µs, a cached measurement under 0.2 µs.
//
// The first picture of a window that opens (laid out and drawn whole into a picture of its own,
// nothing kept from an earlier one): the pane, and shadows with an angular gradient, each under
// 8 ms. A window a person opens should show its content in the frame it opens in (16.7 ms at
// 60 Hz); this part of the settings window's first picture may take half of that, leaving the rest
// to its layout and its other views.

#include "PointerEvents.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewHitTest.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewPainting.h"
#include "sim/SimDesktop.h"
#include "sim/SimViewGraphics.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelis {
namespace {

// `flipped` is the switch of the third section's first row, which reports its flips to `flip`.
View settingsPane(const std::string& changing, bool flipped = true, std::function<void(bool)> flip = [](bool) {}) {
    std::vector<View> sections;
    for (int section = 0; section < 6; ++section) {
        std::vector<View> rows{Views::text("Section " + std::to_string(section + 1)).bold()};
        for (int row = 0; row < 8; ++row) {
            const std::string title = section == 0 && row == 0 ? changing : "Setting " + std::to_string(section * 8 + row);
            const bool flipping = section == 2 && row == 0;
            rows.push_back(Views::hStack({Views::symbol("clock"), Views::text(title), Views::spacer(),
                                          flipping ? Views::toggle("", flipped, flip).id("flipped-switch")
                                                : Views::toggle("", row % 2 == 0, [](bool) {})}));
            rows.push_back(Views::divider());
        }
        rows.push_back(Views::hStack({Views::spacer(), Views::button("Reset", [] {}), Views::button("Apply", [] {}, ButtonStyle::prominent)}));
        sections.push_back(Views::vStack(std::move(rows), HorizontalAlignment::leading, 6).padding(10));
    }
    return Views::vStack(std::move(sections), HorizontalAlignment::leading, 4).padding(12);
}

struct Pane {
    Pane() {
        desktop.addDisplay({1, Rect::make(0, 0, 1600, 1600), 24, 2});
        WindowSpec spec;
        spec.frame = Rect::make(100, 100, 480, 1400);
        spec.opaque = true;
        host = std::make_unique<ViewHost>(desktop.services(), spec, settingsPane("Launch at login"));
    }
    PlacedView place() { return layout.place(view, Rect::make(0, 0, 480, 1400), {}); }

    VirtualTime time;
    SimDesktop desktop{runtimeTimeSource()};
    std::unique_ptr<ViewHost> host;
    TextMeasurer texts{desktop.viewGraphics()};
    ViewLayout layout{texts, desktop.viewGraphics()};
    const View view = settingsPane("Launch at login");
};

void layoutOfAPane(benchmark::State& state) {
    Pane pane;
    for (auto _ : state) benchmark::DoNotOptimize(pane.place());
}
BENCHMARK(layoutOfAPane)->Unit(benchmark::kMillisecond);

// The pane's first layout in a window: nothing measured or placed before.
void firstLayoutOfAPane(benchmark::State& state) {
    Pane pane;
    for (auto _ : state) {
        ViewLayout fresh{pane.texts, pane.desktop.viewGraphics()};
        benchmark::DoNotOptimize(fresh.place(pane.view, Rect::make(0, 0, 480, 1400), {}));
    }
}
BENCHMARK(firstLayoutOfAPane)->Unit(benchmark::kMillisecond);

// The pane's first picture: laid out and drawn whole at 2× into a picture of its own.
void firstPictureOfAPane(benchmark::State& state) {
    Pane pane;
    for (auto _ : state) {
        const auto drawings = ViewPainting::drawings(pane.place(), [](const std::string&) { return ControlState{}; });
        benchmark::DoNotOptimize(pane.desktop.viewGraphics().paint(drawings, {480, 1400}, 2, 0xFFECECEC));
    }
}
BENCHMARK(firstPictureOfAPane)->Unit(benchmark::kMillisecond);

// A person clicks a switch in the middle of the pane, the pointer resting on it: the button goes
// down and up through the window server, the switch flips and the window is given the pane with
// it flipped, as a settings window redraws on a change of its state. Timed from the press to the window
// showing the new picture: every update on the way (the press look's, the release's, the new
// pane's), each laid out, compared with what the window shows, painted again where it changed
// and published to Accessibility.
void redrawAfterAFlippedSwitch(benchmark::State& state) {
    Pane pane;
    pane.host->show();
    bool on = true;
    std::function<void(bool)> flip = [&](bool next) {
        on = next;
        pane.host->setRoot(settingsPane("Launch at login", on, flip));
    };
    pane.host->setRoot(settingsPane("Launch at login", on, flip));
    pane.time.runUntilIdle();
    const PlacedView* found = nullptr;
    const std::function<void(const PlacedView&)> find = [&](const PlacedView& view) {
        if (!found && view.identity.ends_with("#flipped-switch")) found = &view;
        for (const auto& child : view.children) find(child);
    };
    find(pane.host->laidOut());
    if (!found) {
        state.SkipWithError("no switch in the pane");
        return;
    }
    // Global points, y down from the top of the display.
    const Rect onScreen = pane.host->screenRect(found->frame);
    const Point middle{onScreen.midX(), 1600 - onScreen.midY()};
    const auto post = [&](EventType type) { postPointer(pane.desktop, type, middle); };
    post(EventType::mouseMoved);
    pane.time.runUntilIdle();
    benchmark::IterationCount flips = 0;
    for (auto _ : state) {
        const bool was = on;
        post(EventType::leftMouseDown);
        post(EventType::leftMouseUp);
        pane.time.runUntilIdle();
        flips += on != was;
    }
    if (flips != state.iterations()) state.SkipWithError("a click did not flip the switch");
}
BENCHMARK(redrawAfterAFlippedSwitch)->Unit(benchmark::kMillisecond);

void updateAfterOneChangedText(benchmark::State& state) {
    Pane pane;
    int round = 0;
    for (auto _ : state) pane.host->setRoot(settingsPane("Launch at login " + std::to_string(round++ % 2)));
}
BENCHMARK(updateAfterOneChangedText)->Unit(benchmark::kMillisecond);

void hitTestOfAPane(benchmark::State& state) {
    Pane pane;
    const PlacedView placed = pane.place();
    // A switch near the bottom: the walk goes through most of the tree front to back first.
    for (auto _ : state) benchmark::DoNotOptimize(ViewHitTest::control(ViewHitTest::path(placed, {440, 1250})));
}
BENCHMARK(hitTestOfAPane)->Unit(benchmark::kMicrosecond);

// A list of 10,000 rows made on demand, scrolled by a row: only the rows in the viewport are made,
// laid out and drawn.
void scrollingALongLazyList(benchmark::State& state) {
    Pane pane;
    pane.host->setRoot(Views::scrollView(Views::lazyVStack(10000, 24, [](std::size_t row) {
                                             return Views::hStack({Views::symbol("clock"), Views::text("Item " + std::to_string(row)),
                                                                   Views::spacer(), Views::toggle("", row % 2 == 0, [](bool) {})});
                                         }, HorizontalAlignment::leading, 0))
                           .id("list"));
    int step = 0;
    for (auto _ : state) pane.host->setScrollOffset("list", {0, 24.0 * (++step % 400)});
}
BENCHMARK(scrollingALongLazyList)->Unit(benchmark::kMillisecond);

// The newer drawings at a settings window's scale: a 176-point hue disc (an angular gradient in a
// circle, under a radial whitening) and a grid of twelve cards with soft shadows and dashed
// borders, drawn whole at 2× as a first picture is: by drawing graphics that keep nothing yet.
void drawingShadowsAndAnAngularGradient(benchmark::State& state) {
    Pane pane;
    std::vector<GradientStop> hues;
    for (int i = 0; i <= 6; ++i)
        hues.push_back({ViewColour::fixed(i % 3 == 0 ? 0xFFFF0000 : i % 3 == 1 ? 0xFF00FF00 : 0xFF0000FF), i / 6.0});
    std::vector<View> cards;
    for (int i = 0; i < 12; ++i)
        cards.push_back(Views::zStack({Views::roundedRectangle(10, ViewColour::of(ViewColour::Role::controlFill))
                                           .shadow(ViewColour::fixed(0x33000000), 4, 0, 1),
                                       Views::strokeBorder(ShapeKind::roundedRectangle, {.lineWidth = 1, .dash = {4, 3}}, std::nullopt, 10),
                                       Views::text("Card " + std::to_string(i))})
                            .frame(100, 60));
    const View window = Views::vStack({Views::zStack({Views::angularGradient(hues).clipShape(ShapeKind::circle),
                                                      Views::radialGradient({{ViewColour::fixed(0xFFFFFFFF), 0}, {ViewColour::fixed(0x00FFFFFF), 1}},
                                                                            UnitPoint::center, 0, 88)})
                                           .frame(176, 176),
                                       Views::grid({GridColumn::flexible(), GridColumn::flexible(), GridColumn::flexible(), GridColumn::flexible()},
                                                   std::move(cards), 12, 12)})
                            .padding(16);
    const PlacedView placed = pane.layout.place(window, Rect::make(0, 0, 480, 460), {});
    const auto drawings = ViewPainting::drawings(placed, [](const std::string&) { return ControlState{}; });
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<SimViewGraphics>(pane.desktop.imagery());
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->paint(drawings, {480, 460}, 2, 0xFFFFFFFF));
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(drawingShadowsAndAnAngularGradient)->Unit(benchmark::kMillisecond);

void cachedTextMeasurement(benchmark::State& state) {
    Pane pane;
    pane.texts.measure("Launch at login", Font{}, 200.0);
    for (auto _ : state) benchmark::DoNotOptimize(pane.texts.measure("Launch at login", Font{}, 200.0));
}
BENCHMARK(cachedTextMeasurement);

} // namespace
} // namespace trelis
