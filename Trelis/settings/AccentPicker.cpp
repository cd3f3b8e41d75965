/*
 * Draws the accent colour controls and turns clicks, drags, typed hex and sampled screen colours
 * into writes to the AccentStore. Wheel, bar and sampler end in apply, which goes through commit
 * to the store, rewrites the hex text and calls redraw; typing calls commit alone, so the text
 * stays as typed. The redraw that AccentSwatches hands to the popover's model rebuilds the
 * popover's content from the model, then asks the window to draw the row again. Delayed work holds
 * a weak copy of the model's `alive` token and stops once the model is gone.
 */
#include "Trelis/settings/AccentPicker.h"

#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/EventMonitors.h"
#include "platform/WindowServer.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewPopover.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// Replaces whatever is in the upper byte with full alpha, so both plain RGB values and tones can
// be passed.
ViewColour opaque(std::uint32_t rgb) { return ViewColour::fixed(0xFF000000u | (rgb & 0xFFFFFF)); }

ViewColour labelAt(double opacity) { return ViewColour::of(ViewColour::Role::label).withOpacity(opacity); }

// The wheel's spectrum from three o'clock round: 25 stops of full saturation and brightness.
const std::vector<GradientStop>& hueStops() {
    static const std::vector<GradientStop> stops = [] {
        std::vector<GradientStop> made;
        // Hue falls as the location rises, because the gradient runs clockwise while wheelChanged
        // counts hue anticlockwise: step 18 puts hue 0.75 at location 0.25, straight down. The
        // first and last stops are hue 1 and hue 0, the same red, so no seam shows.
        for (int step = 24; step >= 0; --step)
            made.push_back({opaque(AccentHSB{step / 24.0, 1, 1}.rgb()), (24 - step) / 24.0});
        return made;
    }();
    return stops;
}

// NaN needs its own case because std::clamp would hand it back unchanged. It can arise in
// brightnessChanged: x = 7 with width = 14 gives 0 / 0.
double clamp01(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

} // namespace

// --- The popover ---------------------------------------------------------------------------------

AccentPopover::AccentPopover(AccentStore& store, ColourScheme scheme, std::function<void()> redraw)
    : store(store), redraw(std::move(redraw)) {
    RunLoop::assertMainThread();
    // Starts from the stored custom colour, or else from the tone the current choice shows in this
    // scheme. Nothing is written to the store here; openCustom does that beforehand.
    const auto start = store.customHex.get().value_or(accentDynamicColorProvider(scheme, store.tones(store.choice.get())));
    color = AccentHSB::fromRGB(start);
    text = hexText(start);
}

// Keeps the colour as HSB because the store's RGB can't hold the hue of a grey or black: with the
// brightness dragged to 0 the store gets 0x000000, yet `color` still has the hue to come back to.
// The hex is set before the choice, so whoever reacts to the custom choice already finds its
// colour.
void AccentPopover::commit(const AccentHSB& colour) {
    color = colour;
    store.setCustomHex(colour.rgb());
    store.setChoice(AccentChoice::custom);
}

void AccentPopover::apply(const AccentHSB& colour) {
    // Ends any editing of the hex field before the colour moves under it.
    typing = false;
    commit(colour);
    text = hexText(colour.rgb());
    if (redraw) redraw();
}

// Turns a point into an angle and a distance from the centre, with y flipped to point up. With a
// radius of 88, the point (88, 0) gives dx = 0 and dy = 88, so hue 0.25 and saturation 1. The
// brightness is carried over.
void AccentPopover::wheelChanged(Point location) {
    const double radius = wheelSize / 2;
    const double dx = location.x - radius, dy = radius - location.y;
    double hue = std::atan2(dy, dx) / (2 * std::numbers::pi);
    // atan2 is negative for the lower half: straight down gives -0.25, which becomes 0.75.
    if (hue < 0) hue += 1;
    // A drag past the rim stays at full saturation while its hue goes on following the angle.
    const double saturation = std::min(std::hypot(dx, dy) / radius, 1.0);
    apply({hue, saturation, color.brightness});
}

