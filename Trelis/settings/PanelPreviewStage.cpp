/*
 * Draws a working model of the hidden icons: a sketched menu bar with a chevron and, for the panel
 * and row targets, a panel whose content comes from the real presenter. body resets the stage when
 * the target changes, builds the content and lays it out; clicks, keys and drags then change the
 * stage's state and ask for a redraw, which leads back to body. Tile presses, menus, column drags
 * and fold changes go to the presenter, so they act beyond the preview. Delayed work holds the
 * stage weakly, because it can be dropped while that work waits.
 */
#include "Trelis/settings/PanelPreviewStage.h"

#include "Trelis/AppState.h"
#include "Trelis/panel/PanelView.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/DemoBackdrop.h"
#include "Trelis/settings/SettingsView.h"
#include "Trelis/panel/PanelKeys.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"
#include "platform/view/SymbolReplace.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// Four sketched icons of 12 and three gaps of 10 make 48 + 30 = 78, so a change to sketchIcon, to
// the spacing or to the count in fakeBar has to be followed here.
constexpr double hiddenGroupWidth = 78;
// The column grip's strip beside the preview panel, and the space its drags are read in.
constexpr double gripWidth = 20;
constexpr const char* panelSpace = "panelPreview.panelSpace";
constexpr TimingCurve easeOut{0.16, 1.0, 0.3, 1.0};
constexpr TimingCurve easeIn{0.55, 0.0, 0.8, 0.4};

View sketchIcon() {
    return Views::roundedRectangle(3.5, ViewColour::of(ViewColour::Role::label).withOpacity(0.75)).frame(12, 12);
}

View sketchIcons(int count) {
    std::vector<View> icons;
    for (int i = 0; i < count; ++i) icons.push_back(sketchIcon());
    return Views::hStack(std::move(icons), VerticalAlignment::center, 10);
}

// How the fake bar's hidden group comes and goes with the user's reveal style.
std::optional<Animation> revealCurve(RevealAnimation style, bool revealing) {
    // The instant style gets no animation at all. The smooth style repeats the numbers of easeOut
    // and easeIn, so changing those constants does not change it. Its hiding is shorter than its
    // reveal, 0.24 against 0.32, while the default case hides more slowly, 0.34 against 0.26.
    switch (style) {
    case RevealAnimation::instant: return std::nullopt;
    case RevealAnimation::smooth:
        return revealing ? Animation::timingCurve({0.16, 1.0, 0.3, 1.0}, 0.32) : Animation::timingCurve({0.55, 0.0, 0.8, 0.4}, 0.24);
    default: return Animation::timingCurve({0.42, 0.0, 0.58, 1.0}, revealing ? 0.26 : 0.34);
    }
}

std::string caption(RevealTarget target) {
    switch (target) {
    case RevealTarget::menuBar: return "Try it: click the chevron.";
    case RevealTarget::panel: return "Try it: drag the panel's left edge, right-click it, or click it and type.";
    case RevealTarget::row: break;
    }
    return "Try it: right-click it, or click it and type.";
}

} // namespace

PanelPreviewStage::PanelPreviewStage(AppState& hub, std::function<void()> redraw)
    : hub(hub), redraw(std::move(redraw)), self(std::make_shared<PanelPreviewStage*>(this)) {
    // Typing in the preview finds the current items, unless the real panel is open and reading.
    if (auto shown = presenter(); shown && !shown->isOpen()) shown->readCorpus();
}

// A callback that has locked self keeps the shared pointer alive even while the stage goes.
// Nulling what it points to is what tells such a holder, hence the second test after each lock.
PanelPreviewStage::~PanelPreviewStage() {
    *self = nullptr;
    // The grip's callback can no longer reach the stage, so an end of drag arriving later would be
    // lost. A count the presenter still holds unsaved is applied now.
    if (auto shown = presenter(); shown && shown->takeUnsavedColumns()) {
        hub.applySettings();
        hub.log("panel: columns saved, the drag's end never came");
    }
}

std::shared_ptr<PanelPresenter> PanelPreviewStage::presenter() const {
    return std::dynamic_pointer_cast<PanelPresenter>(hub.panelPresenter);
}

void PanelPreviewStage::changed() {
    if (redraw) redraw();
}

