#pragma once

// The one window class of everything the program floats next to the menu bar (the hidden-icons
// panel, the drag ghost, the command bar): a borderless, non-activating panel at the status-bar
// level whose visible body is a rounded glass surface hanging from the window's top edge, on an
// otherwise transparent window. A keyable glass panel may become the key window and then gets the
// keyboard; a plain one never does. The glass can be shorter than the window (the window then
// holds both heights while the glass animates), and starts `leadingMargin` points in from the
// window's left edge, where an optional edge accessory sits over the glass's left edge.
//
// Also here: the thickness of a screen's menu bar, the distance from a screen's top edge to the
// bar's lower edge that every window hung under the bar uses. Main thread only.

#include "Trelis/panel/WindowServerBarHeight.h"
#include "TrelisEngine/EngineLog.h"
#include "platform/DesktopServices.h"
#include "platform/Layers.h"
#include "platform/RunLoop.h"
#include "platform/Displays.h"
#include "platform/WindowServer.h"
#include "platform/view/View.h"
#include "platform/view/ViewHost.h"

#include <memory>
#include <optional>

namespace trelis {

class Application;

class GlassPanel {
public:
    static constexpr int statusBarLevel = 25;
    // Can join all Spaces, stationary, ignores cycle, full-screen auxiliary.
    static constexpr std::uint32_t collection = 337;

    // `keyable` makes the keyable kind, which may become the key window.
    GlassPanel(const DesktopServices& desktop, View contentView, double cornerRadius, bool keyable = false);
    virtual ~GlassPanel() = default;
    GlassPanel(const GlassPanel&) = delete;
    GlassPanel& operator=(const GlassPanel&) = delete;

    // The caller's view inside the glass; with an animation, what changed moves or fades to it.
    void setContentView(View view, std::optional<Animation> animation = std::nullopt);
    // While one is held, the window's frame and drawing wait: the changes made meanwhile are laid
    // out and drawn once, when the last hold is let go (a keystroke that gives the panel new
    // content and a new size pays for one picture, not three). An animated change is drawn at
    // once, as without a hold. What is read meanwhile (the frame, the glass) is what was set.
    class DrawingHold {
    public:
        explicit DrawingHold(GlassPanel& panel) : panel(&panel) { ++panel.holds; }
        ~DrawingHold();
        DrawingHold(const DrawingHold&) = delete;
        DrawingHold& operator=(const DrawingHold&) = delete;

    private:
        GlassPanel* panel;
    };
    [[nodiscard]] DrawingHold holdDrawing() { return DrawingHold(*this); }
    double leadingMargin() const { return margin; }
    void setLeadingMargin(double value);
    // Laid over the glass's left edge, 2 × `leadingMargin` wide and as tall as the glass.
    void setEdgeAccessory(std::optional<View> accessory, std::optional<Animation> animation = std::nullopt);
    const std::optional<View>& edgeAccessory() const { return accessory; }
    // The appearance the glass and what lies on it draw in; until one is given, the window's own.
    void setScheme(ColourScheme scheme);
    double shadowHeight() const { return shadow; }

    // The window frame (screen points, y up); the glass can only shrink to fit it.
    void setFrameKeepingGlass(Rect frame, bool display);
    // The frame with the glass at `glassHeight`; nothing when that would change nothing.
    void setFrame(Rect frame, bool display, double glassHeight);
    // Lays the glass out in the current window at `height`, at most the window's height.
    void layoutGlass(double height);
    // Records the glass height the window's shadow follows.
    void invalidateShadow();

    // The glass within the window: x from the left, y from the top, in points.
    Rect glassFrame() const { return glass; }
    Rect frame() const;
    bool canBecomeKeyWindow() const { return keyable; }
    bool canBecomeMainWindow() const { return false; }

    WindowNumber window() const { return host->window(); }
    ViewHost& content() { return *host; }
    void setApplication(Application* application) { host->setApplication(application); }
    void orderFrontRegardless();
    void orderOut();
    // Only a keyable glass panel becomes key.
    void makeKey();
    bool isKey() const;
    bool isVisible() const;
    bool isOnActiveSpace() const;
    void setAlpha(double alpha);
    double alpha() const;
    // Takes the alpha from where it stands to `to` over `duration` seconds on `curve`, driven at
    // 1/120 s; `completion` runs once it is there. A newer fade (or `setAlpha`) replaces a running
    // one, whose completion then never runs.
    void fadeAlpha(double to, double duration, TimingCurve curve, std::function<void()> completion = {});
    void setIgnoresMouseEvents(bool ignores);
    void setLevel(int level);
    void setCollectionBehavior(std::uint32_t behavior);
    std::uint32_t collectionBehavior() const;

private:
    void render(std::optional<Animation> animation = std::nullopt);
    View root(Size bounds) const;
    // The window's frame as set, the one a hold keeps back included.
    Rect currentFrame() const;
    void moveWindow(Rect frame);
    // Draws what a hold kept back.
    void release();
    void placeAccessory();
    void stepFade();

    DesktopServices desktop;
    bool keyable = false;
    double cornerRadius = 0;
    View body;
    double margin = 0;
    std::optional<View> accessory;
    std::optional<ColourScheme> scheme;
    double shadow = -1;
    Rect glass;
    std::unique_ptr<ViewHost> host;
    int holds = 0;
    std::optional<Rect> heldFrame;
    bool heldRender = false;
    struct Fade {
        double start = 0, duration = 0;
        double from = 0, to = 0;
        TimingCurve curve;
        std::function<void()> completion;
    };
    std::optional<Fade> fade;
    RunLoop::Timer fadeTimer;
};

// The thickness of `screen`'s menu bar in points: the bar's window as the window server draws it,
// weighed against the camera housing's inset and the room the bar takes from the visible frame;
// 24 when nothing better is known.
double menuBarThickness(const DesktopServices& desktop, const Screen& screen, const LogSink& log);

} // namespace trelis