// The knob is 14 wide, so its centre travels from 7 to width - 7. For a width of 176, x = 88 gives
// 81 / 162 = 0.5, and points nearer the ends clamp to 0 or 1. brightnessBar places the knob by the
// reverse formula, so the two must change together.
void AccentPopover::brightnessChanged(double x, double width) {
    apply({color.hue, color.saturation, clamp01((x - 7) / (width - 14))});
}

void AccentPopover::textChanged(const std::string& typed) {
    text = typed;
    // Text that doesn't parse leaves the last colour in place. A value equal to the current one is
    // skipped, since rebuilding HSB from RGB would lose the hue of a grey or black.
    if (typing)
        if (auto value = parseHexColor(typed); value && *value != color.rgb()) commit(AccentHSB::fromRGB(*value));
    if (redraw) redraw();
}

// Replaces the typed text with the last colour that was committed, so an unfinished or unreadable
// entry is dropped and a readable one appears in its standard form.
void AccentPopover::submit() {
    text = hexText(color.rgb());
    typing = false;
    if (redraw) redraw();
}

void AccentPopover::focusChanged(bool focused) {
    // apply and submit clear `typing` themselves, so a loss of focus reported after them changes
    // nothing.
    if (focused == typing) return;
    typing = focused;
    if (!focused) text = hexText(color.rgb());
    // Focus that arrives while the popover is still opening selects nothing, as the task in body()
    // takes it away again.
    if (focused && !opening) selectAllAfterClick();
    if (redraw) redraw();
}

// A click into the hex field selects the whole value once the button is up, so typing replaces
// it; a click that already made a selection (a drag across the digits) keeps it.
void AccentPopover::selectAllAfterClick() {
    // Captures a copy of the services and the weak token rather than `this`, so the wait can
    // outlast the popover. The button is polled every 10 ms; without a pointer service only the
    // final 40 ms pause remains.
    spawnDetached(RunLoop::main(), [services = services, weak = std::weak_ptr<bool>(alive)]() -> Task<void> {
        while (services.pointer && (services.pointer->pressedMouseButtons() & 1u)) {
            (void)co_await sleepFor(10ms);
            if (weak.expired()) co_return;
        }
        (void)co_await sleepFor(40ms);
        if (weak.expired() || !services.windowServer) co_return;
        // The key window is looked up after the wait, so the edit goes to the field editor of the
        // window that is key by then. No key window, host or editor means nothing is selected.
        const auto key = services.windowServer->keyWindow();
        ViewHost* host = key ? ViewHost::drawingForEdit(*services.windowServer, *key) : nullptr;
        const auto editor = host ? host->fieldEditor() : std::nullopt;
        if (editor && editor->selection.length == 0) host->performEdit(ViewHost::EditCommand::selectAll);
    });
}

void AccentPopover::startSampling() {
    // The popover is told to hold before the sampler appears, because the click that picks a
    // colour lands outside it and would otherwise close it.
    sampling = true;
    if (onSamplingChange) onSamplingChange(true);
    if (redraw) redraw();
    ColorSampler::show([this, weak = std::weak_ptr<bool>(alive)](std::optional<ColorSampler::SampledColor> picked) {
        // The handler may run on any thread: it only converts, and hands the rest to the main thread.
        if (!weak.expired()) sampled(picked, weak);
    });
}

// Up to the post this uses only its arguments and locals, since it may be off the main thread; the
// members are touched in the posted block.
void AccentPopover::sampled(std::optional<ColorSampler::SampledColor> colour, std::weak_ptr<bool> weak) {
    std::optional<std::uint32_t> rgb;
    // A colour lacking any of its three components is treated like a cancelled pick: `rgb` stays
    // empty.
    if (colour && colour->red && colour->green && colour->blue) {
        auto byte = [](double component) { return static_cast<std::uint32_t>(colorByte(clamp01(component))); };
        // Components outside 0 to 1 are clamped first, so each fits its byte and can't spill into
        // its neighbour: bytes 0x12, 0x34 and 0x56 pack to 0x123456.
        rgb = byte(*colour->red) << 16 | byte(*colour->green) << 8 | byte(*colour->blue);
    }
    RunLoop::main().post([this, weak = std::move(weak), rgb] {
        // The token is tested again, as the popover may have gone between the post and this turn
        // of the main loop. The hold is released whether or not a colour came back; apply redraws
        // by itself, hence the `else`.
        if (weak.expired()) return;
        sampling = false;
        if (onSamplingChange) onSamplingChange(false);
        if (rgb) apply(AccentHSB::fromRGB(*rgb));
        else if (redraw) redraw();
    });
}

