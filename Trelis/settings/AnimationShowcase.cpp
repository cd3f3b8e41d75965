/*
 * Draws one selectable card per reveal animation and runs a short preview in it, driven by
 * per-card state kept in a map. A hover event marks the card and calls play, which, unless motion
 * is reduced, starts a main-loop task that conceals the miniature bar, waits, and reveals it
 * again, asking for a redraw after both changes. The redraw is expected to call body, which
 * rebuilds the cards from the map. Choosing a card only passes its style to the binding's setter.
 * The owner should call left when the cards leave the screen, so that previews stop and hover
 * marks clear.
 */
#include "Trelis/settings/AnimationShowcase.h"

#include "platform/Layers.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/view/SymbolReplace.h"

#include <limits>
#include <utility>

namespace trelis {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

ViewColour label(double opacity = 1) { return ViewColour::of(ViewColour::Role::label).withOpacity(opacity); }
ViewColour accent(double opacity = 1) { return ViewColour::of(ViewColour::Role::accent).withOpacity(opacity); }

View mark(ViewColour fill) { return Views::roundedRectangle(2, fill).frame(8, 8); }

// Three 8-point marks and two 4-point gaps are 32 points wide, the same 32 that MockBar::body uses
// for its clip frame and slide distance, so change them together.
View marks(ViewColour fill) { return Views::hStack({mark(fill), mark(fill), mark(fill)}, VerticalAlignment::center, 4); }

// No value means the change shows at once. play and cardView both test for it, so the instant
// style neither counts a reveal nor attaches an animation.
std::optional<Animation> revealAnimation(RevealAnimation style) {
    switch (style) {
    case RevealAnimation::instant: return std::nullopt;
    case RevealAnimation::smooth: return Animation::timingCurve(TimingCurve{0.16, 1.0, 0.3, 1.0}, 0.32);
    case RevealAnimation::fade: return Animation::timingCurve(TimingCurve{0.42, 0, 0.58, 1.0}, 0.26);
    }
    return std::nullopt;
}

} // namespace

View MockBar::body() const {
    RunLoop::assertMainThread();
    // Only the smooth style moves: while concealed, its marks sit 32 points to the right, wholly
    // outside the 32-point clip. The fade style keeps them in place and changes opacity alone.
    const bool slidOut = style == RevealAnimation::smooth && !revealed;
    auto hidden = marks(ink)
                      .offset(slidOut ? 32 : 0, 0)
                      .opacity(revealed ? 1 : 0)
                      .frame({.width = 32, .alignment = Alignment::trailing})
                      .clipped();
    // Played only without reduce motion (see `play`), so the full replace effect.
    auto chevron = Views::replacingSymbol(revealed ? "chevron.right" : "chevron.left").font(Font::of(7, FontWeight::heavy)).foreground(ink);
    auto content = Views::hStack({hidden, chevron, marks(label(0.35))}, VerticalAlignment::center, 5).padding({0, 8, 0, 8});
    auto strip = content.frame({.maxWidth = infinity, .alignment = Alignment::trailing}).frame({.height = 22}).background(Views::rectangle(label(0.08)));
    return strip.frame({.maxWidth = infinity, .alignment = Alignment::top})
        .frame({.height = 40, .alignment = Alignment::top})
        .background(Views::rectangle(label(0.05)))
        .clipShape(ShapeKind::roundedRectangle, 6);
}

AnimationShowcase::AnimationShowcase(std::function<void()> redraw) : redraw(std::move(redraw)) {}

AnimationShowcase::~AnimationShowcase() {
    for (auto& [style, card] : cards) card.playing.reset();
}

void AnimationShowcase::play(RevealAnimation style, bool reduceMotion) {
    auto& card = cards[style];
    // Dropping the old handle first stops a preview still in its pause, so an earlier run cannot
    // reveal the bar in the middle of the new one.
    card.playing.reset();
    if (reduceMotion) return;
    // The task may outlast the showcase, so it holds a weak pointer to `alive` and tests it before
    // touching a member, at the start and again after the sleep.
    card.playing = spawn(RunLoop::main(), [this, style, weak = std::weak_ptr<bool>(alive)]() -> Task<void> {
        if (weak.expired()) co_return;
        cards[style].revealed = false;
        if (redraw) redraw();
        if (!co_await sleepFor(pause)) co_return;
        if (isCancelled() || weak.expired()) co_return;
        auto& played = cards[style];
        played.revealed = true;
        // Only this change animates: the card's animation follows the count of reveals.
        if (revealAnimation(style)) ++played.reveals;
        if (redraw) redraw();
    });
}

void AnimationShowcase::left() {
    for (auto& [style, card] : cards) {
        card.playing.reset();
        card.hovered = false;
    }
}

View AnimationShowcase::cardView(RevealAnimation style, const std::string& title, bool selected, std::function<void()> select,
                                 bool reduceMotion) {
    // Indexing creates a missing card with `revealed` true, so a style that has not been previewed
    // is drawn revealed.
    const auto& card = cards[style];
    auto bar = MockBar{style, card.revealed, selected ? accent() : ViewColour::of(ViewColour::Role::secondaryLabel)}.body();
    // The count serves as the animation's key. Concealing leaves it at, say, 2, so the bar jumps
    // to the concealed look; the reveal makes it 3, and that redraw animates.
    if (auto animation = revealAnimation(style)) bar = bar.animation(*animation, std::to_string(card.reveals));
    auto face = Views::vStack({bar, Views::text(title).font(Font::of(12, selected ? FontWeight::semibold : FontWeight::medium)).foreground(selected ? accent() : label())},
                              HorizontalAlignment::center, 7)
                    .padding({6, 6, 8, 6})
                    .frame({.maxWidth = infinity});
    // The resting fill and the selected one (with its shadow and outline) are both always there,
    // so the showcase's spring fades them between the old choice and the new one.
    auto resting = Views::roundedRectangle(10, label(card.hovered ? 0.08 : 0.04)).opacity(selected ? 0 : 1);
    auto chosen = Views::roundedRectangle(10, accent(0.14)).shadow(ViewColour::fixed(0x33000000), 4, 0, 1).opacity(selected ? 1 : 0);
    auto outline = Views::strokeBorder(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 1.5}, accent(), 10).opacity(selected ? 1 : 0);
    return Views::button(face.background(Views::zStack({resting, chosen})).overlay(outline), std::move(select), ButtonStyle::plain)
        .accessibilityLabel(title)
        .accessibilitySelected(selected)
        .onHover([this, style, reduceMotion](bool inside) {
            auto& hovered = cards[style];
            // A repeated event with the same state is ignored, so it does not restart the preview.
            if (hovered.hovered == inside) return;
            hovered.hovered = inside;
            if (inside) play(style, reduceMotion);
            else if (redraw) redraw();
        });
}

View AnimationShowcase::body(Binding<RevealAnimation> selection, bool reduceMotion) {
    RunLoop::assertMainThread();
    static const std::array<std::pair<RevealAnimation, const char*>, 3> options{
        {{RevealAnimation::instant, "Instant"}, {RevealAnimation::smooth, "Smooth"}, {RevealAnimation::fade, "Fade"}}};
    std::vector<View> shown;
    for (const auto& [style, title] : options)
        shown.push_back(cardView(style, title, style == selection.value, [set = selection.set, style = style] { set(style); },
                                 reduceMotion)
                            .id(title));
    return selectionSpring(Views::hStack(std::move(shown), VerticalAlignment::center, 10), std::string(toRaw(selection.value)),
                           reduceMotion);
}

} // namespace trelis
