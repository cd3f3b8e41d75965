/*
 * Builds the view trees of the settings controls: each body() turns the values in its struct into
 * a View, and a click travels back out through an action or a binding's set. Larger controls are
 * put together from smaller ones, as the toggle row is from a row and a switch, and the status
 * icon picker from tiles, the segments track and the selection spring. SettingInfoButton differs
 * in keeping state between draws: its popover, its host and whether the pointer is on it. The
 * Screen Recording code reads the grant from AppState and chooses between the request and the
 * system's page.
 */
#include "Trelis/settings/SettingsView.h"

#include "Trelis/AppState.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/view/ViewPopover.h"

#include <limits>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr double infinity = std::numeric_limits<double>::infinity();

ViewColour role(ViewColour::Role which, double opacity = 1) { return ViewColour::of(which).withOpacity(opacity); }
ViewColour accent(double opacity = 1) { return role(ViewColour::Role::accent, opacity); }
ViewColour secondary() { return role(ViewColour::Role::secondaryLabel); }
// The fourth-level fill, before the extra opacity each control gives it.
ViewColour quaternary(double opacity) { return role(ViewColour::Role::label, 0.1 * opacity); }

} // namespace

const std::string& appLaunchersFAQLink() {
    // Made on the first call and kept until the program exits, so callers may hold on to the
    // reference.
    static const std::string link = "https://ambrel.app/faq#app-launchers";
    return link;
}

View SettingsCard::body() const {
    RunLoop::assertMainThread();
    // The padding and the stretch to full width come before the background, so the fill covers
    // them too rather than hugging the content.
    auto panel = Views::vStack(content, HorizontalAlignment::leading, 14)
                     .padding(14)
                     .frame({.maxWidth = infinity, .alignment = Alignment::leading})
                     .background(Views::roundedRectangle(12, quaternary(0.35)));
    if (!title) return panel;
    return Views::vStack({Views::text(*title).font(SettingsFonts::headline), panel}, HorizontalAlignment::leading, 8);
}

View SettingRow::body() const {
    RunLoop::assertMainThread();
    std::vector<View> line;
    if (attention) line.push_back(Views::circle(ViewColour::fixed(0xFFFF9500)).frame(7, 7));
    line.push_back(title);
    std::vector<View> column{Views::hStack(std::move(line), VerticalAlignment::center, 6)};
    if (caption) column.push_back(Views::text(*caption).font(SettingsFonts::caption).foreground(secondary()));
    if (detail) column.push_back(*detail);
    // Fixed only vertically: a long caption wraps to the width it is given and keeps its full
    // height.
    const auto titles = Views::vStack(std::move(column), HorizontalAlignment::leading, 2).fixedSize(false, true);
    // Candidates in order of preference. When the titles and the control do not fit side by side,
    // the control drops to a line of its own, where the spacer in front pushes it to the far edge.
    return Views::firstThatFits(
        {Views::hStack({titles, Views::spacer(16), control}, VerticalAlignment::center, 12),
         Views::vStack({titles, Views::hStack({Views::spacer(0), control})}, HorizontalAlignment::leading, 8)},
        true, false);
}

View SettingSwitch::body() const {
    RunLoop::assertMainThread();
    // The toggle's own label is empty because the row already draws the title; the accessibility
    // label gives the switch its name instead.
    return Views::toggle("", isOn.value, isOn.set).accessibilityLabel(label);
}

View SettingToggleRow::body() const {
    // The braces fill SettingRow by position (title, caption, control, attention, detail), so
    // reordering its fields means changing this line too.
    return SettingRow{Views::text(title), caption, SettingSwitch{isOn, title}.body(), false, std::nullopt}.body();
}

View SettingNote::body() const {
    RunLoop::assertMainThread();
    return Views::hStack({Views::symbol("info.circle").foreground(secondary()),
                          Views::text(text).font(SettingsFonts::callout).foreground(secondary()).fixedSize(false, true)},
                         VerticalAlignment::firstTextBaseline, 8)
        .padding({10, 12, 10, 12})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading})
        .background(Views::roundedRectangle(8, quaternary(0.5)));
}

