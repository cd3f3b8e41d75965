#pragma once

// The simulated desktop's text and drawing engine for the program's views: pango on the bundled
// font for text (the compositor's font set, so the same text has the same extent everywhere),
// cairo for shapes, and the desktop's own drawings for symbols. A symbol exists when the desktop's
// imagery knows its name.

#include "platform/Images.h"
#include "platform/view/ViewGraphics.h"

namespace trelis {

class SimViewGraphics final : public ViewGraphics {
public:
    explicit SimViewGraphics(const ImageServices& images) : images(images) {}

    TextMetrics measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) override;
    TextMetrics measure(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                        std::optional<double> wrapWidth) override;
    bool hasSymbol(const std::string& name) const override;
    Bitmap paint(const std::vector<Drawing>& drawings, Size size, double scale, std::uint32_t background) override;
    void repaint(Bitmap& picture, const std::vector<Drawing>& drawings, double scale, std::uint32_t background,
                 const std::vector<Rect>& damage) override;

private:
    const ImageServices& images;
};

} // namespace trelis
