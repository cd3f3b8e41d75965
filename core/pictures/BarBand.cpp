#include "core/pictures/BarBand.h"

namespace trelis::BarBand {

bool isMenuBarWindow(std::optional<std::string_view> owner, int layer, int barLayer, double y, double screenTop,
                     double height) {
    return owner && *owner == "Window Server" && layer == barLayer && height >= 20 && height < 100 &&
           y < screenTop + 1;
}

double thickness(std::optional<double> windowServer, double safeTop, double frameGap) {
    double h = safeTop;
    if (frameGap > 0 && (safeTop == 0 || frameGap <= safeTop + 2)) h = frameGap;
    if (h > 0 && windowServer && *windowServer > 0) {
        // Without a frame gap, a window-list bar taller than the safe area is not taken.
        if (frameGap <= 0 && h < *windowServer) return h;
        return *windowServer;
    }
    return h;
}

} // namespace trelis::BarBand
