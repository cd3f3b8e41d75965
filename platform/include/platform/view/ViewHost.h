#pragma once

// A window of the program showing a view: the host lays the root view out in the window's content
// size, draws it into the window's content with the view graphics, publishes its elements to
// Accessibility and lets a person operate it. Mouse events come from the window server (the one
// event pipeline: the window under the pointer gets them); the host hit-tests front to back,
// skipping views that ignore the mouse, so the topmost view that takes the mouse gets the click,
// and a button acts when the button goes up over the control it went down on. Disabled controls
// take no action. Hover enters and exits reach `onHover` once each.
//
// The keyboard comes to the key window (after the application's local monitors): Tab and
// Shift-Tab move the focus, a focused text field edits through the system's input method, a
// focused slider or segmented picker follows the arrows, Space presses. Return (or Enter) presses
// the button marked as the default action and Escape the one marked as the cancel action, unless
// the focused text field takes the key (Return submits a field that has a submit action). A drag
// starts once the pointer has moved a gesture's minimum distance with the button down (shorter, it
// is a click); a drag of a text item meets the drop targets under the pointer in the platform's
// order, in this window or in another of the program's windows with views that it is dragged to. Pull-downs and context menus open through the application object; scroll-wheel events
// reach the innermost view under the pointer that takes them. The pointer meets what is shown,
// animations included; the focus follows the laid-out tree.
//
// State a person changes (hover, pressed, focus, the field being edited) belongs to the view's
// identity, so `setRoot` with an updated tree keeps it. An update whose drawing is the same as the
// one shown leaves the window's content as it is; one that changes part of it paints that part
// again into the picture shown before (or the one before that, when nobody else holds it any
// more, brought up to date by copying the pixels that changed since), never the whole window.
// Content a scroll view moved by whole pixels is copied to its new place, and only what that
// uncovers is painted. Scroll views keep their offsets by identity: a scroll view with a
// new identity starts at the top. Changes animate as `ViewAnimator` says, a frame every sixtieth of
// a second of media time; views' tasks run as `ViewTasks` says; help texts show as `ViewTooltip`
// says. Every call runs on the main run loop.

#include "platform/AccessibilityServer.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/WindowServer.h"
#include "platform/view/FieldEditor.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/View.h"
#include "platform/view/ViewAnimator.h"
#include "platform/view/ViewLayout.h"
#include "platform/view/ViewPainting.h"
#include "platform/view/ViewTasks.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class ViewTooltip;

class ViewHost {
public:
    // `services` must hold the window server and the view graphics; without an accessibility
    // server the window has no readable elements.
    ViewHost(const DesktopServices& services, WindowSpec spec, View root, ViewEnvironment environment = {});
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    WindowNumber window() const { return number; }
    // The host that draws a window of this window server, if the program has one.
    static const ViewHost* drawing(const WindowServer& server, WindowNumber window);
    // The same host, to hand its field an edit (the key window's field selecting all its text).
    static ViewHost* drawingForEdit(const WindowServer& server, WindowNumber window);
    void show();
    void setRoot(View root);
    // Every change of the new tree moves from what is shown with `animation` (on the media
    // clock); `completion` runs once on the main run loop when the animations have ended.
    void setRoot(View root, Animation animation, std::function<void()> completion = {});
    // Puts `content` in place of what the view with this explicit id (`View::id`) holds, in the
    // root given last, and updates the window as `setRoot` with that root would: a view that
    // changes on its own (an icon's frames) without the window's owner building its whole tree
    // again. Layout takes over every part of the last one outside the id's path. Nothing happens
    // for an id the root does not hold (inside children made on demand included).
    void replace(const std::string& id, View content);
    // Draws what the animations show at this moment, without waiting for the next frame.
    void displayNow();
    // The window's own environment; the system's accessibility wishes (reduce motion) stay the
    // system's, whatever it holds.
    void setEnvironment(ViewEnvironment environment);
    // From now on the window draws in the system's light or dark appearance and follows each
    // change of it (then runs `onEnvironmentChange`); an environment given later keeps the
    // system's scheme. Without the image services and the distributed centre nothing changes.
    void followSystemAppearance();
    // What the content is laid out in now, the system's reduce-motion setting included: a change
    // of that setting lays the content out again and then runs `onEnvironmentChange`, so a window
    // that builds its views from it builds them anew.
    const ViewEnvironment& currentEnvironment() const { return environment; }
    std::function<void()> onEnvironmentChange;
    // Escape that nothing inside took (no monitor swallowed it, no focused control used it, no
    // cancel button pressed): the window's own cancel, as a popover closes on it.
    std::function<void()> onCancel;
    // Screen points, as the window server takes them; the content is laid out again when its
    // size or the display's scale changed (a move alone keeps the picture).
    void setFrame(Rect frame);
    // A new frame and a new root at once: one layout and one picture instead of two.
    void setFrame(Rect frame, View root);
    // The size the root view chooses for a proposal, e.g. to size the window to fit it.
    Size sizeThatFits(ProposedSize proposal);

