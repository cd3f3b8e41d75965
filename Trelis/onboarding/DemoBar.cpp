/*
 * Draws the sample bar from a few state fields and changes those fields on a timer or by a drag.
 * body() builds a new view tree from hidden, dragOffset, dragTucked and starGrown. The tasks and
 * gesture closures in that tree write the fields and then call `changed`, which has to lead to
 * another body() call for the new state to be seen. In loop mode a coroutine flips hidden; in
 * interactive mode the drag handlers move the star and finally tuck it.
 */
#include "Trelis/onboarding/DemoBar.h"

#include "Trelis/onboarding/OnboardingLook.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <limits>

#include <chrono>

namespace trelis {

namespace {

using namespace std::chrono_literals;
using namespace OnboardingLook;

View tile(const std::string& symbol, bool highlighted) {
    return Views::symbol(symbol)
        .font({13, false})
        .foreground(highlighted ? accent() : inkColour(0.85))
        .frame(28, 28)
        .background(Views::circle(highlighted ? accent(0.14) : inkColour(0.05)));
}

} // namespace

// The bar has to be owned by a shared_ptr, since body() calls shared_from_this(). Plain `new` is
// used because make_shared cannot reach the private constructor.
std::shared_ptr<DemoBar> DemoBar::make(Mode mode, std::function<void()> changed, std::function<void()> tucked) {
    return std::shared_ptr<DemoBar>(new DemoBar(mode, std::move(changed), std::move(tucked)));
}

DemoBar::DemoBar(Mode mode, std::function<void()> changed, std::function<void()> tucked)
    : mode(mode), changed(std::move(changed)), tucked(std::move(tucked)) {}

View DemoBar::body() const {
    RunLoop::assertMainThread();
    const bool interactive = mode == Mode::interactive;
    std::vector<View> left;
    const auto n = hideableSymbols.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The icon next to the chevron folds first, the farthest 0.15 s later.
        left.push_back(tile(hideableSymbols[i], false)
                           .opacity(hidden ? 0 : 1)
                           .scaleEffect(hidden ? 0.5 : 1, UnitPoint::trailing)
                           .frame({.width = hidden ? 0.0 : 28.0, .alignment = Alignment::trailing})
                           .clipped()
                           .animation(quickSpring().delay(double(n - 1 - i) * 0.05), hidden ? "hidden" : "out"));
    }
    // Once tucked, the star is drawn here beside the chevron and the draggable one below is no
    // longer built, so it cannot be dragged back.
    if (interactive && dragTucked) {
        // Comes in fading and growing from 0.4; the task lets it grow once it stands there.
        auto weak = std::weak_ptr<DemoBar>(std::const_pointer_cast<DemoBar>(shared_from_this()));
        left.push_back(tile("star", false)
                           .opacity(0.35)
                           .scaleEffect(starGrown ? 1 : 0.4)
                           .animation(quickSpring(), starGrown ? "grown" : "small")
                           .task([weak]() -> Task<void> {
                               // The flag lets the growth be asked for once per bar, however often
                               // this task is started.
                               if (auto self = weak.lock(); self && !self->starGrown) {
                                   self->starGrown = true;
                                   if (self->changed) self->changed();
                               }
                               co_return;
                           })
                           .id("tucked star")
                           .transition(Transition::opacity().animation(quickSpring())));
    }

    // The leading spacer pushes the row to the right edge. Four icons of 28 points with three gaps
    // of 10 take 142 points; hidden, both widths and gaps are 0, so the group closes up
    // completely.
    std::vector<View> row{Views::spacer(0), Views::hStack(std::move(left), VerticalAlignment::center, hidden ? 0 : 10),
                          Views::symbol("chevron.compact.left").font(Font::of(15, FontWeight::semibold)).foreground(accent()).frame({.width = 20})};
    if (interactive && !dragTucked) {
        // body() is const, so shared_from_this() gives a pointer to const; the cast is needed
        // because the handlers change state.
        auto weak = std::weak_ptr<DemoBar>(std::const_pointer_cast<DemoBar>(shared_from_this()));
        // Measured against the whole bar, which stays put, and not against the star, which is
        // itself offset by this translation.
        DragGestureSpec drag{.minimumDistance = 10,
                             .coordinateSpace = "demo bar",
                             .onChanged = [weak](const DragValue& value) {
                                 if (auto self = weak.lock()) self->dragChanged(value.translation().x);
                             },
                             .onEnded = [weak](const DragValue& value) {
                                 if (auto self = weak.lock()) self->dragEnded(value.translation().x);
                             }};
        // The animation is keyed on the number of drops, not on the offset: the star follows the
        // pointer directly and springs only when let go.
        row.push_back(tile("star", true)
                          .offset(dragOffset, 0)
                          .animation(quickSpring(), std::to_string(settles))
                          .help("Drag me left of the chevron")
                          .gesture(std::move(drag)));
    }
    std::vector<View> staying;
    for (const auto& symbol : stayingSymbols) staying.push_back(tile(symbol, false));
    row.push_back(Views::hStack(std::move(staying), VerticalAlignment::center, 10));
    row.push_back(Views::text("14:50", {TextRun{0, 5, FontWeight::medium, true, 0}})
                      .font({12, false})
                      .foreground(inkColour(0.8)));

    auto bar = Views::hStack(std::move(row), VerticalAlignment::center, 10)
                   .padding({0, 16, 0, 22})
                   .frame({.height = height, .maxWidth = std::numeric_limits<double>::infinity()})
                   .background(Views::roundedRectangle(12, ViewColour::fixed(card))
                                   .shadow(ViewColour::fixed(0xFF000000).withOpacity(0.35), 18, 0, 8))
                   .coordinateSpace("demo bar");
    if (mode != Mode::loop) return bar;
    auto weak = std::weak_ptr<DemoBar>(std::const_pointer_cast<DemoBar>(shared_from_this()));
    return bar.task([weak]() -> Task<void> {
        // The lock lasts across the wait, so the bar lives until loop() returns.
        if (auto self = weak.lock()) co_await self->loop();
    });
}

// Runs while the bar is on screen; its task is cancelled when the bar leaves.
Task<void> DemoBar::loop() {
    // The first fold comes after 1.2 s; from then on the icons are away for 2.2 s and out for 2.6
    // s, a cycle of 4.8 s.
    auto weak = weak_from_this();
    if (!co_await sleepFor(1200ms)) co_return;
    while (true) {
        if (auto self = weak.lock()) {
            self->hidden = true;
            if (self->changed) self->changed();
        }
        // A fold cut short by the bar leaving still unfolds before the loop ends.
        (void)co_await sleepFor(2200ms);
        if (auto self = weak.lock()) {
            self->hidden = false;
            if (self->changed) self->changed();
        }
        if (!co_await sleepFor(2600ms)) co_return;
    }
}

void DemoBar::dragChanged(double translation) {
    dragOffset = translation;
    if (changed) changed();
}

// Ending at -46 is not far enough, -47 tucks the star. `tucked` is called before `changed`, so the
// listener has noted the tuck by the time the redraw is asked for.
void DemoBar::dragEnded(double translation) {
    if (translation < -tuckDistance && !dragTucked) {
        dragTucked = true;
        if (tucked) tucked();
    }
    dragOffset = 0;
    ++settles;
    if (changed) changed();
}

} // namespace trelis
