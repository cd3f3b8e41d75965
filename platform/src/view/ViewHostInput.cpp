// The host's keyboard and pointer beyond plain presses: the key window and the focused view, text
// editing through the input method, sliders that follow the pointer, click counts, drags with
// their minimum distances, drag and drop of text items, menus and the scroll wheel.

#include "platform/view/ViewHost.h"

#include "platform/Displays.h"
#include "platform/InputMethod.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/view/ViewHitTest.h"
#include "platform/view/ViewPainting.h"

#include "ControlParts.h"
#include "ViewDragImage.h"

#include <cmath>
#include <map>
#include <utility>

namespace trelis {

namespace {

// Turns key, pointer, wheel and accessibility events into calls on the closures that the view tree
// carries. Focus and typing search `model`, pointer work searches `*placed`, and views are
// remembered by identity rather than by pointer, because a closure or `update()` may replace the
// tree. For the same reason closures, and the text or identity they need, are mostly copied before
// they run. `focused`, `editor` and `givenText` change together as the focus moves; `tracking`
// lives from `mouseDown` through `mouseDragged` to `mouseUp`. During an item drag the host where
// it began holds `dragSession`, while the host under the pointer holds `dropTarget`.
constexpr std::int64_t tabKey = 48, spaceKey = 49, returnKey = 36, enterKey = 76, deleteKey = 51, escapeKey = 53;
constexpr std::int64_t leftKey = 123, rightKey = 124, downKey = 125, upKey = 126, aKey = 0;
// A drag of an item starts once the pointer has moved this far with the button down.
constexpr double itemDragDistance = 4;

// Null when the view's content is of another kind, so a call doubles as a test of the kind. The
// pointer reaches into the view's own node and lasts no longer than the tree.
template <typename Node> const Node* nodeOf(const PlacedView& view) { return std::get_if<Node>(&view.source.content().node); }

// The placed view of this kind with this identity (wrappers share their child's identity).
template <typename Node> const PlacedView* find(const PlacedView& view, const std::string& identity) {
    // Identity alone is not enough: a key handler wrapped around a text field has the field's
    // identity too, and the kind test is what passes over the wrapper and goes on to the field.
    if (view.identity == identity && nodeOf<Node>(view)) return &view;
    for (const auto& child : view.children)
        if (const PlacedView* found = find<Node>(child, identity)) return found;
    return nullptr;
}

// The chain of views from the root to `target`.
bool chainTo(const PlacedView& view, const PlacedView* target, std::vector<const PlacedView*>& chain) {
    // The view is pushed before its children are tried and popped when none of them leads to the
    // target. On success the chain is exactly the path, root first; on failure it is as it was
    // before the call. Views are compared by address, so the target must come from this same tree.
    chain.push_back(&view);
    if (&view == target) return true;
    for (const auto& child : view.children)
        if (chainTo(child, target, chain)) return true;
    chain.pop_back();
    return false;
}

// The frontmost, innermost view of this kind whose frame holds the point, skipping views that
// ignore the mouse: drop targets and scroll handlers take the pointer wherever they stand.
template <typename Node> const PlacedView* frontmostAt(const PlacedView& view, Point point) {
    // A view that ignores the mouse takes its whole subtree out of the search.
    if (!view.hitTestable) return nullptr;
    // Later children are drawn in front, so they are tried first. The parent's frame is not tested
    // before going down, so a child that sticks out of its parent is still found.
    for (auto child = view.children.rbegin(); child != view.children.rend(); ++child)
        if (const PlacedView* found = frontmostAt<Node>(*child, point)) return found;
    if (nodeOf<Node>(view) && view.frame.contains(point)) return &view;
    return nullptr;
}

// Collects in tree order, parents before children, and that order is the Tab order in `moveFocus`.
// Disabled views are left out, so being absent from the list also means that a view cannot hold
// the focus.
void collectFocusable(const PlacedView& view, std::vector<const PlacedView*>& out) {
    // A focusable region holds the focus itself and still lets the controls inside take it.
    if (nodeOf<ViewNode::Focusable>(view) && !view.environment.disabled) out.push_back(&view);
    // A control that takes the focus ends the descent even when it is disabled; its inner parts
    // are not stops of their own.
    if (ControlParts::takesFocus(view.source.content())) {
        if (!view.environment.disabled) out.push_back(&view);
        return;
    }
    for (const auto& child : view.children) collectFocusable(child, out);
}

// Null when the view has gone or is disabled, which is how `reconcileFocus` and `handleKey` learn
// that a remembered focus no longer holds.
const PlacedView* focusable(const PlacedView& root, const std::string& identity) {
    std::vector<const PlacedView*> all;
    collectFocusable(root, all);
    for (const PlacedView* view : all)
        if (view->identity == identity) return view;
    return nullptr;
}

// The enabled button a keyboard shortcut presses; none when there is none.
const PlacedView* shortcutButton(const PlacedView& view, KeyboardShortcut wanted, bool inside = false) {
    // `inside` is passed by value, so a match counts for the views below this shortcut and not for
    // its siblings. A different shortcut further in does not cancel it.
    if (const auto* shortcut = nodeOf<ViewNode::Shortcut>(view)) inside = inside || shortcut->shortcut == wanted;
    if (inside && nodeOf<ViewNode::Button>(view) && !view.environment.disabled) return &view;
    for (const auto& child : view.children)
        if (const PlacedView* found = shortcutButton(child, wanted, inside)) return found;
    return nullptr;
}

// From window coordinates to the view's own top left: with the frame's corner at (100, 50), the
// point (130, 70) becomes (30, 20).
Point local(Point point, const PlacedView& view) { return {point.x - view.frame.minX(), point.y - view.frame.minY()}; }

// Looks at the first byte alone, which is enough to tell control characters and delete from text.
// The cast matters where `char` is signed: the first byte of a UTF-8 "é" is 0xC3, which would be
// negative there and be refused as less than 0x20.
bool printable(const std::string& characters) {
    return !characters.empty() && static_cast<unsigned char>(characters.front()) >= 0x20 && characters.front() != 0x7F;
}

} // namespace

// Until an application is set, `popUp` returns without showing a menu.
void ViewHost::setApplication(Application* app) { application = app; }

void ViewHost::makeKey() { server.makeKey(number); }

bool ViewHost::isKey() const { return server.keyWindow() == number; }

// ---- Focus ----

std::vector<std::function<void()>> ViewHost::changeFocus(std::optional<std::string> identity) {
    // Focusing the view that already has the focus tells nobody and keeps the editor, so a second
    // click in a field does not lose its selection or marked text.
    if (identity == focused) return {};
    // The focus callbacks are returned instead of being run here, because they belong to the
    // program and may replace the tree this method is still reading. Whoever calls this must run
    // them, in order: the view that loses the focus hears it before the one that gains it.
    std::vector<std::function<void()>> calls;
    if (focused) {
        // The old view is looked up again by identity. If it has left the tree there is nobody to
        // tell. The lambda holds its own copy of the callback, so it outlives the view.
        if (const PlacedView* field = find<ViewNode::TextField>(model, *focused))
            if (auto tell = nodeOf<ViewNode::TextField>(*field)->spec.onFocusChange) calls.push_back([tell] { tell(false); });
        if (const PlacedView* region = find<ViewNode::Focusable>(model, *focused))
            if (auto tell = nodeOf<ViewNode::Focusable>(*region)->onFocusChange) calls.push_back([tell] { tell(false); });
    }
    // Leaving a field keeps what an input method was composing as typed text.
    editor.reset();
    focused = std::move(identity);
    if (!focused) return calls;
    if (const PlacedView* field = find<ViewNode::TextField>(model, *focused)) {
        // The editor starts from the program's text, and `givenText` remembers that text so that
        // `reconcileFocus` can tell a change by the program from one made by typing.
        const auto& spec = nodeOf<ViewNode::TextField>(*field)->spec;
        editor = FieldEditor::editing(spec.text);
        givenText = spec.text;
        if (auto tell = spec.onFocusChange) calls.push_back([tell] { tell(true); });
    }
    if (const PlacedView* region = find<ViewNode::Focusable>(model, *focused))
        if (auto tell = nodeOf<ViewNode::Focusable>(*region)->onFocusChange) calls.push_back([tell] { tell(true); });
    // Gaining the focus also makes this the key window. Giving it up does not get this far, so the
    // key window then stays as it is.
    server.makeKey(number);
    return calls;
}

// The host's state is settled and `update()` has run before the callbacks start. They run from a
// local list, so one of them may change the focus again without disturbing the loop.
void ViewHost::setFocus(std::optional<std::string> identity) {
    const auto calls = changeFocus(std::move(identity));
    update();
    for (const auto& call : calls) call();
}

void ViewHost::moveFocus(bool forward) {
    std::vector<const PlacedView*> order;
    collectFocusable(model, order);
    if (order.empty()) return;
    // Where to start when nothing in the list has the focus: Tab goes to the first view, Shift-Tab
    // to the last. An empty `focused` differs from every identity, so the loop below then leaves
    // this as it is.
    std::size_t at = forward ? 0 : order.size() - 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i]->identity != focused) continue;
        // Wraps at both ends. With three views, Tab from index 2 gives (2 + 1) % 3 = 0, and
        // Shift-Tab from index 0 gives (0 + 3 - 1) % 3 = 2. The size is added before the one is
        // taken away because the index is unsigned and must not pass below zero.
        at = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
        break;
    }
    // `setFocus` takes the identity by value, so it has its own copy before the tree behind
    // `order` can change.
    setFocus(order[at]->identity);
}

