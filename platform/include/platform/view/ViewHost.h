#pragma once

// A window of the program showing a view: the host lays the root view out in the window's content
// size, draws it into the window's content with the view graphics, publishes its elements to
// Accessibility and lets a person operate it. Mouse events come from the window server (the one
// event pipeline: the window under the pointer gets them); the host hit-tests front to back,
// skipping views that ignore the mouse, so the topmost view that takes the mouse gets the click,
// and a button acts when the button goes up over the control it went down on. Disabled controls
// take no action. Hover enters and exits reach `onHover` once each.
//
// State a person changes (hover, pressed) belongs to the view's identity, so `setRoot` with an
// updated tree keeps it. An update whose drawing is the same as the one shown leaves the window's
// content as it is. Every call runs on the main run loop.

#include "platform/AccessibilityServer.h"
#include "platform/DesktopServices.h"
#include "platform/WindowServer.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/View.h"
#include "platform/view/ViewLayout.h"
#include "platform/view/ViewPainting.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class ViewHost {
public:
    // `services` must hold the window server and the view graphics; without an accessibility
    // server the window has no readable elements.
    ViewHost(const DesktopServices& services, WindowSpec spec, View root, ViewEnvironment environment = {});
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    WindowNumber window() const { return number; }
    void show();
    void setRoot(View root);
    void setEnvironment(ViewEnvironment environment);
    // Screen points, as the window server takes them; the content is laid out again.
    void setFrame(Rect frame);
    // The size the root view chooses for a proposal, e.g. to size the window to fit it.
    Size sizeThatFits(ProposedSize proposal);

    const PlacedView& laidOut() const { return placed; }
    const TextMeasurer& textMeasurer() const { return texts; }
    ControlState stateOf(const std::string& identity) const;

private:
    void update();
    void handle(const WindowMouseEvent& event);
    void performAction(std::uint64_t element, const std::string& action);
    void hoverAt(std::optional<Point> point);
    Size contentSize() const;

    WindowServer& server;
    ViewGraphics& graphics;
    AccessibilityServer* accessibility = nullptr;
    WindowNumber number = 0;
    Rect frame;
    View root;
    ViewEnvironment environment;
    TextMeasurer texts;
    ViewLayout layout;
    PlacedView placed;
    std::set<std::string> hovered;   // identities under the pointer that track it
    std::optional<std::string> pressed;  // the control the button went down on
    // What the window's content shows now: an update that draws the same draws nothing.
    std::vector<Drawing> shownDrawings;
    Size shownSize;
    double shownScale = 0;
    std::uint32_t shownBackground = 0;
    std::map<std::string, std::uint64_t> elementIDs;
    std::uint64_t nextElementID = 1;
    // Handed to the window server and Accessibility; expires with the host.
    std::shared_ptr<ViewHost*> self;
};

} // namespace trelis
