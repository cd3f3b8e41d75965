#pragma once

// The simulated desktop's text and drawing engine for the program's views: pango on the bundled
// font for text (the compositor's font set, so the same text has the same extent everywhere),
// cairo for shapes, and the desktop's own drawings for symbols. A symbol exists when the desktop's
// imagery knows its name; a name it does not know is noted there (`SimImagery::unknownSymbols`).

#include "platform/view/ViewGraphics.h"

#include <memory>

namespace trelis {

class SimImagery;

class SimViewGraphics final : public ViewGraphics {
public:
    explicit SimViewGraphics(const SimImagery& images);
    ~SimViewGraphics() override;
    SimViewGraphics(const SimViewGraphics&) = delete;
    SimViewGraphics& operator=(const SimViewGraphics&) = delete;

    TextMetrics measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) override;
    TextMetrics measure(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                        std::optional<double> wrapWidth) override;
    bool hasSymbol(const std::string& name) const override;
    Bitmap paint(const std::vector<Drawing>& drawings, Size size, double scale, std::uint32_t background) override;
    void repaint(Bitmap& picture, const std::vector<Drawing>& drawings, double scale, std::uint32_t background,
                 const std::vector<Rect>& damage) override;

    // A text's extent as every view of the desktop sets it (no symbols needed): what `measure`
    // answers, for the desktop's own views that lay out text without a window.
    static TextMetrics measureText(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                                   std::optional<double> wrapWidth);

    // Where a text's glyphs put ink when drawn (window points): the drawing checks of the
    // program's windows compare it with the frame the text was laid out in.
    Rect inkOf(const DrawCommand::Text& text);

    // Texts laid out for drawing, kept by text, font, width and ranges: a window draws the same
    // texts on every update, and laying one out is most of drawing it.
    struct Layouts;

private:
    // Symbols drawn that the system has no drawing for go on the imagery's record.
    void noteUnknownSymbols(const std::vector<Drawing>& drawings) const;

    const SimImagery& images;
    std::unique_ptr<Layouts> layouts;
};

} // namespace trelis