// Brings the focus into line with the tree as it now is, in this order: notice changed bindings,
// drop a focus that can no longer be held, apply what the bindings ask for, then compare the
// field's text. As with `changeFocus`, the caller runs the returned callbacks.
std::vector<std::function<void()>> ViewHost::reconcileFocus() {
    std::vector<std::function<void()>> calls;
    // Bindings move the focus when their value changes, not on every update: a person's Tab
    // wins until the program says otherwise.
    std::map<std::string, bool> seen;
    // When several bindings turn true at once, the last one in Tab order wins, and it also beats a
    // release.
    std::optional<std::string> wanted;
    bool released = false;
    std::vector<const PlacedView*> all;
    collectFocusable(model, all);
    for (const PlacedView* view : all) {
        std::optional<bool> bound;
        if (const auto* field = nodeOf<ViewNode::TextField>(*view)) bound = field->spec.focused;
        else if (const auto* region = nodeOf<ViewNode::Focusable>(*view)) bound = region->focused;
        if (!bound) continue;
        const bool value = *bound;
        seen[view->identity] = value;
        auto before = focusBindings.find(view->identity);
        // A binding that was true and still is true is skipped, even if Tab has since moved the
        // focus elsewhere. One with no earlier value counts as changed, so a field that first
        // appears with a true binding takes the focus.
        if (before != focusBindings.end() && before->second == value) continue;
        if (value) wanted = view->identity;
        else if (focused == view->identity) released = true;
    }
    // Replaced as a whole, not merged: a view that is gone or disabled is forgotten, and its
    // binding counts as new when it comes back.
    focusBindings = std::move(seen);
    if (focused && !focusable(model, *focused)) {  // the view went, or was disabled
        // No focus-lost callback is made for such a view. Clearing `focused` here also keeps the
        // `changeFocus` below from looking for it.
        focused.reset();
        editor.reset();
    }
    if (wanted) calls = changeFocus(wanted);
    else if (released) calls = changeFocus(std::nullopt);
    // A field whose text the program changed starts editing afresh; one whose text is what was
    // typed, or not yet taken by the program, keeps its selection and marked text.
    if (focused && editor)
        if (const PlacedView* field = find<ViewNode::TextField>(model, *focused)) {
            const auto& text = nodeOf<ViewNode::TextField>(*field)->spec.text;
            // Say the program gave "ab" and the person typed "abc". While the program still says
            // "ab" the text equals `givenText`, and once it takes over "abc" it equals the
            // editor's text; both keep the editor. If it answers "ABC" instead, the text differs
            // from both, and editing restarts from "ABC".
            if (text != givenText && text != editor->text) editor = FieldEditor::editing(text);
            givenText = text;
        }
    return calls;
}