namespace {

// A segment's or a tile's face on its rounded background: the accent at 16 % when selected, else
// primary at 6 % under the pointer. Both fills are always there, so the selection spring fades the
// accent between the old choice and the new one instead of swapping shapes.
View choiceFace(View face, bool selected) {
    // When selected, the hover tint is colour 0, whose alpha is 0 too, so the pointer adds nothing
    // on top of the accent.
    return face.background(Views::roundedRectangle(6, accent(0.16)).opacity(selected ? 1 : 0))
        .hoverTint(selected ? ViewColour::fixed(0) : role(ViewColour::Role::label, 0.06), ShapeKind::roundedRectangle, 6);
}

} // namespace

View TrelisSegmentButton::body() const {
    RunLoop::assertMainThread();
    const double size = compact ? 11 : 12;
    const double across = compact ? 9 : 10, down = compact ? 3 : 4;
    auto title = Views::text(label).font(Font::of(size, selected ? FontWeight::semibold : FontWeight::regular)).foreground(selected ? accent() : secondary());
    return Views::button(choiceFace(title.padding({down, across, down, across}), selected), action, ButtonStyle::plain)
        .accessibilityLabel(label);
}

View segmentsTrack(std::vector<View> segments, bool compact) {
    // The corners stay concentric with the choice faces inside: their radius of 6 plus the padding
    // gives 6 + 2 = 8 when compact and 6 + 3 = 9 otherwise. The fill is the label colour at 0.1 ×
    // 0.6 = 0.06 or 0.1 × 0.35 = 0.035.
    return Views::hStack(std::move(segments), VerticalAlignment::center, 2)
        .padding(compact ? 2 : 3)
        .background(Views::roundedRectangle(compact ? 8 : 9, quaternary(compact ? 0.6 : 0.35)));
}

View selectionSpring(View picker, std::string chosen, bool reduceMotion) {
    if (reduceMotion) return picker;
    // The string must change exactly when the choice does. TrelisSegments passes the index of the
    // first matching option, or "none", and StatusIconPicker the style's raw name, so a redraw for
    // another reason keeps the same string.
    return picker.animation(Animation::spring(0.22, 1.0), std::move(chosen));
}

bool reducesMotion(const AppState& appState) {
    const auto& workspace = appState.environment().desktop.workspace;
    // With no workspace service the answer is false, and the spring plays.
    return workspace && workspace->accessibilityDisplayShouldReduceMotion();
}

View menuPickerFace(std::string title, std::vector<MenuChoice> choices, bool borderless, bool accentFace) {
    RunLoop::assertMainThread();
    auto face = Views::text(std::move(title)).lineLimit(1).truncation(Truncation::tail);
    // accentFace counts only for a borderless picker; a bordered one ignores it.
    if (borderless) face = face.font(SettingsFonts::caption).foreground(accentFace ? accent() : secondary());
    auto menu = Views::pullDown(std::move(face), std::move(choices), borderless ? PullDownStyle::borderless : PullDownStyle::bordered);
    // A bordered picker keeps its natural size, while a borderless one can be squeezed, and its
    // one-line title then ends in an ellipsis.
    return borderless ? menu : menu.fixedSize();
}

SettingInfoButton::SettingInfoButton(DesktopServices services, std::string text, std::string identifier)
    : services(services), text(std::move(text)), identifier(std::move(identifier)) {}

// Defined here because the header only forward-declares ViewPopover, and destroying the unique_ptr
// needs the complete type.
SettingInfoButton::~SettingInfoButton() = default;