// Shared by the wheel and the bar. It ignores the pointer, so a press on the knob reaches the
// gesture of the surface beneath it.
View AccentPopover::knob() const {
    return Views::circle(opaque(color.rgb()))
        .overlay(Views::strokeBorder(ShapeKind::circle, StrokeStyle{.lineWidth = 2}, ViewColour::fixed(0xFFFFFFFF)))
        .frame(14, 14)
        .shadow(ViewColour::fixed(0x4D000000), 2, 0, 1)
        .allowsHitTesting(false);
}

View AccentPopover::wheel() {
    const double radius = wheelSize / 2;
    // The reverse of wheelChanged: hue 0.25 at saturation 1 gives x = 88, y = 0, the top of the
    // wheel.
    const double x = radius + radius * color.saturation * std::cos(2 * std::numbers::pi * color.hue);
    const double y = radius - radius * color.saturation * std::sin(2 * std::numbers::pi * color.hue);
    // Hue by angle: the spectrum round the centre, reaching past the rim so its blur stays opaque
    // up to the edge once clipped. Saturation by distance: white fading out toward the rim.
    View hueDisc = Views::angularGradient(hueStops())
                       .frame(wheelSize + 32, wheelSize + 32)
                       .blur(7)
                       .frame(wheelSize, wheelSize)
                       .clipShape(ShapeKind::circle);
    View whitening = Views::radialGradient({{ViewColour::fixed(0xFFFFFFFF), 0}, {ViewColour::fixed(0x00FFFFFF), 1}},
                                           UnitPoint::center, 0, radius)
                         .clipShape(ShapeKind::circle);
    // Layer order matters: black at 1 - brightness dims the hues and the white, while the knob
    // lies above it and keeps its true colour. The stack centres its layers, so the knob's offset
    // is measured from the middle.
    return Views::zStack({
                             hueDisc,
                             whitening,
                             Views::circle(ViewColour::fixed(0xFF000000).withOpacity(1 - color.brightness)),
                             knob().offset(x - radius, y - radius),
                             // What an assistive reader hears: the colour as hex text.
                             Views::text(hexText(color.rgb())).opacity(0).accessibilityLabel("Color wheel"),
                         })
        .frame(wheelSize, wheelSize)
        .gesture({.minimumDistance = 0, .coordinateSpace = "", .onChanged = [this](const DragValue& value) {
                      wheelChanged(value.location);
                  }, .onEnded = {}});
}

View AccentPopover::brightnessBar() {
    const double width = wheelSize;
    // The bar's right end is the current hue and saturation at full brightness, so the gradient
    // shows the colours the knob can reach.
    const auto full = AccentHSB{color.hue, color.saturation, 1}.rgb();
    const int percent = static_cast<int>(std::lround(color.brightness * 100));
    // An assistive reader adjusts the brightness in steps of 0.05 (a twentieth of the range).
    SliderSpec adjustable;
    adjustable.value = color.brightness;
    adjustable.label = "Brightness";
    // The slider already reports 0 to 1, so it skips the pixel mapping of brightnessChanged. It is
    // invisible and takes no pointer input, which leaves drags to the bar's gesture.
    adjustable.onChange = [this](double value) { apply({color.hue, color.saturation, clamp01(value)}); };
    // The knob's offset counts from the centre: at width 176 and brightness 1 it is 7 + 162 - 88 =
    // 81, which leaves the knob's edge flush with the bar's end.
    return Views::zStack({
                             Views::linearGradient({{opaque(0x000000), 0}, {opaque(full), 1}}, UnitPoint::leading, UnitPoint::trailing)
                                 .clipShape(ShapeKind::capsule),
                             knob().offset(7 + (width - 14) * color.brightness - width / 2, 0),
                             Views::text(std::to_string(percent) + "%").opacity(0).accessibilityLabel("Brightness"),
                             Views::slider(std::move(adjustable)).opacity(0).allowsHitTesting(false),
                         })
        .frame(width, barHeight)
        .gesture({.minimumDistance = 0, .coordinateSpace = "", .onChanged = [this, width](const DragValue& value) {
                      brightnessChanged(value.location.x, width);
                  }, .onEnded = {}});
}