void ViewHost::markField() {
    // Cleared first, so each early return below leaves no caret or selection behind from a field
    // that was being edited before.
    fieldMarks.reset();
    if (!focused || !editor) return;
    const PlacedView* field = find<ViewNode::TextField>(model, *focused);
    if (!field) return;
    const Font& font = field->environment.font;
    // A position becomes a horizontal offset by measuring the text before it in the field's font.
    // The editor counts in UTF-16 units while the string is held in bytes, so `byteOffset` has to
    // convert before the cut: in "éa" the place after "é" is unit 1 but byte 2.
    const auto offset = [&](std::size_t units) {
        return texts.measure(editor->text.substr(0, editor->byteOffset(units)), font, std::nullopt).size.width;
    };
    ControlState::FieldMarks marks;
    marks.text = editor->text;
    // An empty selection gives a caret and any other gives a range, never both. Marked text is
    // recorded separately and can stand beside either.
    if (editor->selection.length == 0) marks.caret = offset(editor->selection.location);
    else marks.selection = std::pair{offset(editor->selection.location), offset(editor->selection.end())};
    if (editor->marked) marks.marked = std::pair{offset(editor->marked->location), offset(editor->marked->end())};
    fieldMarks = std::move(marks);
}

// ---- Keyboard ----

namespace {
// The key handlers around the view of this identity (itself and its wrappers included), innermost first.
bool keyHandlersTo(const PlacedView& view, const std::string& identity,
                   std::vector<std::function<KeyPressResult(const KeyPress&)>>& handlers) {
    // Children are searched first and a handler is added as the recursion unwinds, which is what
    // puts the innermost first. Handlers in branches that do not lead to the view are never added.
    bool found = false;
    for (const auto& child : view.children)
        if (keyHandlersTo(child, identity, handlers)) {
            found = true;
            break;
        }
    found = found || view.identity == identity;
    if (found)
        if (const auto* handler = std::get_if<ViewNode::KeyHandler>(&view.source.content().node); handler && handler->action)
            handlers.push_back(handler->action);
    return found;
}
} // namespace

void ViewHost::handleKey(const InputEvent& event) {
    // A key press is offered in a fixed order, and the first taker ends it: key handlers around
    // the focused view, the text field, Tab, the default or cancel button, the window's own
    // cancel, and last the focused control's arrow keys and space.
    if (event.type != EventType::keyDown) return;
    const PlacedView* view = focused ? focusable(model, *focused) : nullptr;
    // While an input method is composing, the key handlers are passed over, so that keys such as
    // Return, Escape and the arrows reach the composition first.
    if (view && !(editor && editor->marked)) {
        std::vector<std::function<KeyPressResult(const KeyPress&)>> handlers;
        keyHandlersTo(model, view->identity, handlers);
        const KeyPress press{event.keyCode, event.characters, event.flags, event.autoRepeat};
        // Taken out of the tree first: a handler may replace it.
        for (const auto& handler : handlers)
            if (handler(press) == KeyPressResult::handled) return;
        // A handler that did not take the key may still have changed the tree or the focus, so the
        // old pointer cannot be used any more.
        view = focused ? focusable(model, *focused) : nullptr;
    }
    // The field returns false for keys it has no use for, and those carry on below. That is how
    // Tab leaves a field and how Return can reach the default button.
    if (view && nodeOf<ViewNode::TextField>(*view) && editText(event)) return;
    if (event.keyCode == tabKey) {
        moveFocus((event.flags & EventFlags::shift) == 0);
        return;
    }
    // Return (or Enter) and Escape press the window's default and cancel buttons, unless a focused
    // field took them above.
    std::optional<KeyboardShortcut> shortcut;
    if (event.keyCode == returnKey || event.keyCode == enterKey) shortcut = KeyboardShortcut::defaultAction;
    if (event.keyCode == escapeKey) shortcut = KeyboardShortcut::cancelAction;
    if (shortcut)
        if (const PlacedView* button = shortcutButton(model, *shortcut)) {
            // A matching button ends the search even when it has no action to run, so Escape does
            // not go on to `onCancel` when a cancel button exists.
            if (auto act = ControlParts::pressAction(*button, std::nullopt)) act();
            return;
        }
    if (shortcut == KeyboardShortcut::cancelAction && onCancel) {
        // Held apart: the cancel may close the window and let go of this host.
        auto cancel = onCancel;
        cancel();
        return;
    }
    if (!view) return;
    // A copy, because the calls below take the identity by reference and may replace the tree that
    // owns the original.
    const std::string identity = view->identity;
    const auto& node = view->source.content().node;
    // For a slider, right and up raise the value while left and down lower it. Zero means that the
    // key was not an arrow.
    const int direction = event.keyCode == rightKey || event.keyCode == upKey     ? 1
                          : event.keyCode == leftKey || event.keyCode == downKey ? -1
                                                                                  : 0;
    if (std::holds_alternative<ViewNode::Slider>(node) && direction != 0) {
        performControlAction(identity, direction > 0 ? "AXIncrement" : "AXDecrement");
    } else if (const auto* picker = std::get_if<ViewNode::SegmentedPicker>(&node); picker && direction != 0) {
        // Here down goes forward with right, unlike on a slider, so the step is worked out afresh.
        // The ends do not wrap: with three options and the last one selected, right gives 3, which
        // the range test drops.
        const int next = picker->selection + (event.keyCode == rightKey || event.keyCode == downKey ? 1 : -1);
        if (next >= 0 && next < static_cast<int>(picker->options.size()) && picker->onSelect) {
            auto select = picker->onSelect;
            select(next);
        }
    } else if (event.keyCode == spaceKey) {
        // False means that the identity is none of the controls handled there and that nothing was
        // called, so `view` still stands and its ordinary press action can run.
        if (performControlAction(identity, "AXPress")) return;
        if (auto act = ControlParts::pressAction(*view, std::nullopt)) act();
    }
}