View SettingInfoButton::body() const {
    RunLoop::assertMainThread();
    // body() is const, yet the closures below must change the popover and the pointer flag. They
    // hold this raw pointer, so the button must stay at the same address and outlive the views
    // drawn from it.
    auto* self = const_cast<SettingInfoButton*>(this);
    return Views::button(Views::symbol("info.circle").foreground(secondary()).frame(16, 16), [self] { self->toggle(); },
                         ButtonStyle::plain)
        // A click on the button is the button's to toggle: as a click outside the popover it
        // would close it on the way down, and the toggle would open it again on the way up.
        .onHover([self](bool inside) {
            // Remembered even when no popover exists: the click that opens one comes with the
            // pointer already inside, and toggle() hands the flag to the new popover.
            self->pointerOnButton = inside;
            if (self->popover) self->popover->holdAgainstOutsideClicks(inside);
        })
        .help(text)
        .accessibilityLabel(text)
        .accessibilityIdentifier(identifier);
}

void SettingInfoButton::toggle() {
    if (showing()) {
        popover->close();
        return;
    }
    // Each opening makes a new popover, and the assignment destroys the one closed before.
    popover = std::make_unique<ViewPopover>(
        services, Views::text(text).font(SettingsFonts::callout).fixedSize(false, true).frame({.width = 240, .alignment = Alignment::leading}).padding(12),
        PopoverOptions{ViewEdge::bottom, true});
    popover->holdAgainstOutsideClicks(pointerOnButton);
    // Until attach() has given a host, the popover is made but not shown.
    if (host) popover->show(*host, identifier);
}

// The pointer stays set after a popover closes, so its presence alone does not mean it is showing.
bool SettingInfoButton::showing() const { return popover && popover->isShown(); }

