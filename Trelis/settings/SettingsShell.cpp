#include "Trelis/settings/SettingsShell.h"

#include "Trelis/settings/SettingsView.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace trelis {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::uint32_t orange = 0xFFFF9500;
constexpr std::uint32_t green = 0xFF34C759;

ViewColour role(ViewColour::Role which, double opacity = 1) { return ViewColour::of(which).withOpacity(opacity); }

// The header's material, there only while the header is pinned: it fades in and out as it comes
// and goes. Kept in the tree while it is clear it would still blur what lies under it for nothing,
// every time anything under the header moved (the About pane's icon, frame by frame).
View headerMaterial(bool pinned) {
    std::vector<View> shown;
    if (pinned) {
        Transition fade = Transition::opacity();
        fade.timing = Animation::easeOut(0.15);
        shown.push_back(Views::material(Material::ultraThin).transition(fade));
    }
    return Views::zStack(std::move(shown));
}

struct SidebarRow {
    SettingsTab item;
    bool selected = false;
    bool attention = false;
    std::optional<std::string> badge;
    ViewColour badgeTint;
    std::function<void()> action;

    View body() const {
        const std::string title = label(item);
        std::vector<View> line{Views::text(title)
                                   .font(Font::of(13, selected ? FontWeight::semibold : FontWeight::regular))
                                   .lineLimit(1)
                                   .truncation(Truncation::tail)};
        if (attention) line.push_back(Views::circle(ViewColour::fixed(orange)).frame(7, 7));
        auto titleLine = Views::hStack(std::move(line), VerticalAlignment::center, 4);
        View titles = titleLine;
        if (badge) {
            auto chip = Views::text(*badge)
                            .font(Font::of(10, FontWeight::semibold))
                            .foreground(badgeTint)
                            .padding({2, 7, 2, 7})
                            .background(Views::capsule(badgeTint.withOpacity(0.13)));
            // Side by side when they fit the sidebar, else the badge under the title.
            titles = Views::firstThatFits({Views::hStack({titleLine, chip}, VerticalAlignment::center, 8),
                                           Views::vStack({titleLine, chip}, HorizontalAlignment::leading, 5)},
                                          true, false);
        }
        auto face = Views::hStack({Views::symbol(std::string(sidebarSymbol(item))).font(Font{13, false}).frame(18, 17),
                                   titles, Views::spacer(0)},
                                  VerticalAlignment::top, 8)
                        .foreground(selected ? role(ViewColour::Role::accent) : role(ViewColour::Role::label))
                        .padding({6, 9, 6, 9});
        // The selected row keeps its accent fill under the pointer; the others light up faintly.
        face = selected ? face.background(Views::roundedRectangle(7, role(ViewColour::Role::accent, 0.16)))
                        : face.hoverTint(role(ViewColour::Role::label, 0.06), ShapeKind::roundedRectangle, 7);
        std::string heard = title;
        if (attention) heard += ", needs attention";
        if (badge) heard += ", " + *badge;
        return Views::button(face, action, ButtonStyle::plain).accessibilityLabel(heard);
    }
};

} // namespace

std::string SettingsShell::scrollID(SettingsTab tab) { return "settings.scroll." + std::string(caseName(tab)); }