// Returns whether the field used the key; on false, `handleKey` goes on with it.
bool ViewHost::editText(const InputEvent& event) {
    const PlacedView* view = find<ViewNode::TextField>(model, *focused);
    if (!view) return false;
    // Copied whole, because `update()` and the callbacks at the end may replace the tree this
    // comes from.
    const TextFieldSpec spec = nodeOf<ViewNode::TextField>(*view)->spec;
    if (!editor) {
        editor = FieldEditor::editing(spec.text);
        givenText = spec.text;
    }
    const std::string before = editor->text;
    std::optional<std::vector<TextInputEdit>> edits;
    // The input method has the first say. No value means that it leaves the key to the editing
    // commands below, while an empty list means that it took the key without changing the text.
    if (inputMethod) edits = inputMethod->interpret(event, editor->markedText());
    else if (printable(event.characters) && !(event.flags & (EventFlags::command | EventFlags::control)))
        edits = std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, event.characters}};
    bool submit = false;
    if (edits) {
        for (const auto& edit : *edits) {
            if (edit.kind == TextInputEdit::Kind::insert) editor->insert(edit.text);
            else editor->setMarked(edit.text);
        }
    } else {
        switch (event.keyCode) {
        case returnKey:
        case enterKey:
            // A field without a submit action leaves Return to the window's default button.
            if (!spec.onSubmit) return false;
            submit = true;
            break;
        case deleteKey: editor->deleteBackward(); break;
        case leftKey: editor->moveLeft(); break;
        case rightKey: editor->moveRight(); break;
        case aKey:
            // Without Command, this key edits only by way of the edits above, as typed text.
            if (!(event.flags & EventFlags::command)) return false;
            editor->selectAll();
            break;
        default: return false;
        }
    }
    // Taken before `update()`, since that and the callbacks may restart or drop the editor.
    const std::string after = editor->text;
    update();
    // Keys that move the caret or the selection leave the text as it was, so the program is not
    // told of a change.
    if (after != before && spec.onChange) spec.onChange(after);
    if (submit && spec.onSubmit) spec.onSubmit();
    return true;
}

// ---- Pointer ----

void ViewHost::mouseDown(Point point, std::int64_t clickCount, std::uint64_t) {
    // Each press starts with a fresh record, so no slider, gesture or drag source is left over
    // from the last one. A click count below one is taken as one.
    tracking = Tracking{point, clickCount < 1 ? 1 : clickCount, {}, {}, {}, false};
    const auto path = ViewHitTest::path(*placed, point);
    // The path is walked from the inside out and the first find is kept, so the innermost enabled
    // gesture and the innermost enabled source win. The two are looked for independently and may
    // be different views.
    for (auto at = path.rbegin(); at != path.rend(); ++at) {
        const PlacedView& view = **at;
        if (view.environment.disabled) continue;
        if (!tracking->gesture && nodeOf<ViewNode::DragGesture>(view)) tracking->gesture = view.identity;
        if (!tracking->source && nodeOf<ViewNode::DragSource>(view)) tracking->source = view.identity;
    }
    // A drag gesture that needs no distance begins at the press, so a plain click counts as one.
    if (tracking->gesture && !tracking->source)
        if (const PlacedView* view = find<ViewNode::DragGesture>(*placed, *tracking->gesture)) {
            const auto& spec = nodeOf<ViewNode::DragGesture>(*view)->spec;
            if (spec.minimumDistance <= 0) {
                tracking->dragging = true;
                const auto start = inSpace(point, *tracking->gesture, spec.coordinateSpace);
                if (start && spec.onChanged) {
                    auto changed = spec.onChanged;
                    // At the press the start and the present point are the same, so the travel is
                    // zero.
                    changed(DragValue{*start, *start});
                }
                // The press belongs to the gesture now; a field, slider or pull-down under the
                // pointer is not reached.
                return;
            }
        }
    const PlacedView* control = ViewHitTest::control(path);
    if (!control || control->environment.disabled) return;
    const std::string identity = control->identity;
    if (nodeOf<ViewNode::TextField>(*control)) {
        setFocus(identity);
    } else if (const auto* slider = nodeOf<ViewNode::Slider>(*control)) {
        tracking->slider = identity;
        // The slider jumps to the pressed place at once, and `mouseDragged` carries on from there.
        // The program hears of it only when the value really differs.
        const double value = ControlParts::sliderValueAt(slider->spec, control->frame, point.x);
        if (value != slider->spec.value && slider->spec.onChange) {
            auto change = slider->spec.onChange;
            change(value);
        }
    } else if (const auto* pullDown = nodeOf<ViewNode::PullDown>(*control)) {
        // The menu opens at the control's bottom left corner.
        popUp(pullDown->choices, {control->frame.minX(), control->frame.maxY()});
    }
}

