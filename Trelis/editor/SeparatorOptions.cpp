/*
 * Builds the card that edits one separator: a row of look buttons, one slider and a Remove button.
 * The card holds no state of its own. The body reads the separator once from the binding, and a
 * look button or slider move changes one field of a copy and passes the whole through a shared
 * write step, which stores it and then applies the settings. Width belongs to the spacer and
 * opacity to the other looks, so the slider's range, its stored field and its text all branch on
 * the same style test and must change together.
 */
#include "Trelis/editor/SeparatorOptions.h"

#include "Trelis/AppState.h"
#include "platform/text/TextFormat.h"

#include <cmath>

namespace trelis {

namespace {

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }

struct StyleChoice {
    SeparatorStyle style;
    const char* tooltip;
};

// Buttons appear in this order, and the tooltip doubles as the accessibility label. A style left
// out of this table could not be picked, and no button would be marked as current for it.
constexpr StyleChoice styleChoices[] = {
    {SeparatorStyle::pipe, "Pipe"},           {SeparatorStyle::dot, "Dot"},   {SeparatorStyle::chevronLeft, "Chevron ‹"},
    {SeparatorStyle::chevronRight, "Chevron ›"}, {SeparatorStyle::dash, "Dash"}, {SeparatorStyle::space, "Invisible spacer"},
};

} // namespace

View separatorGlyph(SeparatorStyle style) {
    const char* text = "";
    switch (style) {
    case SeparatorStyle::pipe: text = "|"; break;
    case SeparatorStyle::dot: text = "•"; break;
    case SeparatorStyle::chevronLeft: text = "‹"; break;
    case SeparatorStyle::chevronRight: text = "›"; break;
    case SeparatorStyle::dash: text = "—"; break;
    // A spacer has no character to show, so a small dashed outline stands for it and the text path
    // below is skipped.
    case SeparatorStyle::space:
        return Views::strokeBorder(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 1, .dash = {2, 2}}, std::nullopt, 2.5)
            .frame(12, 10);
    }
    return Views::text(text).font(Font::of(14, FontWeight::medium));
}

// The cast drops a fraction, so a stored width of 12.7 reads "12 pt"; widths that came through
// slid() are whole already.
std::string SeparatorOptions::valueText(const SeparatorSpec& spec) {
    if (spec.style == SeparatorStyle::space) return std::to_string(static_cast<long long>(spec.width)) + " pt";
    return TextFormat::percent(spec.opacity, TextFormat::currentLocale());
}

// Only the field the slider stands for changes, so a spacer's width survives a switch to a visible
// look and back. A spacer at 12.4 stores 12, while an opacity is stored unrounded.
SeparatorSpec SeparatorOptions::slid(SeparatorSpec spec, double value) {
    if (spec.style == SeparatorStyle::space) spec.width = std::round(value);
    else spec.opacity = value;
    return spec;
}

View SeparatorOptions::body() const {
    AppState* hub = appState;
    const SeparatorSpec current = separator.value;
    // Captures the hub pointer and the setter by value because the controls call it after body()
    // has returned. Without a hub the change is still stored, but nothing is applied.
    auto write = [hub, set = separator.set](SeparatorSpec changed) {
        set(std::move(changed));
        if (hub) hub->applySettings();
    };

    std::vector<View> styles;
    for (const auto& choice : styleChoices) {
        const bool chosen = choice.style == current.style;
        // The fill is the label colour at 0.08 opacity for the chosen look and 0.03 for the rest;
        // the accent outline marks the choice more plainly.
        View face = separatorGlyph(choice.style)
                        .frame(30, 30)
                        .background(Views::roundedRectangle(8, ViewColour::of(ViewColour::Role::label)
                                                                   .withOpacity(0.1 * (chosen ? 0.8 : 0.3))))
                        .overlay(chosen ? Views::strokeBorder(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 1.5},
                                                              ViewColour::of(ViewColour::Role::accent), 8)
                                        : View());
        SeparatorSpec changed = current;
        changed.style = choice.style;
        styles.push_back(Views::button(face, [write, changed] { write(changed); }, ButtonStyle::plain)
                             .help(choice.tooltip)
                             .accessibilityLabel(chosen ? std::string(choice.tooltip) + " (current)" : choice.tooltip));
    }

    const bool spacer = current.style == SeparatorStyle::space;
    SliderSpec slider;
    slider.value = spacer ? current.width : current.opacity;
    // The lower ends keep a spacer at least one point wide and a visible separator from fading out
    // completely.
    slider.minimum = spacer ? 1 : 0.1;
    slider.maximum = spacer ? 48 : 1.0;
    slider.label = spacer ? "Spacer width" : "Separator opacity";
    slider.onChange = [write, current](double value) { write(slid(current, value)); };
    // The fixed 34-point column for the value keeps the slider's length steady when the text
    // grows, as from "9 pt" to "10 pt".
    View value = Views::hStack({Views::symbol(spacer ? "arrow.left.and.right" : "circle.lefthalf.filled")
                                    .font(SettingsFonts::caption)
                                    .foreground(secondary()),
                                Views::slider(slider),
                                Views::text(valueText(current))
                                    .font(Font::of(SettingsFonts::caption.size, FontWeight::regular, true))
                                    .foreground(secondary())
                                    .frame(FrameSpec{.width = 34, .alignment = Alignment::trailing})},
                               VerticalAlignment::center, 8)
                     .help(spacer ? "Spacer width in the menu bar" : "Separator opacity in the menu bar");

    // Removal bypasses the write step: onRemove alone decides what is deleted and applied.
    View remove = Views::hStack({Views::button(Views::text("Remove").font(SettingsFonts::callout)
                                                   .foreground(ViewColour::fixed(0xFFFF3B30)),
                                               onRemove, ButtonStyle::plain)
                                     .accessibilityLabel("Remove"),
                                 Views::spacer()},
                                VerticalAlignment::center, 0);
    return Views::vStack({Views::hStack(std::move(styles), VerticalAlignment::center, 6), value, remove},
                         HorizontalAlignment::center, 10)
        .padding(10)
        .frame(FrameSpec{.width = 240});
}

} // namespace trelis
