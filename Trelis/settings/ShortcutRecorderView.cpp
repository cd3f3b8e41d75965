/*
 * Draws a chip that shows one shortcut and, while recording, turns a key press into a new one. A
 * click runs `toggle`; `startRecording` installs local event monitors and two notification
 * observers, and `stopRecording` takes them down again. Key presses go through `keyDown` to
 * `commit`, which stores the value or asks the owner's hook to. A click elsewhere or a lost window
 * focus ends the recording through `stop`. After a change of state `redraw` asks for a new `body`,
 * built from the recording and hover flags and the bound value.
 */
#include "Trelis/settings/ShortcutRecorderView.h"

#include "core/model/ShortcutRecorder.h"
#include "platform/Displays.h"
#include "platform/KeyboardLayout.h"
#include "platform/RunLoop.h"
#include "platform/SystemSounds.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewLayout.h"

#include <atomic>

namespace trelis {

namespace {

constexpr std::int64_t deleteKey = 51, escapeKey = 53;
constexpr std::string_view recordingLabel = "Type shortcut…", unsetLabel = "Record shortcut";

// Touched on the main thread only.
int recordersRecording = 0;
// A separate number for each recorder keeps `findChip` from matching another recorder's chip in
// the same window.
std::atomic<int> nextChip{1};

ViewColour primary(double opacity) { return ViewColour::of(ViewColour::Role::label).withOpacity(opacity); }

View chipText(std::string text) {
    // Read before the move, after which the string's content is unspecified. It counts bytes:
    // "None" gives 4, and in UTF-8 "Type shortcut…" gives 16, as the ellipsis takes three.
    const std::size_t length = text.size();
    return Views::text(std::move(text), {TextRun{0, length, FontWeight::medium, false, 1.5}}).font({13, false}).fixedSize();
}

// Searches depth first and returns the first match or null. The pointer leads into the tree passed
// in and is good only while that tree stands.
const PlacedView* findChip(const PlacedView& view, const std::string& id) {
    if (const auto* named = std::get_if<ViewNode::Identified>(&view.source.content().node); named && named->id == id)
        return &view;
    for (const auto& child : view.children)
        if (const auto* found = findChip(child, id)) return found;
    return nullptr;
}

} // namespace

// `self` is a shared cell with this object's address. Monitors and observers hold it weakly, so a
// callback that comes after the recorder is gone finds nothing to lock.
ShortcutRecorderView::ShortcutRecorderView(DesktopServices services, ShortcutBinding shortcut,
                                           std::optional<HotkeySpec> fallback, Accept accept,
                                           std::function<void()> redraw, LogSink log)
    : services(services), shortcut(std::move(shortcut)), fallback(std::move(fallback)), accept(std::move(accept)),
      redraw(std::move(redraw)), log(std::move(log)), chipID("shortcut-recorder-" + std::to_string(nextChip++)),
      self(std::make_shared<ShortcutRecorderView*>(this)) {}

ShortcutRecorderView::~ShortcutRecorderView() {
    // Leaving the view tree ends a recording without a word.
    redraw = {};
    stopRecording();
}

int ShortcutRecorderView::activeCount() { return recordersRecording; }

void ShortcutRecorderView::changed() const {
    if (redraw) redraw();
}

std::string ShortcutRecorderView::label() const {
    if (isRecording) return std::string(recordingLabel);
    const auto current = shortcut.get ? shortcut.get() : std::nullopt;
    // No value and a cleared one differ: the first invites the person to record, the second reads
    // "None", whatever its own `display` holds.
    if (current && current->isCleared()) return "None";
    if (current) return current->display;
    return std::string(unsetLabel);
}

View ShortcutRecorderView::body() const {
    RunLoop::assertMainThread();
    const auto current = shortcut.get ? shortcut.get() : std::nullopt;
    const std::string shown = label();
    const bool none = !isRecording && current && current->isCleared();
    const ViewColour textColour = isRecording || none ? ViewColour::of(ViewColour::Role::secondaryLabel) : primary(1);

    // The hidden copies keep the chip as wide as it is while recording, and every chip as wide as
    // one with no shortcut, whose label is the longer one.
    auto face = Views::zStack({chipText(std::string(recordingLabel)).opacity(0), chipText(std::string(unsetLabel)).opacity(0),
                               chipText(shown).foreground(textColour)})
                    .padding({5, 10, 5, 10});
    auto fill = Views::roundedRectangle(7, primary(isRecording ? 0.04 : 0.08));
    // The accent rectangle with a window-coloured one inset by 1.5 leaves a ring 1.5 wide. The
    // inner radius is 7 - 1.5 = 5.5, so both curves run parallel.
    auto shape = isRecording ? Views::zStack({Views::roundedRectangle(7, ViewColour::of(ViewColour::Role::accent)),
                                              Views::roundedRectangle(5.5, ViewColour::of(ViewColour::Role::windowBackground))
                                                  .padding(1.5),
                                              fill.padding(1.5)})
                             : fill;
    auto chip = Views::button(face.background(shape), [this] { const_cast<ShortcutRecorderView*>(this)->toggle(); },
                              ButtonStyle::plain)
                    .help("Click, then press the new shortcut. ⌫ turns it off, ⎋ cancels.")
                    .accessibilityLabel(shown)
                    .accessibilityIdentifier("shortcutRecorder")
                    .id(chipID);

    std::vector<View> layers{chip};
    const auto tertiary = ViewColour::of(ViewColour::Role::tertiaryLabel);
    // A cleared shortcut differs from an ordinary default, so one that was turned off can be
    // restored here. With no value at all the button stays away.
    if (!isRecording && fallback && current && !(current->keyCode == fallback->keyCode &&
                                                 current->modifiers == fallback->modifiers &&
                                                 current->display == fallback->display)) {
        const std::string tip = "Restore " + fallback->display;
        layers.push_back(Views::button(Views::symbol("arrow.counterclockwise.circle.fill").font({11, false}).foreground(tertiary).frame(14, 14),
                                       [this] { const_cast<ShortcutRecorderView*>(this)->commit(fallback); },
                                       ButtonStyle::plain)
                             .help(tip)
                             .accessibilityLabel(tip)
                             .padding({0, 6, 0, 0})
                             .frame({.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading}));
    }
    if (isHovering && !isRecording && current && !current->isCleared()) {
        const std::string tip = fallback ? "Turn Off" : "Remove Shortcut";
        layers.push_back(Views::button(Views::symbol("xmark.circle.fill").font({11, false}).foreground(tertiary).frame(14, 14),
                                       [this] {
                                           auto* recorder = const_cast<ShortcutRecorderView*>(this);
                                           // With a default, "off" has to be stored as the cleared
                                           // value, to stay apart from no value at all; without
                                           // one, no value is enough.
                                           recorder->commit(recorder->fallback ? std::optional(HotkeySpec::cleared)
                                                                               : std::nullopt);
                                       },
                                       ButtonStyle::plain)
                             .help(tip)
                             .accessibilityLabel(tip)
                             .padding({0, 0, 0, 6})
                             .frame({.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::trailing})
                             .transition(Transition::opacity()));
    }
    return Views::zStack(std::move(layers))
        .fixedSize()
        .onHover([this](bool inside) {
            auto* recorder = const_cast<ShortcutRecorderView*>(this);
            if (recorder->isHovering == inside) return;
            recorder->isHovering = inside;
            recorder->changed();
        })
        .animation(Animation::easeInOut(0.12), isHovering ? "hover" : "rest");
}

void ShortcutRecorderView::toggle() {
    if (isRecording) stopRecording();
    else startRecording();
}

// Also called by the small buttons while nothing is recording; `stopRecording` redraws nothing
// then, hence the separate `changed`. With a hook, `shortcut.set` is left out, as the hook stores
// the value itself. A refusal beeps and leaves a running recording open for another try.
void ShortcutRecorderView::commit(const std::optional<HotkeySpec>& value) {
    if (!accept) {
        if (shortcut.set) shortcut.set(value);
        stopRecording();
        changed();
        return;
    }
    if (accept(value)) {
        stopRecording();
        changed();
        return;
    }
    SystemSounds::beep();
}

// The start is posted before a window is looked for, so the other recorders stop even when this
// one finds no window and gives up.
void ShortcutRecorderView::startRecording() {
    RunLoop::assertMainThread();
    if (isRecording) return;
    // Not observing yet, so this recorder does not stop itself.
    if (services.defaultCenter) services.defaultCenter->post(Notification{std::string(startedNotification), std::nullopt, {}});
    std::optional<WindowNumber> chosen;
    if (services.windowServer) {
        // The window of the event being handled comes first, then the key window. `keyDown` and
        // `mouseDown` compare later events with this number.
        chosen = services.windowServer->currentEventWindow();
        if (!chosen) chosen = services.windowServer->keyWindow();
    }
    if (!chosen) return;
    window = *chosen;
    isRecording = true;
    if (services.monitors) {
        const std::weak_ptr<ShortcutRecorderView*> weak = self;
        // This monitor can swallow a key by returning nothing. The mouse monitor hands each click
        // on, so a click that ends the recording still does its usual work.
        monitors.push_back(services.monitors->addLocalMonitor(
            eventMaskBit(EventType::keyDown), [weak](const InputEvent& event) -> std::optional<InputEvent> {
                if (auto recorder = weak.lock()) return (*recorder)->keyDown(event);
                return event;
            }));
        monitors.push_back(services.monitors->addLocalMonitor(
            eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) |
                eventMaskBit(EventType::otherMouseDown),
            [weak](const InputEvent& event) -> std::optional<InputEvent> {
                if (auto recorder = weak.lock()) (*recorder)->mouseDown(event);
                return event;
            }));
    }
    ++recordersRecording;
    counted = true;
    if (services.defaultCenter) {
        const std::weak_ptr<ShortcutRecorderView*> weak = self;
        observers.push_back(services.defaultCenter->addNotificationObserver(
            WindowNotification::didResignKey, [weak, number = std::to_string(window)](const Notification& note) {
                if (note.object != number) return;
                if (auto recorder = weak.lock()) (*recorder)->stop("its window resigned key");
            }));
        observers.push_back(services.defaultCenter->addObserver(std::string(startedNotification), [weak] {
            if (auto recorder = weak.lock()) (*recorder)->stop("another recorder started");
        }));
    }
    changed();
}