std::optional<PanelPreviewStage::Inputs> PanelPreviewStage::inputs() const {
    // Empty while no target is set and for the menu bar, which has no panel to build. The result
    // also serves as the key by which handleKey tells whether the drawn content is still current.
    if (!target || *target == RevealTarget::menuBar) return std::nullopt;
    return Inputs{*target == RevealTarget::panel ? PanelLayout::panel : PanelLayout::row, query, selected, foldOpen};
}

std::optional<PanelPresenter::Built> PanelPreviewStage::build(const Inputs& wanted) {
    auto shown = presenter();
    if (!shown) return std::nullopt;
    // As for a panel that is not open: no Always Hidden reveal, no height limit, no tile drag.
    return shown->buildContent(wanted.layout, wanted.query, wanted.selected, wanted.foldOpen, false, std::nullopt);
}

void PanelPreviewStage::reset(RevealTarget next) {
    target = next;
    revealTask = {};
    query.clear();
    selected.reset();
    foldOpen = false;
    shown = true;
    revealed = false;
    focused = false;
    if (next == RevealTarget::menuBar) {
        // There is no panel to measure, so the height goes straight to the minimum, and a waiting
        // shrink is dropped so it cannot set another height later. The new heightMoves value is
        // what makes body animate the move.
        shrinkTask = {};
        if (height != minimumHeight) {
            height = minimumHeight;
            ++heightMoves;
        }
        // The bar starts concealed and opens by itself after 350 ms, which plays the chosen reveal
        // style once. Keeping the task in revealTask lets clickChevron or another reset cancel it.
        revealTask = spawn(RunLoop::main(), [weak = std::weak_ptr<PanelPreviewStage*>(self)]() -> Task<void> {
            if (!co_await sleepFor(350ms)) co_return;
            auto alive = weak.lock();
            if (!alive || !*alive) co_return;
            (*alive)->revealed = true;
            (*alive)->changed();
        });
    }
}

void PanelPreviewStage::fetchMissingPictures() {
    auto shown = presenter();
    if (!shown || !target || *target == RevealTarget::menuBar) return;
    const auto layout = *target == RevealTarget::panel ? PanelLayout::panel : PanelLayout::row;
    // The empty query keeps typing from narrowing the tiles, so pictures are asked for beyond the
    // current matches. foldOpen does shape the result, which is why it is part of picturesKey.
    auto probe = shown->buildContent(layout, "", std::nullopt, foldOpen, false, std::nullopt);
    if (probe.missing.empty()) return;
    shown->requestPictures(probe.missing, [weak = std::weak_ptr<PanelPreviewStage*>(self)] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->changed();
    });
}

void PanelPreviewStage::takeFocus(bool taken) {
    // The focusable view reports focus back through here; a report of the value already held ends
    // now and does not cause another redraw.
    if (focused == taken) return;
    focused = taken;
    changed();
}

void PanelPreviewStage::clickChevron() {
    if (!target) return;
    if (*target == RevealTarget::menuBar) {
        // Without this, two clicks within the first 350 ms would open and close the group, and the
        // timer would then open it again.
        revealTask = {};
        revealed = !revealed;
    } else {
        shown = !shown;
        if (!shown) focused = false;
    }
    changed();
}

void PanelPreviewStage::fitHeight(double wanted) {
    wanted = std::clamp(wanted, minimumHeight, maximumHeight);
    // A newer wish replaces a waiting shrink, whatever comes of it. From a height of 300, and
    // within the limits, a wish for 350 applies at once while 250 waits 260 ms, so a panel that
    // briefly gets smaller does not make the stage jump.
    shrinkTask = {};
    if (wanted >= height) {
        if (wanted == height) return;
        height = wanted;
        if (!drawing) changed();
        return;
    }
    // The height holds while results change under typing.
    if (!query.empty()) return;
    shrinkTask = spawn(RunLoop::main(), [weak = std::weak_ptr<PanelPreviewStage*>(self), wanted]() -> Task<void> {
        if (!co_await sleepFor(260ms)) co_return;
        auto alive = weak.lock();
        if (!alive || !*alive) co_return;
        (*alive)->height = wanted;
        ++(*alive)->heightMoves;
        (*alive)->changed();
    });
}

