#pragma once

// Checks of what a window's views draw, as a person would see them at once: a text whose ink
// runs out of its frame (a second line hanging below a chip), a text cut short or broken into
// lines though it had room for itself whole (at its own width, offered its ideal width by its
// stack, or beside a spacer that took the room), and two texts drawn over each other (what a
// material drawn over a text covers of it, a pinned header's, is not shown). The view driver runs
// them after every step.

#include "platform/view/ViewGraphics.h"
#include "platform/view/ViewHost.h"

#include <functional>
#include <string>
#include <vector>

namespace trelis::test {

// Where a text drawn by this command puts ink, in window points.
using InkOf = std::function<Rect(const DrawCommand::Text&)>;

// A sentence for each fault in what the host shows now; none when all is well.
std::vector<std::string> drawingFaults(const ViewHost& host, ViewGraphics& graphics, const InkOf& ink);
// The same over a laid-out tree of no window (fields show the text they were made with).
std::vector<std::string> drawingFaults(const PlacedView& laidOut, ViewGraphics& graphics, const InkOf& ink);

} // namespace trelis::test