// Works whether or not a recording runs: `counted` lets the count fall once per start, and the
// redraw comes last, after a real recording, when `recording()` already says false.
void ShortcutRecorderView::stopRecording() {
    // A recorder whose monitors could not be installed still counted itself when it started.
    if (counted) --recordersRecording;
    counted = false;
    monitors.clear();
    if (services.defaultCenter)
        for (auto token : observers) services.defaultCenter->removeObserver(token);
    observers.clear();
    const bool was = isRecording;
    isRecording = false;
    if (was) changed();
}

void ShortcutRecorderView::stop(std::string_view reason) {
    if (!isRecording) return;
    if (log) log("settings: shortcut recorder stopped, " + std::string(reason));
    stopRecording();
}

// Swallows each key meant for the recorder's window, even one that is refused, so it doesn't also
// act in the window. A key for another window ends the recording and passes through.
std::optional<InputEvent> ShortcutRecorderView::keyDown(const InputEvent& event) {
    const auto target = services.windowServer ? services.windowServer->currentEventWindow() : std::nullopt;
    if (target != window) {
        stop("a key for another window");
        return event;
    }
    // Delete and Escape are matched by key code before the modifiers are read, so Command-Delete
    // clears too and neither key can be recorded.
    if (event.keyCode == deleteKey) {
        commit(fallback ? std::optional(HotkeySpec::cleared) : std::nullopt);
        return std::nullopt;
    }
    if (event.keyCode == escapeKey) {
        stopRecording();
        return std::nullopt;
    }
    const auto keyCode = static_cast<std::uint32_t>(event.keyCode);
    const std::uint32_t modifiers = carbonModifiers(event.flags);
    if (ShortcutRecorder::needsModifier(keyCode, modifiers)) {
        SystemSounds::beep();
        return std::nullopt;
    }
    const auto characters = event.characters.empty() ? std::nullopt : std::optional<std::string>(event.characters);
    const std::string key = ShortcutRecorder::keyName(keyCode, KeyboardLayout::character(keyCode), characters);
    commit(HotkeySpec{keyCode, modifiers, modifierGlyphs(event.flags) + key});
    return std::nullopt;
}