View SettingsShell::body() const {
    std::vector<View> rows;
    for (auto item : allSettingsTabs) {
        if (item == SettingsTab::thanks)
            rows.push_back(Views::rectangle(role(ViewColour::Role::label, 0.08)).frame({.height = 1}).padding({6, 9, 6, 9}));
        std::optional<std::string> badge;
        ViewColour tint = role(ViewColour::Role::accent);
        if (item == SettingsTab::about && updateVersion) {
            badge = "Update";
            tint = ViewColour::fixed(green);
        }
        if ((item == SettingsTab::panel && !panelTabSeen) || (item == SettingsTab::search && !searchTabSeen)) badge = "New";
        rows.push_back(SidebarRow{item, item == tab, item == SettingsTab::general && !accessibilityGranted, badge, tint,
                                  [select = select, item] {
                                      if (select) select(item);
                                  }}
                           .body());
    }
    rows.push_back(Views::spacer(0));
    auto sidebar = Views::vStack(std::move(rows), HorizontalAlignment::leading, 4)
                       .padding({52, 10, 10, 10})
                       .frame({.width = sidebarWidth, .maxHeight = infinity, .alignment = Alignment::top})
                       .background(Views::rectangle(role(ViewColour::Role::label, 0.035)));

    std::vector<View> top;
    if (updateVersion && tab != SettingsTab::about) {
        auto strip = Views::hStack({Views::symbol("arrow.down.circle.fill").font(Font{15, false}).foreground(ViewColour::fixed(green)),
                                    Views::text("Ambrel " + *updateVersion + " is available.").font(SettingsFonts::callout),
                                    Views::spacer(8),
                                    TintChipButton{Views::text("Update"), Views::symbol("arrow.down.circle.fill"),
                                                   ViewColour::fixed(green),
                                                   [select = select] {
                                                       if (select) select(SettingsTab::about);
                                                   },
                                                   "Update"}
                                        .body()},
                                   VerticalAlignment::center, 12)
                         .padding({10, 14, 10, 14})
                         .background(Views::roundedRectangle(12, ViewColour::fixed(green).withOpacity(0.08)));
        top.push_back(strip.padding({0, 0, 14, 0}));
    }
    auto topBlock = Views::vStack(std::move(top), HorizontalAlignment::leading, 0)
                        .padding({28, 28, 0, 28})
                        .frame({.maxWidth = 640, .alignment = Alignment::leading})
                        .frame({.maxWidth = infinity, .alignment = Alignment::leading})
                        .id(topBlockID);

    // The hint yields room first when the header is short of it, but before the flexible space: a
    // spacer among the title and the Apply button would otherwise take all the room the hint wants.
    auto header = Views::hStack({Views::text(label(tab)).font(Font::of(22, FontWeight::semibold)), headerHint.layoutPriority(-1),
                                 Views::spacer(8).layoutPriority(-2), headerAction.fixedSize()},
                                VerticalAlignment::firstTextBaseline, 8)
                      .padding({10 + titleBarInset, 28, 10, 28})
                      .frame({.maxWidth = 640, .alignment = Alignment::leading})
                      .frame({.maxWidth = infinity, .alignment = Alignment::leading})
                      // Only the material fades; the header itself keeps up with the scroll at once.
                      .background(headerMaterial(headerPinned))
                      .id(headerID);

    auto container = Views::vStack({pane}, HorizontalAlignment::leading, 24)
                         .padding({12, 28, 28, 28})
                         .frame({.maxWidth = 640, .alignment = Alignment::leading});

    // The header's place in the content is kept free; the header itself stands over the scroll
    // view, where the pane scrolls under it, moving up with the content until it reaches the top.
    auto scrolled = Views::scrollView(Views::vStack({topBlock, View().frame({.height = headerHeight}), container},
                                                    HorizontalAlignment::leading, 0)
                                          .frame({.maxWidth = infinity, .alignment = Alignment::topLeading}),
                                      ScrollAxis::vertical, onScroll)
                        .id(scrollID(tab));

    auto detail = Views::zStack({scrolled, header.offset(0, std::max(0.0, gapHeight - scrollOffset))}, Alignment::topLeading)
                      .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading})
                      .background(Views::rectangle(role(ViewColour::Role::windowBackground, 0.35)));

    return Views::hStack({sidebar, detail}, VerticalAlignment::top, 0)
        .frame({.minWidth = 720, .maxWidth = infinity, .minHeight = 520, .maxHeight = infinity,
                .alignment = Alignment::topLeading});
}

} // namespace trelis
