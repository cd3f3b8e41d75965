#pragma once

// The two small windows that follow a drag of an icon: the ghost, a slightly enlarged copy of the
// dragged tile that rides under the pointer and, at the end, fades where it is or flies back to
// the tile's place; and the insertion line, a 2 pt bar drawn over the menu bar at the gap where a
// tile dragged out of the panel would land. Both ignore the mouse; their owner places them.

#include "Trelis/panel/GlassPanel.h"
#include "Trelis/panel/PanelContent.h"
#include "platform/RunLoop.h"
#include "platform/view/ViewHost.h"

#include <functional>
#include <memory>
#include <optional>

namespace trelis {

class PanelDragGhost {
public:
    static constexpr double scale = 1.08;
    static constexpr int level = 101;

    // Invisible (alpha 0), sized but not placed.
    PanelDragGhost(const DesktopServices& desktop, const PanelTileArt& art, const PanelGrid& grid,
                   std::optional<double> tileWidth, ColourScheme scheme = ColourScheme::light);
    ~PanelDragGhost();
    PanelDragGhost(const PanelDragGhost&) = delete;
    PanelDragGhost& operator=(const PanelDragGhost&) = delete;

    GlassPanel& window() { return *panel; }
    // The centre lands on `to` (none: stays in place) while it fades, then it is ordered out.
    void fly(std::optional<Point> to, bool reduceMotion);
    // Fades where it is, then it is ordered out.
    void fadeOut();
    // Puts the window's centre on a screen point and shows it.
    void moveCentre(Point centre);

private:
    void animate(Rect to, double duration, TimingCurve curve);

    std::unique_ptr<GlassPanel> panel;
    RunLoop::Timer timer;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class PanelInsertionLine {
public:
    static constexpr int level = 26;

    explicit PanelInsertionLine(const DesktopServices& desktop);
    ~PanelInsertionLine();
    PanelInsertionLine(const PanelInsertionLine&) = delete;
    PanelInsertionLine& operator=(const PanelInsertionLine&) = delete;

    void setFrame(Rect frame);
    void orderFrontRegardless();
    void orderOut();
    void setAlpha(double alpha);
    // Animates the alpha to `alpha` in 0.1 s; the owner calls it when `target` changes.
    void fade(double alpha);
    Rect frame() const { return host->frameOnScreen(); }
    WindowNumber window() const { return host->window(); }

    // The alpha the window was last told to reach.
    double target = 0;

private:
    DesktopServices desktop;
    std::unique_ptr<ViewHost> host;
    RunLoop::Timer timer;
};

} // namespace trelis