void openScreenRecordingSettings(AppState& appState) {
    // Refreshed first, as the stored reading may be older than a change made in System Settings.
    appState.refreshScreenRecordingGranted();
    if (appState.screenRecordingGranted.get()) return;
    // A missing key counts as never prompted, so the first click with fresh defaults makes the
    // request and returns without opening the page.
    if (!appState.environment().defaults->boolValue("trelis.screenRecordingPrompted").value_or(false)) {
        appState.requestScreenRecordingAccess();
        return;
    }
    URLOpener::open("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
}

View ScreenRecordingNeeded::body() const {
    RunLoop::assertMainThread();
    // Copied to a local so the click closure holds the AppState pointer and not this struct, which
    // may be a temporary. The AppState must outlive the button.
    AppState* hub = appState;
    return Views::vStack({Views::text(reason).foreground(secondary()),
                          Views::button(Views::text("Turn On Screen Recording").foreground(accent()),
                                        [hub] {
                                            if (hub) openScreenRecordingSettings(*hub);
                                        },
                                        ButtonStyle::plain)},
                         HorizontalAlignment::leading, 2)
        .font(SettingsFonts::caption)
        // Re-reads the grant at once and about once a second while the notice shows.
        .task([weak = hub ? hub->weak_from_this() : std::weak_ptr<AppState>()]() -> Task<void> {
            while (!isCancelled()) {
                // The strong reference lasts only for this statement, so the loop does not keep
                // the AppState alive while it sleeps. Once the AppState is gone, or when none was
                // given, the task ends here.
                if (auto self = weak.lock()) self->refreshScreenRecordingGranted();
                else co_return;
                if (!co_await sleepFor(1s)) co_return;
            }
        });
}

// --- Status icon picker and chips ----------------------------------------------------------------

namespace {

// The program's item's wide chevron, concealed (pointing left): 4.05 by 10.8 pt in an 8 by 16 pt
// frame, stroked 1.8 pt with rounded ends and corners.
View wideChevronGlyph() {
    Path path;
    // Centred on (4, 8), the points are (6.025, 2.6), (1.975, 8) and (6.025, 13.4). Half the
    // stroke adds 0.9 on each side, so the drawing spans 1.075 to 6.925 across and 1.7 to 14.3
    // down, inside the frame.
    path.move({4 + 4.05 / 2, 8 - 10.8 / 2}).line({4 - 4.05 / 2, 8}).line({4 + 4.05 / 2, 8 + 10.8 / 2});
    return Views::strokePath(std::move(path), StrokeStyle{.lineWidth = 1.8, .cap = LineCap::round, .join = LineJoin::round})
        .frame(8, 16);
}

} // namespace

View StatusIconTile::body() const {
    RunLoop::assertMainThread();
    // For the drawn chevron, glyph and size are ignored.
    View face = drawnWideChevron ? wideChevronGlyph() : Views::symbol(glyph).font(Font::of(size, FontWeight::medium));
    // The common 30 by 24 frame gives each tile the same size, however wide its symbol is.
    return Views::button(choiceFace(face.foreground(selected ? accent() : secondary()).frame(30, 24), selected), action,
                         ButtonStyle::plain)
        .help(name)
        .accessibilityLabel(name);
}

View StatusIconPicker::body() const {
    // The order here is the order on screen. A style left out gets no tile, and no tile would look
    // selected while it is the current one.
    static const std::pair<StatusIconStyle, const char*> names[] = {
        {StatusIconStyle::chevron, "Chevron"}, {StatusIconStyle::wideChevron, "Wide Chevron"},
        {StatusIconStyle::arrow, "Arrow"},     {StatusIconStyle::eye, "Eye"},
        {StatusIconStyle::dots, "Dots"},       {StatusIconStyle::grid, "Grid"},
        {StatusIconStyle::panel, "Panel"},     {StatusIconStyle::dot, "Dot"},
        {StatusIconStyle::smallDot, "Small Dot"},
    };
    std::vector<View> tiles;
    for (const auto& [style, name] : names) {
        const double size = glyphPointSize(style).value_or(13);
        // The closure copies the setter and the style, since it runs long after this loop and
        // perhaps after the picker itself is gone.
        tiles.push_back(StatusIconTile{std::string(symbolName(style, false)), size, name, style == selection.value,
                                       [set = selection.set, style] { set(style); }, style == StatusIconStyle::wideChevron}
                            .body()
                            .id(std::string(toRaw(style))));
    }
    return selectionSpring(segmentsTrack(std::move(tiles), false), std::string(toRaw(selection.value)), reduceMotion);
}

namespace {

// The shape shared by the chips below, TintChipButton included through ChipLabel; a change of
// padding here resizes them all.
View capsuleOf(View content, ViewColour fill) {
    return content.padding({7, 14, 7, 14}).background(Views::capsule(fill));
}

} // namespace

View StatusChip::body() const {
    RunLoop::assertMainThread();
    return capsuleOf(Views::hStack({Views::symbol(symbol), Views::text(text)}, VerticalAlignment::center, 6)
                         .font(Font::of(SettingsFonts::callout.size, FontWeight::medium))
                         .foreground(tint),
                     tint.withOpacity(0.13));
}

View AccentChipButton::body() const {
    RunLoop::assertMainThread();
    return Views::button(capsuleOf(Views::hStack({Views::symbol(symbol), Views::text(text)}, VerticalAlignment::center, 6)
                                       .font(Font::of(SettingsFonts::callout.size, FontWeight::semibold))
                                       .foreground(ViewColour::fixed(onAccent)),
                                   accent()),
                         action, ButtonStyle::plain)
        .accessibilityLabel(text);
}

View ChipLabel::body() const {
    RunLoop::assertMainThread();
    // The icon is held to 13 by 13 and the text to one line at its natural width, so the chip
    // grows with its text instead of cutting it off.
    return capsuleOf(Views::hStack({icon.frame(13, 13), text.lineLimit(1).fixedSize()}, VerticalAlignment::center, 6)
                         .font(Font::of(SettingsFonts::callout.size, FontWeight::medium))
                         .foreground(tint),
                     tint.withOpacity(0.13));
}

View TintChipButton::body() const {
    auto button = Views::button(ChipLabel{text, icon, tint}.body(), action, ButtonStyle::plain);
    // An empty label is not applied, as it would replace the button's own reading with nothing.
    return label.empty() ? button : button.accessibilityLabel(label);
}

} // namespace trelis
