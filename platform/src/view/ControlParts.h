#pragma once

// Measures and looks of the sliders, segmented pickers, pull-downs, text fields and links that
// layout, painting and the host share: where a slider's knob stands for a value, which segment
// a point falls in, how much room a field's text leaves.

#include "platform/view/TextMeasurer.h"
#include "platform/view/View.h"
#include "platform/view/ViewGraphics.h"
#include "platform/view/ViewLayout.h"
#include "platform/view/ViewPainting.h"

#include <functional>
#include <optional>
#include <vector>

namespace trelis::ControlParts {

inline constexpr double sliderHeight = 20, sliderIdealWidth = 160, sliderMinimumWidth = 40, knobSide = 16;
inline constexpr double segmentPadding = 10, controlVerticalPadding = 3;
inline constexpr EdgeInsets fieldInsets{3, 5, 3, 5};
// Where a field's text stands inside its frame: the bezel's inset, or none for a plain field.
EdgeInsets fieldInsetsOf(const TextFieldSpec& spec);
// The room a pull-down's chrome takes around its face, its chevron included.
EdgeInsets pullDownInsets(PullDownStyle style);
inline constexpr double fieldIdealWidth = 160;
inline constexpr double chevronRoom = 18;  // a pull-down's chevron and the gap before it
inline constexpr double focusRingWidth = 3;
inline constexpr std::uint32_t white = 0xFFFFFFFF;
// Washes over a control's face: darker while pressed, a little while hovered.
inline constexpr std::uint32_t pressedWash = 0x33000000;
inline constexpr std::uint32_t hoveredWash = 0x14000000;
void wash(std::vector<Drawing>& out, Rect frame, ShapeKind kind, double radius, const ControlState& state);

bool isControl(const ViewContent& content);
// Controls that take the keyboard focus when a person tabs to them.
bool takesFocus(const ViewContent& content);

// A slider's value snapped to its steps and clamped to its range; one keyboard or accessibility
// step up (+1) or down (−1): its step, or a twentieth of the range when continuous.
double snapped(const SliderSpec& spec, double value);
double stepped(const SliderSpec& spec, int direction);
double sliderValueAt(const SliderSpec& spec, Rect frame, double x);
double knobCentre(const SliderSpec& spec, Rect frame);

// The segment a point falls in (segments are the picker's placed children, left to right).
std::optional<int> segmentAt(const PlacedView& picker, Point point);

// What pressing the control does (a segmented picker: the segment at `at`), taken out of the tree
// so that the action may replace it; nothing when it is disabled.
std::function<void()> pressAction(const PlacedView& control, std::optional<Point> at);

// The font's line height, as a field shows one line of text.
double lineHeight(TextMeasurer& texts, const Font& font);

// Sizes for a proposal; `labelSize` measures a label view.
using LabelSize = std::function<Size(const View&, ProposedSize)>;
Size sliderSize(ProposedSize proposal);
Size segmentedSize(const ViewNode::SegmentedPicker& picker, TextMeasurer& texts, const Font& font);
Size fieldSize(const TextFieldSpec& spec, ProposedSize proposal, TextMeasurer& texts, const Font& font);

// Drawing commands of a control; `paintChild` draws a placed child (labels) in an ink.
using PaintChild = std::function<void(const PlacedView&, std::optional<std::uint32_t> ink)>;
// False when the view is none of these controls.
bool paint(const PlacedView& view, const ControlState& state, std::vector<Drawing>& out, const PaintChild& paintChild);
// Focused controls show a ring around them; plain fields show only their caret.
bool showsFocusRing(const PlacedView& view);
void paintFocusRing(const PlacedView& view, std::vector<Drawing>& out);

} // namespace trelis::ControlParts