    // Scrolls the innermost scroll view around the view with this explicit id (`View::id`, or an id
    // of a lazy stack's child, made or not) so that the view stands at `anchor` of the viewport;
    // none: the least scroll that shows it whole. Nothing happens for an unknown id. With an
    // animation the content glides to its new place on the media clock.
    void scrollTo(const std::string& id, std::optional<Alignment> anchor = std::nullopt,
                  std::optional<Animation> animation = std::nullopt);
    // The content offset of the scroll view with this explicit id, clamped to its content.
    void setScrollOffset(const std::string& id, Point offset);
    std::optional<ScrollGeometry> scrollGeometry(const std::string& id) const;
    // A rectangle of the content (window points, top left, y down) in screen points.
    Rect screenRect(Rect inWindow) const;
    Rect frameOnScreen() const { return frame; }

    const PlacedView& laidOut() const { return *placed; }
    const TextMeasurer& textMeasurer() const { return texts; }
    ControlState stateOf(const std::string& identity) const;

    // ---- Keyboard, focus, menus, drag and drop ----
    // The application object that shows the window's menus (pull-downs, context menus); without
    // one they do not open. It outlives the host.
    void setApplication(Application* application);
    // The window takes the keyboard (a click on a text field does the same).
    void makeKey();
    bool isKey() const;
    // The view with the keyboard focus (the first responder): its identity; none when the window
    // itself has it. Tab and Shift-Tab move it through the enabled controls in reading order.
    std::optional<std::string> focusedIdentity() const { return focused; }
    // The focused text field's editing state.
    std::optional<FieldEditor> fieldEditor() const { return editor; }
    // What a window's Edit menu sends the text field being edited: select all, and copy, cut and
    // paste through the general pasteboard. False when no field is being edited; a field that
    // changes reports its new text as typing does.
    enum class EditCommand { selectAll, copy, cut, paste };
    bool performEdit(EditCommand command);

private:
    // Lays the root out again; `display` draws what the animations show now.
    void update(std::optional<Animation> animation = std::nullopt, std::function<void()> completion = {});
    void display();
    // Shows a press that came or went (`pressed`) without laying the root out again.
    void showPress();
    void scheduleFrame();
    void publishElements();
    void present(std::vector<Drawing> drawings, Size size, double scale, std::uint32_t background,
                 std::map<std::string, std::pair<Rect, Point>> scrolls = {});
    std::vector<std::function<void()>> keepScrollGeometry();
    void handle(const WindowMouseEvent& event);
    void handleKey(const InputEvent& event);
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
    Workspace* workspace = nullptr;
    NotificationCenter* workspaceCenter = nullptr;
    std::optional<int> displayOptionsWatch;  // the workspace centre's token
    ImageServices* images = nullptr;
    NotificationCenter* distributedCenter = nullptr;
    std::optional<int> appearanceWatch;  // the distributed centre's token, while the window follows
    void followDisplayOptions();
    void followAppearance();
    // A window nobody can see (covered, miniaturised, off screen) draws nothing and plays no
    // frames: its animations run on to their ends unseen, and it shows what they show now once
    // it can be seen again.
    NotificationCenter* defaultCenter = nullptr;
    std::optional<int> occlusionWatch;  // the program's centre's token
    bool occluded = false;
    void followOcclusion();
    std::vector<int> keyWatches;  // the program's centre's tokens for the window becoming and resigning key
    TextMeasurer texts;
    ViewLayout layout;
    PlacedView model;         // as laid out
    PlacedView presentation;  // the model with its animations applied, while any play
    const PlacedView* placed = &model;  // as shown now: one of the two
    ViewAnimator animator;
    ViewTasks tasks;
    std::optional<TimerID> frameTimer;
    std::set<std::string> hovered;   // identities under the pointer that track it
    std::optional<std::string> pressed;  // the control the button went down on
    // Buttons whose press look is on its way in or out, by identity: the look is drawn `from` of
    // the way pressed at `start` (media time) and moves to `to` with the animation. Kept only
    // while one plays, so a window at rest draws and updates as if there were none.
    struct PressMotion {
        Animation animation;
        double start = 0;
        double from = 0, to = 0;
        double at(double now) const { return from + (to - from) * animation.progressAt(now - start); }
        bool over(double now) const { return now + 1e-6 >= start + animation.totalDuration(); }
    };
    std::map<std::string, PressMotion> pressMotions;
    std::optional<std::string> shownPressed;  // the press the last drawing showed
    // Starts the press looks' motions for a press that came or went since the last drawing, and
    // forgets those that are over.
    void followPress(double now);
    PointerStyle shownPointer = PointerStyle::arrow;  // told to the window server
    // What the window's content shows now: an update that draws the same draws nothing.
    std::vector<Drawing> shownDrawings;
    std::vector<WindowBackdrop> shownBackdrops;  // told to the window server (windows that are not opaque)
    Size shownSize;
    double shownScale = 0;
    std::uint32_t shownBackground = 0;
    // A window that is not opaque shows what lies behind wherever its views draw nothing, such as
    // outside a panel's rounded corners.
    bool opaque = true;
    // The picture shown and the one shown before it, with what changed between the two: an update
    // paints the changed part into the older one when nobody else holds it, else into a copy.
    std::shared_ptr<Bitmap> front, back;
    // Where the two differ; none: not worked out yet, see `backDrawings`.
    std::optional<std::vector<Rect>> frontDamage;
    // What the older picture shows, while it is kept: an update that draws just that again (a
    // letter typed and erased, a caret that blinks) shows the older picture as it is.
    std::vector<Drawing> backDrawings;
    // The older picture is worth its memory only while updates come close together (an
    // animation, a burst of keys): once none has come for this long it goes, and the next update
    // paints into a copy of the shown one. A window that is hidden or waits keeps one picture.
    static constexpr Duration backKeptFor = std::chrono::seconds(2);
    MonotonicInstant backUsedAt{};
    std::optional<TimerID> backTimer;
    void releaseBackAt(MonotonicInstant deadline);
    void forgetBack();
    // The scroll views the shown picture has, by identity: viewport and content origin. A scroll
    // moves the pixels it can keep rather than painting them again.
    std::map<std::string, std::pair<Rect, Point>> shownScrolls;
    ScrollOffsets scrollOffsets;  // by identity; an identity gone from the tree loses its offset
    std::map<std::string, ScrollGeometry> reportedGeometry;
    std::map<std::string, std::uint64_t> elementIDs;
    std::uint64_t nextElementID = 1;
    std::unique_ptr<ViewTooltip> tooltip;
    // Handed to the window server and Accessibility; expires with the host.
    std::shared_ptr<ViewHost*> self;