void ViewHost::mouseDragged(Point point) {
    if (!tracking) return;
    if (tracking->slider) {
        // Looked up again on each move, since the last `onChange` may have replaced the tree. Only
        // the identity has to match, so the slider goes on following when the pointer leaves its
        // frame.
        const PlacedView* view = find<ViewNode::Slider>(*placed, *tracking->slider);
        if (!view) return;
        const auto& spec = nodeOf<ViewNode::Slider>(*view)->spec;
        const double value = ControlParts::sliderValueAt(spec, view->frame, point.x);
        if (value != spec.value && spec.onChange) {
            auto change = spec.onChange;
            change(value);
        }
        return;
    }
    if (!tracking->dragging) {
        double minimum = 0;
        // A drag source takes precedence over a gesture here, so its fixed distance applies and
        // not the gesture's own minimum.
        if (tracking->source) minimum = itemDragDistance;
        else if (tracking->gesture)
            if (const PlacedView* view = find<ViewNode::DragGesture>(*placed, *tracking->gesture))
                minimum = nodeOf<ViewNode::DragGesture>(*view)->spec.minimumDistance;
        if (!tracking->source && !tracking->gesture) return;
        // Straight-line distance from the press. For an item, a move of (2, 3) is about 3.6 and
        // still waits, while (3, 3) is about 4.2 and starts the drag. Once `dragging` is set this
        // is not tested again, so coming back near the start does not stop the drag.
        if (std::hypot(point.x - tracking->start.x, point.y - tracking->start.y) < minimum) return;
        tracking->dragging = true;
        if (pressed) {  // no longer a click
            pressed.reset();
            update();
        }
        if (tracking->source) {
            // Looked up only now because the `update()` above may have replaced the tree.
            const PlacedView* view = find<ViewNode::DragSource>(*placed, *tracking->source);
            if (!view) return;
            // The dragged view goes under the pointer as the window shows it now, drawn alone on
            // clear ground: what lies under it in the window (a strip's fill) stays behind.
            if (front) {
                // Painted at the size and scale the window shows, so the view's frame finds the
                // same place in this picture as in `front`, which stands in when the picture comes
                // out empty.
                const Bitmap alone =
                    graphics.paint(ViewPainting::drawings(*view, [this](const std::string& identity) { return stateOf(identity); }),
                                   shownSize, shownScale, 0);
                ViewDragImage::begin(this, server, alone.isEmpty() ? *front : alone, shownScale, view->frame, frame,
                                     tracking->start, point);
            }
            // The drag begins, then the source is asked for its item.
            dragSession = DragSession{*tracking->source, {}, {}};
            if (auto provider = nodeOf<ViewNode::DragSource>(*view)->provider) dragSession->texts.push_back(provider());
        }
    }
    // While an item is being dragged, a gesture on the same spot is told nothing.
    if (dragSession) {
        dragTo(point);
        return;
    }
    if (!tracking->gesture) return;
    const PlacedView* view = find<ViewNode::DragGesture>(*placed, *tracking->gesture);
    if (!view) return;
    const auto& spec = nodeOf<ViewNode::DragGesture>(*view)->spec;
    // Both points are converted against the tree as it is now. If the view itself moves with the
    // drag, the same shift applies to both, and their difference is still the pointer's travel.
    const auto start = inSpace(tracking->start, *tracking->gesture, spec.coordinateSpace);
    const auto now = inSpace(point, *tracking->gesture, spec.coordinateSpace);
    if (start && now && spec.onChanged) {
        auto changed = spec.onChanged;
        changed(DragValue{*start, *now});
    }
}

// True means that the press had become something other than a click: a slider move, an item drag
// or a drag gesture. False leaves the release to be treated as a click.
bool ViewHost::mouseUp(Point point) {
    if (!tracking) return false;
    // The record is taken out before any callback runs, so later moves find no press under way,
    // whatever the callback does.
    const Tracking ended = *std::exchange(tracking, std::nullopt);
    // Nothing is left to tell, as the slider has passed on its value at each move.
    if (ended.slider) return true;
    if (dragSession) {
        endDrag(point);
        return true;
    }
    if (!ended.dragging) return false;
    if (ended.gesture)
        if (const PlacedView* view = find<ViewNode::DragGesture>(*placed, *ended.gesture)) {
            const auto& spec = nodeOf<ViewNode::DragGesture>(*view)->spec;
            const auto start = inSpace(ended.start, *ended.gesture, spec.coordinateSpace);
            const auto now = inSpace(point, *ended.gesture, spec.coordinateSpace);
            if (start && now && spec.onEnded) {
                auto done = spec.onEnded;
                done(DragValue{*start, *now});
            }
        }
    return true;
}

void ViewHost::tapGestures(Point point, std::int64_t clickCount) {
    const auto path = ViewHitTest::path(*placed, point);
    // The gesture for exactly this many clicks, else the single-click one nearest the pointer.
    std::function<void()> exact, single;
    for (auto at = path.rbegin(); at != path.rend(); ++at) {
        const auto* tap = nodeOf<ViewNode::TapGesture>(**at);
        if (!tap || (*at)->environment.disabled) continue;
        // A double click over an inner single-click view within an outer double-click view runs
        // the outer action alone. A triple click there matches neither count and falls back to the
        // inner single one. A gesture with an empty action blocks nothing, because an empty
        // function still reads as not found.
        if (!exact && tap->count == clickCount) exact = tap->action;
        if (!single && tap->count == 1) single = tap->action;
    }
    if (auto act = exact ? exact : single) act();
}

// Turns a window point into the space a gesture asked for. It gives nothing when the gesture is no
// longer in the tree, and the callers then leave out their callback.
std::optional<Point> ViewHost::inSpace(Point point, const std::string& gestureIdentity, const std::string& space) const {
    if (space == "global") return point;
    const PlacedView* gesture = find<ViewNode::DragGesture>(*placed, gestureIdentity);
    if (!gesture) return std::nullopt;
    if (space.empty()) return local(point, *gesture);
    std::vector<const PlacedView*> chain;
    chainTo(*placed, gesture, chain);
    // The nearest enclosing space of that name wins, since the chain is walked from the gesture
    // outwards.
    for (auto at = chain.rbegin(); at != chain.rend(); ++at)
        if (const auto* named = nodeOf<ViewNode::CoordinateSpace>(**at); named && named->name == space) return local(point, **at);
    return point;  // an unknown name: the window's space
}

// ---- Drag and drop ----

namespace {

// The program's windows with views, by window server and window: where a drag may cross to.
// Never destroyed, so that a host that outlives static destruction can still leave it.
std::map<std::pair<const WindowServer*, WindowNumber>, std::weak_ptr<ViewHost*>>& hostsByWindow() {
    static auto* hosts = new std::map<std::pair<const WindowServer*, WindowNumber>, std::weak_ptr<ViewHost*>>;
    return *hosts;
}

} // namespace