void PanelPreviewStage::setQuery(std::string text) {
    query = std::move(text);
    // The old selection may not be among the new matches, so the best match takes its place. An
    // emptied query selects nothing.
    selected.reset();
    if (!query.empty())
        if (auto shown = presenter()) selected = shown->buildModel(query, false).first.bestMatch;
    changed();
}

KeyPressResult PanelPreviewStage::handleKey(const KeyPress& press) {
    const auto wanted = inputs();
    if (!wanted) return KeyPressResult::ignored;
    InputEvent event;
    event.type = EventType::keyDown;
    event.keyCode = press.keyCode;
    event.characters = press.characters;
    event.flags = press.modifiers;
    event.autoRepeat = press.isRepeat;
    const auto key = panelKey(event);
    if (!key) return KeyPressResult::ignored;
    // Keys act on what is on screen, and still work when a change has not been drawn yet.
    std::optional<PanelPresenter::Built> fresh;
    const PanelPresenter::Built* acting = nullptr;
    // After a quick first letter the query is "a" while the drawn inputs still hold an empty one,
    // so a second key gets a fresh build and not the outdated drawing.
    if (drawn.inputs == wanted && drawn.built) acting = &*drawn.built;
    else if ((fresh = build(*wanted))) acting = &*fresh;
    if (!acting) return KeyPressResult::ignored;
    // Copied because the actions below can lead to a redraw, and body replaces drawn.built, which
    // acting may point into.
    const PanelContent content = acting->content;
    switch (key->kind) {
    case PanelKey::Kind::typed: {
        auto next = PanelKeys::appendTyped(key->text, query);
        if (!next) return KeyPressResult::ignored;
        setQuery(std::move(*next));
        break;
    }
    case PanelKey::Kind::erase:
        if (!query.empty()) setQuery(PanelKeys::eraseLastCharacter(query));
        break;
    case PanelKey::Kind::escape:
        // The first escape clears the typed text and keeps the focus; the next one, with nothing
        // typed, gives the focus up.
        if (!query.empty()) setQuery("");
        else takeFocus(false);
        break;
    case PanelKey::Kind::enter: {
        // A selection wins over the best match; with neither, enter does nothing but still counts
        // as handled.
        std::optional<PanelTile> tile = content.selected ? content.selected : acting->model.bestMatch;
        if (!tile) break;
        if (tile->isFold()) flipFold(content);
        else if (auto shown = presenter()) shown->press(*tile);
        break;
    }
    case PanelKey::Kind::arrow: {
        const auto move = PanelKeys::moveSelection(content.selected, key->direction, content);
        if (move.kind == PanelKeys::SelectionMove::Kind::openFold) {
            flipFold(content);
        } else if (move.kind == PanelKeys::SelectionMove::Kind::select) {
            selected = move.tile;
            changed();
        }
        break;
    }
    }
    return KeyPressResult::handled;
}

void PanelPreviewStage::pressTile(const PanelTile& tile, const PanelContent& content) {
    focused = true;
    if (tile.isFold()) {
        selected = tile;
        flipFold(content);
        return;
    }
    // The first click on a tile selects it and the second presses it. A tile already selected by
    // typing or by the arrows is therefore pressed at the first click.
    if (content.selected == tile) {
        if (auto shown = presenter()) shown->press(tile);
    } else {
        selected = tile;
    }
    changed();
}

void PanelPreviewStage::flipFold(const PanelContent& content) {
    // The presenter is told what the drawn content shows, and its answer becomes foldOpen. Without
    // a presenter foldOpen keeps its value.
    if (auto shown = presenter()) foldOpen = shown->rememberFoldOpen(content.showsAlwaysHidden);
    changed();
}

void PanelPreviewStage::dragColumns(double width, bool ended, const PanelModel& model) {
    auto shown = presenter();
    if (!shown) return;
    // The grip calls this during the drag with ended false and at its close with ended true. The
    // tip stays up while dragging and goes 0.5 seconds after the end.
    const int count = shown->setColumns(model.sections, ended, width);
    showTip(std::to_string(count) + " per row", 0.5, !ended);
}

void PanelPreviewStage::resetColumns() {
    if (auto shown = presenter()) shown->resetColumns();
    showTip("Auto", 0.8, false);
}