View AccentPopover::hexField() {
    const bool active = typing && !opening;
    TextFieldSpec spec;
    spec.text = text;
    spec.placeholder = "Hex color";
    spec.onChange = [this](const std::string& typed) { textChanged(typed); };
    spec.onSubmit = [this] { submit(); };
    // `typing` drives the focus as well as following it: when apply or submit clears it, the next
    // draw asks for the field to be unfocused.
    spec.focused = typing;
    spec.onFocusChange = [this](bool focused) { focusChanged(focused); };
    // A plain field on its own surface; while typing, a 1.5 pt accent ring inside the surface's
    // edge takes the place of the platform's focus ring.
    spec.style = FieldStyle::plain;
    View field = Views::textField(std::move(spec))
                     .font(Font::of(12, FontWeight::regular, true))
                     .padding({5, 8, 5, 8})
                     .frame({.maxWidth = std::numeric_limits<double>::infinity()})
                     .background(Views::roundedRectangle(7, labelAt(active ? 0.04 : 0.08)));
    if (active)
        field = field.overlay(Views::strokeBorder(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 1.5},
                                                  ViewColour::of(ViewColour::Role::accent), 7)
                                  .allowsHitTesting(false));
    return field;
}

View AccentPopover::eyedropper() {
    return Views::button(Views::symbol("eyedropper")
                             .font({12, false})
                             .foreground(ViewColour::of(ViewColour::Role::secondaryLabel))
                             .frame(26, 24)
                             .background(Views::roundedRectangle(7, labelAt(0.08))),
                         [this] { startSampling(); }, ButtonStyle::plain)
        .help("Pick a color from the screen")
        .accessibilityLabel("Pick a color from the screen");
}

// The fixed width is the wheel plus 14 of padding on either side: 176 + 28 = 204.
View AccentPopover::body() {
    RunLoop::assertMainThread();
    return Views::vStack({wheel(), brightnessBar(), Views::hStack({hexField(), eyedropper()}, VerticalAlignment::center, 8)},
                         HorizontalAlignment::center, 14)
        .padding(14)
        .frame({.width = wheelSize + 28})
        // The platform may give the hex field the focus as the popover opens: it settles unfocused.
        .task([this, weak = std::weak_ptr<bool>(alive)]() -> Task<void> {
            co_await sleepFor(50ms);
            if (weak.expired()) co_return;
            // Until this runs, `opening` suppresses both the accent ring and the select-all. Both
            // flags are cleared before the redraw so that the field is drawn idle.
            typing = false;
            opening = false;
            if (redraw) redraw();
        });
}

// --- The row of swatches --------------------------------------------------------------------------

AccentSwatches::AccentSwatches(DesktopServices services, AccentStore& store, std::function<void()> redraw)
    : services(services), store(store), redraw(std::move(redraw)) {}

AccentSwatches::~AccentSwatches() {
    // Destroying the popover may close it, and its onClose would then call into a row that is
    // being torn down.
    if (popover) popover->onClose = nullptr;
}