void ViewHost::enlist(bool listed) {
    // The entry is a weak pointer to a shared cell that holds the host's address. It keeps neither
    // the cell nor the host alive, and lookups give null once the cell is gone.
    if (listed) hostsByWindow()[{&server, number}] = self;
    else hostsByWindow().erase({&server, number});
}

const ViewHost* ViewHost::drawing(const WindowServer& server, WindowNumber window) { return drawingForEdit(server, window); }

ViewHost* ViewHost::drawingForEdit(const WindowServer& server, WindowNumber window) {
    const auto found = hostsByWindow().find({&server, window});
    if (found == hostsByWindow().end()) return nullptr;
    const auto host = found->second.lock();
    return host ? *host : nullptr;
}

std::shared_ptr<ViewHost*> ViewHost::hostAt(Point screen) const {
    // The window server finds windows from the first display's top left, y down.
    const auto window = server.mouseTargetAt(displays ? displays->globalPoint(screen) : screen);
    // Null covers both a place with no window and a window that is not listed here. The drag is
    // then over nothing.
    if (!window) return nullptr;
    const auto found = hostsByWindow().find({&server, *window});
    return found == hostsByWindow().end() ? nullptr : found->second.lock();
}

// Screen points count from the bottom left, y up; views from the window's top left, y down.
Point ViewHost::screenPointOf(Point inWindow) const { return {frame.minX() + inWindow.x, frame.maxY() - inWindow.y}; }

// The inverse of `screenPointOf`. With the window's left edge at 100 and its top edge at 600, the
// screen point (150, 560) is (50, 40) in the window, and that converts back to (150, 560).
Point ViewHost::windowPointOf(Point screen) const { return {screen.x - frame.minX(), frame.maxY() - screen.y}; }

// Runs on the host where the drag began, even when the pointer is over another window. It goes
// through screen coordinates because they are what the two windows have in common.
void ViewHost::dragTo(Point point) {
    if (!dragSession) return;
    ViewDragImage::move(this, frame, point);
    const Point screen = screenPointOf(point);
    // A copy, since the drop delegates called below may end the session that owns the list.
    const std::vector<std::string> texts = dragSession->texts;
    const auto over = hostAt(screen);
    // The window the drag left hears it go before the one it entered hears it come.
    if (const auto was = dragSession->over.lock(); was && was != over) (*was)->dragOver((*was)->windowPointOf(screen), false, texts);
    // The window that was left may have ended the drag in its callback.
    if (!dragSession) return;
    dragSession->over = over;
    if (over) (*over)->dragOver((*over)->windowPointOf(screen), true, texts);
}

// Runs on the host under the pointer, or on the one just left when `inside` is false. A target is
// asked to validate, then hears entered, then updated on each move, and exited when the pointer
// leaves it. `dropTarget` names the target that accepted, and is empty otherwise.
void ViewHost::dragOver(Point point, bool inside, const std::vector<std::string>& texts) {
    const auto info = [&](const PlacedView& target) { return DropInfo{local(point, target), texts}; };
    const PlacedView* under = inside ? frontmostAt<ViewNode::DropTarget>(*placed, point) : nullptr;
    const std::optional<std::string> now = under ? std::optional(under->identity) : std::nullopt;
    if (dropTarget && dropTarget != now) {
        // Cleared before the exit is told, so the exit is not sent twice should the delegate come
        // back into this method.
        const std::string left = *std::exchange(dropTarget, std::nullopt);
        if (const PlacedView* target = find<ViewNode::DropTarget>(*placed, left))
            if (auto delegate = nodeOf<ViewNode::DropTarget>(*target)->delegate) delegate->dropExited(info(*target));
        if (inside) under = frontmostAt<ViewNode::DropTarget>(*placed, point);  // the exit may have changed the tree
    }
    if (!under || under->environment.disabled) return;
    auto delegate = nodeOf<ViewNode::DropTarget>(*under)->delegate;
    if (!delegate) return;
    const DropInfo here = info(*under);
    if (!dropTarget) {
        // A refusal leaves `dropTarget` empty, so the same target is asked again at the next move
        // and may accept then.
        if (!delegate->validateDrop(here)) return;
        dropTarget = under->identity;
        delegate->dropEntered(here);
    }
    // The move that enters a target sends both entered and updated.
    delegate->dropUpdated(here);
}

void ViewHost::dropHere(Point point, const std::vector<std::string>& texts) {
    // Only a target that accepted the drag is held here, so one that refused gets no drop. A
    // completed drop sends no exit.
    const auto held = std::exchange(dropTarget, std::nullopt);
    if (!held) return;
    const PlacedView* target = find<ViewNode::DropTarget>(*placed, *held);
    if (!target) return;
    if (auto delegate = nodeOf<ViewNode::DropTarget>(*target)->delegate) delegate->performDrop(DropInfo{local(point, *target), texts});
}

void ViewHost::endDrag(Point point) {
    if (!dragSession) return;
    ViewDragImage::end(this);
    const Point screen = screenPointOf(point);
    // The drop lands on what is under the pointer now.
    const auto over = hostAt(screen);
    // The pointer may have stood still while windows or views moved beneath it. The target last
    // told is compared with what is there now, and on any difference `dragTo` runs once more, so
    // exits, validation and entries come before the drop.
    bool moved = dragSession->over.lock() != over;
    if (over && !moved) {
        const PlacedView* under = frontmostAt<ViewNode::DropTarget>(*(*over)->placed, (*over)->windowPointOf(screen));
        moved = (*over)->dropTarget != (under ? std::optional(under->identity) : std::nullopt);
    }
    if (moved) dragTo(point);
    // Moved into a local before the callbacks, so that they find no drag in progress while the
    // texts and the target are still at hand.
    const DragSession session = *std::exchange(dragSession, std::nullopt);
    // The drag ends before the drop is performed.
    if (const PlacedView* source = find<ViewNode::DragSource>(*placed, session.source))
        if (auto ended = nodeOf<ViewNode::DragSource>(*source)->onEnded) ended();
    if (const auto target = session.over.lock()) (*target)->dropHere((*target)->windowPointOf(screen), session.texts);
}

