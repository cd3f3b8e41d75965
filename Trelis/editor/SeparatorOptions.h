#pragma once

// The options of one of the user's separators, hung from its tile: its look among six styles, the
// width of an invisible spacer or the opacity of a visible separator, and removal. Every change is
// a read-modify-write of the whole separator through the binding, then one application of the
// settings.

#include "Trelis/settings/SettingsView.h"
#include "core/model/SeparatorSpec.h"
#include "platform/view/View.h"

#include <functional>
#include <string>

namespace trelis {

class AppState;

View separatorGlyph(SeparatorStyle style);

struct SeparatorOptions {
    AppState* appState = nullptr;
    Binding<SeparatorSpec> separator;
    std::function<void()> onRemove;

    // The value the row beside the slider shows: "12 pt" for a spacer, otherwise the opacity as a
    // percentage the way the person's locale writes one ("55%", "55 %").
    static std::string valueText(const SeparatorSpec& spec);
    // What a slider move stores: a spacer's width in whole points, halves away from zero.
    static SeparatorSpec slid(SeparatorSpec spec, double value);
    View body() const;
};

} // namespace trelis