View AccentSwatches::swatch(AccentChoice choice, ColourScheme scheme) {
    const bool selected = store.choice.get() == choice;
    const auto tone = opaque(accentDynamicColorProvider(scheme, store.tones(choice)));
    View fill;
    if (choice == AccentChoice::custom) {
        std::vector<GradientStop> presets;
        // Seven stops for six presets: index 6 wraps to preset 0, so the ring starts and ends on
        // purple. The presets must stay the first six entries of allAccentChoices.
        for (int index = 0; index <= 6; ++index) {
            const auto preset = allAccentChoices[static_cast<std::size_t>(index % 6)];
            presets.push_back({opaque(accentDynamicColorProvider(scheme, store.tones(preset))), index / 6.0});
        }
        fill = Views::zStack({Views::angularGradient(std::move(presets))
                                  .clipShape(ShapeKind::circle)
                                  .frame(18, 18),
                              store.customHex.get() ? Views::circle(tone).frame(11, 11) : View()});
    } else {
        fill = Views::circle(tone).frame(18, 18);
    }
    // The 24-point ring leaves 3 points round the 18-point fill, half of it line and half gap. The
    // label keeps its 24-point frame when unselected, so the row doesn't shift.
    const auto ring = selected ? Views::strokeBorder(ShapeKind::circle, StrokeStyle{.lineWidth = 1.5}, tone).frame(24, 24) : View();
    auto label = Views::zStack({fill, ring}).frame(24, 24);
    std::function<void()> action = choice == AccentChoice::custom ? std::function<void()>([this, scheme] { openCustom(scheme); })
                                                                  : std::function<void()>([this, choice] { choose(choice); });
    // The qualified trelis::label is needed because the local `label` hides the function.
    auto button = Views::button(std::move(label), std::move(action), ButtonStyle::plain)
                      .help(trelis::label(choice))
                      .accessibilityLabel(trelis::label(choice));
    if (selected) button = button.accessibilitySelected(true);
    // The identifier is the anchor name openCustom passes to show, so the two must match. While
    // `picking` is set, the swatch takes no clicks and can't start a second popover.
    if (choice == AccentChoice::custom) button = button.accessibilityIdentifier("accent.custom").allowsHitTesting(!picking);
    return button;
}

View AccentSwatches::body(ColourScheme scheme) {
    RunLoop::assertMainThread();
    std::vector<View> swatches;
    for (auto choice : allAccentChoices) swatches.push_back(swatch(choice, scheme));
    return Views::hStack(std::move(swatches), VerticalAlignment::center, 8);
}

// Leaves the custom colour stored, so the person's own swatch keeps its disc and can be chosen
// again later.
void AccentSwatches::choose(AccentChoice preset) {
    store.setChoice(preset);
    if (redraw) redraw();
}

void AccentSwatches::openCustom(ColourScheme scheme) {
    // Must come before the choice turns custom: with no custom colour stored, the new one is
    // seeded from the tone of the choice still in force, so the accent starts out close to what
    // was on screen.
    store.setCustomHex(store.customHex.get().value_or(accentDynamicColorProvider(scheme, store.tones(store.choice.get()))));
    store.setChoice(AccentChoice::custom);
    // The old popover goes first and silently: its onClose would clear `picking`, and its content
    // calls into the model replaced below.
    if (popover) popover->onClose = nullptr;
    popover.reset();
    picking = true;
    // Runs after each edit. The content is built afresh because the accent it is tinted with has
    // just changed; the checks cover calls made before both objects exist.
    model = std::make_unique<AccentPopover>(store, scheme, [this, scheme] {
        if (popover && model) popover->setContent(model->body().accentColour(0xFF000000u | store.accent(scheme)));
        if (redraw) redraw();
    });
    model->services = services;
    model->onSamplingChange = [this](bool sampling) {
        if (popover) popover->holdAgainstOutsideClicks(sampling);
    };
    popover = std::make_unique<ViewPopover>(services, model->body().accentColour(0xFF000000u | store.accent(scheme)),
                                            PopoverOptions{ViewEdge::bottom, true});
    // The model outlives the closing, until the next openCustom or the end of the row, so a
    // sampler answer that comes late is still applied.
    popover->onClose = [this] {
        picking = false;
        if (redraw) redraw();
    };
    if (redraw) redraw();
    // The row needs its host from attach before this point; without one the popover is not shown.
    if (host) popover->show(*host, "accent.custom");
}

} // namespace trelis