void PanelPreviewStage::showTip(std::string text, double seconds, bool staying) {
    // The previous tip's timer goes first. If a 0.5 second tip were replaced after 0.4 seconds,
    // its timer would otherwise clear the new text 0.1 seconds later.
    tipTask = {};
    tip = std::move(text);
    if (!staying)
        tipTask = spawn(RunLoop::main(), [weak = std::weak_ptr<PanelPreviewStage*>(self), seconds]() -> Task<void> {
            if (!co_await sleepFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)))) co_return;
            auto alive = weak.lock();
            if (!alive || !*alive) co_return;
            (*alive)->tip.reset();
            (*alive)->changed();
        });
    changed();
}

View PanelPreviewStage::fakeBar(ColourScheme scheme) {
    const bool open = *target == RevealTarget::menuBar ? revealed : shown;
    const auto accent = ViewColour::fixed(0xFF000000 | AccentStore::shared().accent(scheme));
    std::vector<View> row;
    if (*target == RevealTarget::menuBar) {
        const RevealAnimation style = hub.settings.get().revealAnimation;
        // In the smooth style the concealed group sits 78 to the right, cut off by the clip, and
        // slides in from the chevron's side. The other styles change opacity without moving it.
        const bool slides = style == RevealAnimation::smooth && !revealed;
        auto group = sketchIcons(4)
                         .offset(slides ? hiddenGroupWidth : 0, 0)
                         .opacity(revealed ? 1 : 0)
                         .frame({.width = hiddenGroupWidth, .alignment = Alignment::trailing})
                         .clipped()
                         .allowsHitTesting(false);
        if (auto curve = revealCurve(style, revealed)) group = group.animation(*curve, revealed ? "revealed" : "concealed");
        row.push_back(group);
    }
    const auto* workspace = hub.environment().desktop.workspace;
    const bool reduceMotion = workspace && workspace->accessibilityDisplayShouldReduceMotion();
    row.push_back(Views::button(Views::replacingSymbol(open ? "chevron.right" : "chevron.left", reduceMotion)
                                    .font(Font::of(11, FontWeight::semibold))
                                    .foreground(accent)
                                    .frame(12, 24),
                                [this] { clickChevron(); }, ButtonStyle::plain)
                      .accessibilityLabel(open ? "Hide hidden icons" : "Show hidden icons"));
    row.push_back(sketchIcons(3));
    return Views::hStack({Views::spacer(0), Views::hStack(std::move(row), VerticalAlignment::center, 10)},
                         VerticalAlignment::center, 0)
        .padding({0, 0, 0, 14})
        .frame({.height = 24, .maxWidth = std::numeric_limits<double>::infinity()})
        .background(Views::material(Material::ultraThin));
}

View PanelPreviewStage::previewPanel(const PanelPresenter::Built& built,
                                     const std::shared_ptr<PanelPresenter>& shownPresenter) {
    std::weak_ptr<PanelPreviewStage*> weak = self;
    PanelContent content = built.content;
    content.columnsTip = tip;
    PanelViewActions actions = PanelViewActions::inert();
    // The content is copied into these callbacks, since they run after this call has returned and
    // must act on the tiles that were on screen.
    actions.onPress = [weak, content](const PanelTile& tile) {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->pressTile(tile, content);
    };
    actions.onFold = [weak, content] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->flipFold(content);
    };
    actions.tileMenu = [shownPresenter](const PanelTile& tile) { return shownPresenter->tileMenu(tile); };
    actions.panelMenu = [shownPresenter, weak, content] {
        return shownPresenter->panelMenu(content, false, [weak, content] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->flipFold(content);
        });
    };
    const Size size = shownPresenter->measure(content);
    // The stage is fitted when the size changes and not at every drawing, since each fitHeight
    // call would restart a waiting shrink. A panel 200 high asks for 250.
    if (size != panelSize) {
        panelSize = size;
        fitHeight(size.height + 50);
    }
    View panel = panelView(content, actions)
                     .background(Views::material(Material::regular))
                     .clipShape(ShapeKind::roundedRectangle, 20)
                     .onTapGesture([weak] {
                         if (auto alive = weak.lock(); alive && *alive) (*alive)->takeFocus(true);
                     })
                     .accessibilityIdentifier("panelPreview");
    // The grip reads the pointer beside the panel's leading edge: dragging away from the panel's
    // trailing edge widens it, as on the real panel.
    const double maxX = gripWidth + size.width;
    const PanelModel model = built.model;
    View grip = panelEdgeGrip(
        PanelGripState{content.layout == PanelLayout::panel, true, false}, PanelInk{content.scheme}, nullptr,
        [weak, maxX, model](double x, bool ended) {
            // For a panel 300 wide, maxX is 320. The pointer at x = 20, on the panel's leading
            // edge, gives 300, and 44 further left, at x = -24, it gives 344.
            if (auto alive = weak.lock(); alive && *alive) (*alive)->dragColumns(maxX - x, ended, model);
        },
        [weak] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->resetColumns();
        },
        panelSpace);
    return Views::hStack({grip, panel}, VerticalAlignment::top, 0)
        .coordinateSpace(panelSpace)
        .transition(Transition::opacity())
        .padding({30, 0, 0, 74})
        .frame({.maxWidth = std::numeric_limits<double>::infinity(),
                .maxHeight = std::numeric_limits<double>::infinity(),
                .alignment = Alignment::topTrailing});
}