// ---- Menus and the scroll wheel ----

void ViewHost::popUp(std::vector<MenuChoice> choices, Point windowPoint) {
    // With no application or no choices nothing is shown.
    if (!application || choices.empty()) return;
    Menu menu;
    for (auto& choice : choices) {
        if (choice.isSeparator) {
            menu.items.push_back(MenuItem::separator());
            continue;
        }
        MenuItem item;
        item.title = choice.title;
        item.checked = choice.checked;
        item.image = choice.image;
        item.enabled = choice.enabled;
        item.isSectionHeader = choice.isSectionHeader;
        // The action is copied into the item, so the menu does not depend on the tree it was built
        // from. A choice without an action gets no `perform`.
        if (choice.action) item.perform = [action = choice.action](const MenuItem&) { action(); };
        menu.items.push_back(std::move(item));
    }
    // The menu stands at the point, in screen points (y up from the window's bottom).
    const Point at{frame.minX() + windowPoint.x, frame.maxY() - windowPoint.y};
    // The menu is awaited in a task of its own on the main run loop, so this method returns
    // without waiting for it to close. The task captures the application and not the host.
    spawnDetached(RunLoop::main(), [app = application, menu = std::move(menu), at]() -> Task<void> {
        co_await app->popUpMenu(menu, at);
    });
}

void ViewHost::contextMenuAt(Point point) {
    const auto path = ViewHitTest::path(*placed, point);
    for (auto at = path.rbegin(); at != path.rend(); ++at) {
        const auto* menu = nodeOf<ViewNode::ContextMenu>(**at);
        // The innermost enabled context menu ends the search, even if it has no choices to give;
        // an outer menu is not tried after it.
        if (!menu || (*at)->environment.disabled) continue;
        // The choices are built when the menu is asked for, so they reflect the state at that
        // moment.
        if (menu->choices) popUp(menu->choices(), point);
        return;
    }
}

// The wheel goes to the innermost view under the pointer that takes it: a view with its own
// scroll handler, or a scroll view, which moves its content along its own axes. A positive delta
// moves the content down or right, towards its start, as the wheel does on the system.
void ViewHost::scrollAt(Point point, double deltaX, double deltaY) {
    const PlacedView* handler = frontmostAt<ViewNode::ScrollHandler>(*placed, point);
    const PlacedView* scroller = frontmostAt<ViewNode::Scroll>(*placed, point);
    std::vector<const PlacedView*> chain;
    // Both searches give their innermost match, so one question remains: which of the two lies
    // deeper? The handler wins if it stands inside the scroll view; otherwise the scroll view
    // does.
    const bool handlerInside = handler && scroller && chainTo(*scroller, handler, chain);
    if (handler && (!scroller || handlerInside)) {
        // The handler uses up the event even when it has no action, and no scroll view around it
        // moves.
        if (auto action = nodeOf<ViewNode::ScrollHandler>(*handler)->action)
            action(ScrollEvent{deltaX, deltaY, local(point, *handler)});
        return;
    }
    if (!scroller || !scroller->scroll) return;
    const ScrollAxis axes = nodeOf<ViewNode::Scroll>(*scroller)->axes;
    Point offset = scroller->scroll->contentOffset;
    // Written as "not vertical" and "not horizontal" so that a view scrolling both ways passes
    // both tests. The delta is subtracted: from an offset of 40, a delta of 10 gives 30, which
    // shows the content 10 further down.
    if (axes != ScrollAxis::vertical) offset.x -= deltaX;
    if (axes != ScrollAxis::horizontal) offset.y -= deltaY;
    // A delta along an axis that the view does not scroll changes nothing, so no redraw is made
    // for it.
    if (offset == scroller->scroll->contentOffset) return;
    scrollOffsets[scroller->identity] = offset;  // clamped to the content by the layout
    update();
}

// ---- Accessibility ----

bool ViewHost::performControlAction(const std::string& identity, const std::string& action) {
    // A segment is addressed as its picker's identity, the marker and an index: "a/segment/2" is
    // index 2 of picker "a". The 9 below is the marker's length, and what follows it must be a
    // number, as `std::stoi` throws otherwise.
    if (const auto segment = identity.rfind("/segment/"); segment != std::string::npos) {
        const PlacedView* picker = find<ViewNode::SegmentedPicker>(*placed, identity.substr(0, segment));
        if (!picker || picker->environment.disabled || action != "AXPress") return true;
        const int index = std::stoi(identity.substr(segment + 9));
        if (auto select = nodeOf<ViewNode::SegmentedPicker>(*picker)->onSelect) select(index);
        return true;
    }
    if (const PlacedView* view = find<ViewNode::Slider>(*placed, identity)) {
        // Here and in the other branches, true means that the identity was recognised, not that
        // anything happened: a disabled control or an unknown action also gives true. `handleKey`
        // relies on this to keep space from pressing such a control a second way.
        if (view->environment.disabled || (action != "AXIncrement" && action != "AXDecrement")) return true;
        const auto& spec = nodeOf<ViewNode::Slider>(*view)->spec;
        const double value = ControlParts::stepped(spec, action == "AXIncrement" ? 1 : -1);
        // A step that leaves the value where it is, as one at the end of the range may, is not
        // reported.
        if (value != spec.value && spec.onChange) {
            auto change = spec.onChange;
            change(value);
        }
        return true;
    }
    if (const PlacedView* view = find<ViewNode::PullDown>(*placed, identity)) {
        if (!view->environment.disabled && (action == "AXPress" || action == "AXShowMenu"))
            popUp(nodeOf<ViewNode::PullDown>(*view)->choices, {view->frame.minX(), view->frame.maxY()});
        return true;
    }
    if (const PlacedView* view = find<ViewNode::TextField>(*placed, identity)) {
        if (!view->environment.disabled && action == "AXPress") setFocus(identity);
        return true;
    }
    return false;
}

