// A mirror's texts as layers over its still: one white text per text of the pill, in the pill's
// own place and size, so that a ticking timer or a changing status stays current between stills.
// Numbers with a unit are drawn condensed and bold, clocks and words in the semibold face.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LivePictures.h"
#include "core/logs/PillText.h"
#include "platform/view/ViewGraphics.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Condensed for a number with a unit ("3 min"), where the pill squeezes its digits; a clock or a
// word keeps the even-width face.
Font mirrorTextFont(const std::string& text, double size) {
    const bool digit = std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
    const bool clock = text.find(':') != std::string::npos;
    const PillFont pill = LivePictures::pillFont(digit && !clock, size);
    if (pill.bold) return Font{pill.size, true};
    return Font::of(pill.size, FontWeight::semibold, pill.monospacedDigits);
}

} // namespace

std::vector<std::string> LiveMirror::drawTexts(PillMirror& mirror, const std::vector<TextBit>& bits, DisplayID display) {
    std::vector<std::string> shown;
    auto self = hub();
    auto* graphics = self ? self->environment().desktop.viewGraphics : nullptr;
    const auto* s = side(display);
    const double scale = s && s->screen.backingScale > 0 ? s->screen.backingScale : 1;
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    while (mirror.textLayers.size() > bits.size()) {
        mirror.textLayers.back()->removeFromSuperlayer();
        mirror.textLayers.pop_back();
    }
    while (mirror.textLayers.size() < bits.size()) {
        auto layer = Layer::make();
        layer->name = "pill mirror text";
        mirror.container->addSublayer(layer);
        mirror.textLayers.push_back(std::move(layer));
    }
    mirror.drawnTexts.resize(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const auto& bit = bits[i];
        auto& layer = *mirror.textLayers[i];
        auto& drawn = mirror.drawnTexts[i];
        // The layer still shows what the same text in the same place drew: measuring and painting
        // it again would give the same picture. (A copy of the mirror shares its layers, so the
        // layer's own picture and frame are what is compared, not only the inputs.)
        if (graphics && drawn.picture && drawn.bit == bit && drawn.visual == *mirror.visual && drawn.scale == scale &&
            layer.contents() == drawn.picture && layer.frame() == drawn.frame) {
            shown.push_back(drawn.shown);
            continue;
        }
        drawn = {};
        const Font font = mirrorTextFont(bit.value, std::max(6.0, bit.frame.height() / 1.15));
        auto measure = [&](const std::string& text) { return graphics ? graphics->measure(text, font, std::nullopt).size.width : 0.0; };
        const std::string text = PillText::fit(bit.value, bit.frame.width(), measure);
        shown.push_back(text);
        const double lineHeight = graphics ? std::ceil(graphics->measure("Ag", font, std::nullopt).size.height) : bit.frame.height();
        // Centred on the pill's text: the layer is 6 pt wider on each side and one line high.
        const Rect frame = Rect::make(bit.frame.minX() - mirror.visual->minX() - 6,
                                      bit.frame.midY() - mirror.visual->minY() - lineHeight * 0.5 - 0.5,
                                      bit.frame.width() + 12, lineHeight);
        layer.setFrame(frame);
        if (!graphics || frame.width() <= 0 || frame.height() <= 0) {
            layer.setContents(nullptr);
            continue;
        }
        const double textWidth = measure(text);
        DrawCommand::Text command{Rect::make((frame.width() - textWidth) / 2, 0, textWidth, lineHeight), text, font,
                                  std::nullopt, 0xFFFFFFFF, {}};
        auto picture = std::make_shared<const Bitmap>(
            graphics->paint({command}, Size{frame.width(), frame.height()}, scale, 0x00000000));
        layer.setContents(picture);
        drawn = {bit, *mirror.visual, scale, text, layer.frame(), std::move(picture)};
    }
    return shown;
}

} // namespace trelis
