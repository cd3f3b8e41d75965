#pragma once

// Fades the program's own status items (separators, extras) in and out: the button's opacity
// fades, and for a removal a picture of the button lies over it in a small window of its own and
// fades out while the real button is already transparent and its space closes. Free functions
// without state of their own apart from the table of picture windows. Main thread only.
//
// Every delayed step takes a condition, evaluated when the delay ends; the step is skipped when it
// returns false (a fade left over from an earlier change does nothing). Items are held weakly.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Layers.h"
#include "platform/StatusBar.h"
#include "platform/WindowServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trelis {

using FadeCondition = std::function<bool()>;

inline constexpr double quickFadeDelay = 0.08;
inline constexpr double slowFadeDelay = 0.3;
inline constexpr double fadeDuration = 0.22;
// A hidden item's space closes this long after its hide began, and the item goes after this.
inline constexpr double fadeCollapseDelay = 0.26;
inline constexpr double fadeHideDelay = 0.7;

// After 0.08 s (0.3 s), when the condition holds: `fadeButton`.
void fadeQuick(const std::shared_ptr<StatusItem>& item, FadeCondition condition, double alpha);
void fadeSlow(const std::shared_ptr<StatusItem>& item, FadeCondition condition, double alpha);
// Fades the button to `alpha` over 0.22 s; a newer fade of the same button replaces it.
void fadeButton(const std::shared_ptr<StatusItem>& item, double alpha);
// Lays a picture of the button over it and fades that picture out.
void fadeStatusButton(const std::shared_ptr<StatusItem>& item);
// Orders out the visible picture windows that meet `rect` (screen coordinates); how many.
int orderOutOverlayWindows(const Rect& rect);
void fadeInStatusItem(const std::shared_ptr<StatusItem>& item, double length, double alpha, FadeCondition condition);
void fadeOutStatusItem(const std::shared_ptr<StatusItem>& item, FadeCondition condition);

// A picture window of a fading button: its frame, and the window server's window that shows the
// picture (none where no window server was given).
struct FadePictureWindow {
    Rect frame;
    bool visible = true;
    int level = 25;
    bool ignoresMouse = true;
    std::optional<WindowNumber> number;
    std::shared_ptr<Layer> picture;
    WindowServer* server = nullptr;
    std::weak_ptr<const void> serverOwner;  // the window server is reached only while it lives
    ~FadePictureWindow();
    void orderOut();
};
// The live picture windows, in the order they were shown.
std::vector<std::shared_ptr<FadePictureWindow>> fadePictureWindows();

namespace StatusItemFader {
// Whether a picture would land under an open ghost strip or a live cover that is not finished
// (the ghost overlay installs them); unset, nothing is open.
inline std::function<bool()> ghostStripOpen;
inline std::function<bool(const Rect&)> liveCoverOver;
// Where the picture of a fading button is shown: the window server, and the button drawn into a
// bitmap of its bounds at a scale (none: nothing to show). The hub installs them; unset, the
// picture window is only noted.
struct PictureServices {
    WindowServer* windows = nullptr;
    std::weak_ptr<const void> owner;  // who keeps the window server alive
    std::function<std::shared_ptr<const Bitmap>(const StatusItem&, Size size, double scale)> draw;
};
inline std::function<std::optional<PictureServices>()> pictureServices;
} // namespace StatusItemFader

} // namespace trelis
