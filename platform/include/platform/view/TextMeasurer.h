#pragma once

// Texts measured for layout: the graphics engine's measurements, cached by text, font and width
// (a window lays the same texts out on every update), and fitted to a width and a line limit by
// truncating at the head, the middle or the tail with an ellipsis.

#include "platform/view/ViewGraphics.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace trelis {

struct FittedText {
    std::string shown;  // the text as drawn: whole, or cut with "…"
    Size size;
    int lines = 0;
    bool truncated = false;
    std::vector<TextRun> runs;  // the attributed ranges of `shown`
    bool operator==(const FittedText&) const = default;
};

class TextMeasurer {
public:
    explicit TextMeasurer(ViewGraphics& graphics) : graphics(graphics) {}

    TextMetrics measure(const std::string& text, const Font& font, std::optional<double> wrapWidth,
                        const std::vector<TextRun>& runs = {});
    // The text wrapped at `width` (none: its ideal width), cut to at most `lineLimit` lines
    // (0: any number) where it needs more; truncation keeps whole characters, and the attributed
    // ranges follow the characters they cover (the ellipsis takes those of the character before it).
    FittedText fit(const std::string& text, const Font& font, std::optional<double> width, int lineLimit,
                   Truncation truncation, const std::vector<TextRun>& runs = {});

    std::size_t cachedCount() const { return cache.size(); }

private:
    ViewGraphics& graphics;
    // Entries live as long as the measurer (one per window host): its texts are few and recur.
    std::map<std::tuple<std::string, Font, std::optional<double>, std::vector<TextRun>>, TextMetrics, std::less<>> cache;
};

} // namespace trelis