// Returns nothing when there is no host or the chip isn't in its layout; `mouseDown` then has to
// decide another way.
std::optional<bool> ShortcutRecorderView::clickIsOnChip(const InputEvent& event) const {
    if (!host) return std::nullopt;
    const PlacedView* chip = findChip(host->laidOut(), chipID);
    if (!chip) return std::nullopt;
    // Clicks come in global points from the first display's top, y down; windows stand in screen
    // points, y up.
    const Rect onScreen = host->screenRect(chip->frame);
    return (services.displays ? services.displays->globalRect(onScreen) : onScreen).contains(event.location);
}

// This runs before the chip's button gets the click. Stopping here for a click on the chip would
// let the button's `toggle` find the recording over and start a new one.
void ShortcutRecorderView::mouseDown(const InputEvent& event) {
    const auto target = services.windowServer ? services.windowServer->currentEventWindow() : std::nullopt;
    if (target != window) {
        stop("a click outside the chip");
        return;
    }
    if (auto onChip = clickIsOnChip(event)) {
        // On the chip its own action ends the recording.
        if (!*onChip) stop("a click outside the chip");
        return;
    }
    // Without a frame to measure, the hover flag tells whether the pointer is on the chip.
    if (!isHovering) stop("a click outside the chip");
}

} // namespace trelis