// Gives the elements for one control, its own first. A segmented picker adds one for each segment,
// using the children's identities that `performControlAction` takes apart again.
std::vector<std::pair<std::string, AccessibleElement>> ViewHost::describeControl(const PlacedView& view) const {
    std::vector<std::pair<std::string, AccessibleElement>> described;
    AccessibleElement element;
    element.frame = view.frame;
    const auto& node = view.source.content().node;
    if (const auto* slider = std::get_if<ViewNode::Slider>(&node)) {
        element.role = "AXSlider";
        element.label = slider->spec.label;
        element.value = AXValue(ControlParts::snapped(slider->spec, slider->spec.value));
        element.actions = {"AXIncrement", "AXDecrement"};
        element.attributes["AXMinValue"] = AXValue(slider->spec.minimum);
        element.attributes["AXMaxValue"] = AXValue(slider->spec.maximum);
    } else if (const auto* picker = std::get_if<ViewNode::SegmentedPicker>(&node)) {
        element.role = "AXRadioGroup";
        element.label = picker->label;
        // A selection outside the options gives the group no value instead of reading past the
        // list.
        if (picker->selection >= 0 && picker->selection < static_cast<int>(picker->options.size()))
            element.value = AXValue(picker->options[static_cast<std::size_t>(picker->selection)]);
        described.emplace_back(view.identity, std::move(element));
        // Children and options are paired by position, and the shorter list sets the end.
        for (std::size_t i = 0; i < view.children.size() && i < picker->options.size(); ++i) {
            AccessibleElement segment;
            segment.role = "AXRadioButton";
            segment.label = picker->options[i];
            const bool selected = static_cast<int>(i) == picker->selection;
            segment.value = AXValue(selected ? 1.0 : 0.0);
            segment.attributes["AXSelected"] = AXValue(selected);
            segment.actions = {"AXPress"};
            segment.frame = view.children[i].frame;
            segment.enabled = !view.environment.disabled;
            described.emplace_back(view.children[i].identity, std::move(segment));
        }
        return described;
    } else if (const auto* pullDown = std::get_if<ViewNode::PullDown>(&node)) {
        element.role = "AXPopUpButton";
        for (const auto& choice : pullDown->choices)
            if (choice.checked && !element.value) element.value = AXValue(choice.title);
        element.actions = {"AXPress", "AXShowMenu"};
    } else if (const auto* field = std::get_if<ViewNode::TextField>(&node)) {
        // While the field is being edited the editor's text is reported, marked text included,
        // because the program may not have taken it over yet.
        const bool editing = focused == view.identity && editor;
        const std::string& text = editing ? editor->text : field->spec.text;
        element.role = "AXTextField";
        element.label = field->spec.placeholder;
        element.value = AXValue(text);
        element.actions = {"AXPress"};
        element.attributes["AXPlaceholderValue"] = AXValue(field->spec.placeholder);
        element.attributes["AXFocused"] = AXValue(focused == view.identity);
        // A field that is not being edited reports an empty selection at the end of its text.
        const TextRange selection = editing ? editor->selection : TextRange{FieldEditor::utf16Length(text), 0};
        element.attributes["AXSelectedTextRange"] =
            AXValue(AXTextRange{static_cast<std::int64_t>(selection.location), static_cast<std::int64_t>(selection.length)});
        // Lengths and ranges are in UTF-16 units and not bytes: "é" counts as one although it
        // takes two bytes in UTF-8.
        element.attributes["AXNumberOfCharacters"] = AXValue(static_cast<double>(FieldEditor::utf16Length(text)));
    } else if (const auto* link = std::get_if<ViewNode::Link>(&node)) {
        element.role = "AXLink";
        element.actions = {"AXPress"};
        element.attributes["AXURL"] = AXValue(link->url);
    }
    if (focused == view.identity) element.attributes["AXFocused"] = AXValue(true);
    described.emplace(described.begin(), view.identity, std::move(element));
    return described;
}

} // namespace trelis

namespace trelis {

// ---- Edit commands ----

bool ViewHost::performEdit(EditCommand command) {
    // False says that no field is being edited here and the command was not taken. From here on it
    // counts as taken even when there is nothing to copy or paste.
    if (!focused || !editor) return false;
    const PlacedView* view = find<ViewNode::TextField>(model, *focused);
    if (!view) return false;
    const TextFieldSpec spec = nodeOf<ViewNode::TextField>(*view)->spec;
    // The selection is cut out as bytes before the switch, because selecting all, cutting and
    // pasting change the editor it is read from.
    const std::size_t from = editor->byteOffset(editor->selection.location);
    const std::string selected = editor->text.substr(from, editor->byteOffset(editor->selection.end()) - from);
    const std::string before = editor->text;
    switch (command) {
    case EditCommand::selectAll: editor->selectAll(); break;
    case EditCommand::copy:
        // An empty selection leaves what the pasteboard holds.
        if (!selected.empty()) Pasteboard::setString(selected);
        return true;
    case EditCommand::cut:
        // The text is removed only after the pasteboard has accepted it, so a failed cut loses
        // nothing.
        if (selected.empty() || !Pasteboard::setString(selected)) return true;
        // Inserting nothing replaces the selection with nothing, which is the deletion.
        editor->insert("");
        break;
    case EditCommand::paste: {
        const auto text = Pasteboard::string();
        if (!text) return true;
        editor->insert(*text);
        break;
    }
    }
    // As with typing, the text is saved before `update()` can restart the editor, and the program
    // hears of it only if it differs. Selecting all therefore redraws without reporting a change.
    const std::string after = editor->text;
    update();
    if (after != before && spec.onChange) spec.onChange(after);
    return true;
}

} // namespace trelis