View PanelPreviewStage::body(RevealTarget next, ColourScheme scheme) {
    if (target != next) reset(next);
    // Pictures are asked for again whenever what the panel shows of the Always Hidden section may change.
    const PanelOptions& options = hub.settings.get().panel;
    std::string wanted = std::string(next == RevealTarget::menuBar ? "menuBar" : next == RevealTarget::panel ? "panel" : "row") +
                         (foldOpen ? " true " : " false ") + (options.alwaysHiddenOpen ? "true " : "false ") +
                         std::string(toRaw(options.alwaysHidden));
    if (wanted != picturesKey) {
        // Stored before the request, whose callback redraws: with the key already equal, that
        // redraw does not ask again. The query is not part of the key, so typing asks for nothing.
        picturesKey = std::move(wanted);
        fetchMissingPictures();
    }
    drawing = true;
    // Built afresh on every drawing, so the preview never differs from the real panel.
    drawn.inputs = inputs();
    // Cleared first so that the menu bar, which has no inputs, leaves no old panel for the drawing
    // below or for the keys.
    drawn.built.reset();
    if (drawn.inputs) drawn.built = build(*drawn.inputs);

    const bool takesKeys = next != RevealTarget::menuBar;
    std::weak_ptr<PanelPreviewStage*> weak = self;
    View backdrop = demoBackdrop(scheme);
    if (takesKeys)
        backdrop = backdrop.onTapGesture([weak] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->takeFocus(true);
        });
    std::vector<View> layers{backdrop, fakeBar(scheme)};
    if (auto shownPresenter = presenter(); drawn.built && shown && shownPresenter)
        layers.push_back(previewPanel(*drawn.built, shownPresenter));
    drawing = false;
    // The layers come first: measuring the panel can raise height, which fitHeight does without
    // asking for a redraw while drawing is set, and the frame below has to read the final value.
    auto stage = Views::zStack(std::move(layers), Alignment::top)
                     .frame({.height = height, .maxWidth = std::numeric_limits<double>::infinity()})
                     .animation(Animation::timingCurve(easeOut, 0.22), std::to_string(heightMoves))
                     // The preview panel fades out and in as the real one opens and closes.
                     .animation(shown ? Animation::timingCurve(easeOut, 0.18) : Animation::timingCurve(easeIn, 0.14),
                                shown ? "panel.out" : "panel.away")
                     .clipShape(ShapeKind::roundedRectangle, 10)
                     .accessibilityIdentifier("panelPreview.stage");
    // The key handler sits around the focus it hears through.
    if (takesKeys)
        stage = stage
                    .focusable(focused,
                               [weak](bool now) {
                                   if (auto alive = weak.lock(); alive && *alive) (*alive)->takeFocus(now);
                               })
                    .onKeyPress([weak](const KeyPress& press) {
                        auto alive = weak.lock();
                        if (!alive || !*alive) return KeyPressResult::ignored;
                        return (*alive)->handleKey(press);
                    });
    return Views::vStack({stage, Views::text(caption(next))
                                     .font(SettingsFonts::caption)
                                     .foreground(ViewColour::of(ViewColour::Role::secondaryLabel))},
                         HorizontalAlignment::leading, 8);
}

} // namespace trelis
