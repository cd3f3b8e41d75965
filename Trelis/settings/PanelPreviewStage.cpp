#include "Trelis/settings/PanelPreviewStage.h"

#include "Trelis/AppState.h"
#include "Trelis/panel/PanelView.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/DemoBackdrop.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr double hiddenGroupWidth = 78;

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

PanelPreviewStage::~PanelPreviewStage() { *self = nullptr; }

std::shared_ptr<PanelPresenter> PanelPreviewStage::presenter() const {
    return std::dynamic_pointer_cast<PanelPresenter>(hub.panelPresenter);
}

void PanelPreviewStage::reset(RevealTarget next) {
    target = next;
    revealTask = {};
    selected.reset();
    foldOpen = false;
    shown = true;
    revealed = false;
    if (next == RevealTarget::menuBar)
        revealTask = spawn(RunLoop::main(), [weak = std::weak_ptr<PanelPreviewStage*>(self)]() -> Task<void> {
            if (!co_await sleepFor(350ms)) co_return;
            auto alive = weak.lock();
            if (!alive || !*alive) co_return;
            (*alive)->revealed = true;
            if ((*alive)->redraw) (*alive)->redraw();
        });
    fetchMissingPictures();
}

void PanelPreviewStage::fetchMissingPictures() {
    auto shown = presenter();
    if (!shown || !target || *target == RevealTarget::menuBar) return;
    const auto layout = *target == RevealTarget::panel ? PanelLayout::panel : PanelLayout::row;
    auto probe = shown->buildContent(layout, "", std::nullopt, foldOpen, false, std::nullopt);
    if (probe.missing.empty()) return;
    shown->requestPictures(probe.missing, [weak = std::weak_ptr<PanelPreviewStage*>(self)] {
        if (auto alive = weak.lock(); alive && *alive && (*alive)->redraw) (*alive)->redraw();
    });
}

void PanelPreviewStage::clickChevron() {
    if (!target) return;
    if (*target == RevealTarget::menuBar) {
        revealTask = {};
        revealed = !revealed;
    } else {
        shown = !shown;
    }
    if (redraw) redraw();
}

void PanelPreviewStage::pressTile(const PanelTile& tile, const PanelContent& content) {
    if (tile.kind == PanelTile::Kind::fold) {
        selected = tile;
        flipFold(content);
        return;
    }
    if (content.selected == tile) {
        if (auto shown = presenter()) shown->press(tile);
    } else {
        selected = tile;
    }
    if (redraw) redraw();
}

void PanelPreviewStage::flipFold(const PanelContent& content) {
    if (auto shown = presenter()) foldOpen = shown->rememberFoldOpen(content.showsAlwaysHidden);
    fetchMissingPictures();
    if (redraw) redraw();
}

View PanelPreviewStage::fakeBar(ColourScheme scheme) {
    const bool open = *target == RevealTarget::menuBar ? revealed : shown;
    const auto accent = ViewColour::fixed(0xFF000000 | AccentStore::shared().accent(scheme));
    std::vector<View> row;
    if (*target == RevealTarget::menuBar) {
        const RevealAnimation style = hub.settings.get().revealAnimation;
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
    row.push_back(Views::button(Views::symbol(open ? "chevron.right" : "chevron.left")
                                    .font(Font{11, true})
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

View PanelPreviewStage::body(RevealTarget next, ColourScheme scheme) {
    if (target != next) reset(next);
    built.reset();
    auto shownPresenter = presenter();
    if (next != RevealTarget::menuBar && shownPresenter)
        built = shownPresenter->buildContent(next == RevealTarget::panel ? PanelLayout::panel : PanelLayout::row, "",
                                             selected, foldOpen, false, std::nullopt);

    std::vector<View> layers{demoBackdrop(scheme), fakeBar(scheme)};
    double height = minimumHeight;
    if (built && shown) {
        std::weak_ptr<PanelPreviewStage*> weak = self;
        const PanelContent content = built->content;
        PanelViewActions actions = PanelViewActions::inert();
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
        height = std::clamp(size.height + 50, minimumHeight, maximumHeight);
        layers.push_back(panelView(content, actions)
                             .background(Views::material(Material::regular))
                             .clipShape(ShapeKind::roundedRectangle, 20)
                             .padding({30, 0, 0, 74})
                             .frame({.maxWidth = std::numeric_limits<double>::infinity(),
                                     .maxHeight = std::numeric_limits<double>::infinity(),
                                     .alignment = Alignment::topTrailing})
                             .accessibilityIdentifier("panelPreview"));
    }
    auto stage = Views::zStack(std::move(layers), Alignment::top)
                     .frame({.height = height, .maxWidth = std::numeric_limits<double>::infinity()})
                     .clipShape(ShapeKind::roundedRectangle, 10);
    return Views::vStack({stage, Views::text(caption(next))
                                     .font(SettingsFonts::caption)
                                     .foreground(ViewColour::of(ViewColour::Role::secondaryLabel))},
                         HorizontalAlignment::leading, 8);
}

} // namespace trelis
