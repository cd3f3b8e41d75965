#pragma once

// What a laid-out view tree looks like, as drawing commands for the graphics engine: shapes and
// texts in their resolved colours, and the controls' chrome in the look of their style and of the
// state a person put them in (hovered, pressed), dimmed when disabled.

#include "platform/view/ViewGraphics.h"
#include "platform/view/ViewLayout.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

// What a person is doing to a control now; kept by identity across updates of the tree.
struct ControlState {
    bool hovered = false;
    bool pressed = false;  // the button went down on it and the pointer is still over it
    // How far a button's press look (`View::whilePressed`) is drawn pressed while it moves between
    // rest (0) and pressed (1), a little beyond either with a spring; none: as `pressed` says.
    std::optional<double> pressAmount;
    // ---- Keyboard focus and text editing ----
    bool focused = false;  // has the keyboard focus: drawn with a focus ring
    // A text field being edited: the text shown and, from the text's left edge in points, the
    // caret, the selection and the marked text.
    struct FieldMarks {
        std::string text;
        std::optional<double> caret;
        std::optional<std::pair<double, double>> selection, marked;
        bool operator==(const FieldMarks&) const = default;
    };
    std::optional<FieldMarks> field;
    bool operator==(const ControlState&) const = default;
};

namespace ViewPainting {
using StateOf = std::function<ControlState(const std::string& identity)>;
std::vector<Drawing> drawings(const PlacedView& root, const StateOf& stateOf);
} // namespace ViewPainting

} // namespace trelis