    // ---- Keyboard, focus, gestures, drag and drop ----
    // What the left button is doing since it went down, until it goes up.
    struct Tracking {
        Point start;  // window points
        std::int64_t clickCount = 1;
        std::optional<std::string> slider;   // a slider follows the pointer
        std::optional<std::string> gesture;  // the innermost drag gesture and drag source under it
        std::optional<std::string> source;
        bool dragging = false;  // past the minimum distance: no longer a click
    };
    // A drag of plain-text items from a drag source over the drop targets, of this window or of
    // another of the program's windows with views.
    struct DragSession {
        std::string source;
        std::vector<std::string> texts;
        std::weak_ptr<ViewHost*> over;  // the window under the pointer, when one of the program's
    };
    void mouseDown(Point point, std::int64_t clickCount, std::uint64_t flags);
    void mouseDragged(Point point);
    // True when the release ended a drag, not a click.
    bool mouseUp(Point point);
    void tapGestures(Point point, std::int64_t clickCount);
    bool editText(const InputEvent& event);
    void moveFocus(bool forward);
    // Moves the focus; returns the focus-change callbacks to run once the window is up to date.
    std::vector<std::function<void()>> changeFocus(std::optional<std::string> identity);
    void setFocus(std::optional<std::string> identity);
    // After a new layout: the focus follows its bindings and leaves views that went; the field
    // being edited keeps its selection and marked text while its text stays.
    std::vector<std::function<void()>> reconcileFocus();
    void markField();
    void contextMenuAt(Point point);
    void scrollAt(Point point, double deltaX, double deltaY);
    // The control's elements for Accessibility (a segmented picker's segments after it).
    std::vector<std::pair<std::string, AccessibleElement>> describeControl(const PlacedView& view) const;
    void dragTo(Point point);
    void endDrag(Point point);
    // Drags that cross windows: every host is listed by its window, and the one under the pointer
    // hears the drag as its own. Points: window points of this host, or screen points (y up).
    void enlist(bool listed);
    std::shared_ptr<ViewHost*> hostAt(Point screen) const;
    Point screenPointOf(Point inWindow) const;
    Point windowPointOf(Point screen) const;
    // A drag of these items at the point (its drop targets hear it), or gone from the window.
    void dragOver(Point point, bool inside, const std::vector<std::string>& texts);
    void dropHere(Point point, const std::vector<std::string>& texts);
    std::optional<std::string> dropTarget;  // the drop target that validated the drag over this window
    Displays* displays = nullptr;
    void popUp(std::vector<MenuChoice> choices, Point windowPoint);
    bool performControlAction(const std::string& identity, const std::string& action);
    std::optional<Point> inSpace(Point point, const std::string& gestureIdentity, const std::string& space) const;

    Application* application = nullptr;
    InputMethod* inputMethod = nullptr;
    std::optional<std::string> focused;
    std::optional<FieldEditor> editor;  // the focused text field's
    std::string givenText;              // the focused field's text as the program last gave it
    std::map<std::string, bool> focusBindings;  // the bound values seen last, by identity
    std::optional<Tracking> tracking;
    std::optional<DragSession> dragSession;
    std::optional<ControlState::FieldMarks> fieldMarks;  // the focused field's, for drawing
};

} // namespace trelis
