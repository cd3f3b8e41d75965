/*
 * Builds an editable picture of the chevron's menu from the stored settings and turns clicks and
 * drags on it into a new stored menu. body reads the current menu and makes a row per slot; tick
 * boxes call setShown, the button calls reset, and a drop arrives through a RowDrop delegate. All
 * of these end in store, which writes the whole menu and applies the settings. The card keeps no
 * copy of the menu: its own changing state is `target`, the row under a drag. A drag carries its
 * row as decimal text, written by row and parsed by draggedRowPosition.
 */
#include "Trelis/settings/ChevronMenuCard.h"

#include "Trelis/AppState.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/DemoBackdrop.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/RunLoop.h"

#include <charconv>
#include <limits>
#include <memory>
#include <utility>

namespace trelis {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

ViewColour role(ViewColour::Role r) { return ViewColour::of(r); }

View dragHandle() {
    return Views::symbol("line.3.horizontal").font(Font::of(9, FontWeight::semibold)).foreground(role(ViewColour::Role::tertiaryLabel));
}

// A separator the real menu leaves out: a dashed rule, 3 pt on and 3 pt off.
View dashedRule() {
    Path line;
    line.designSize = Size{1, 1};  // stretched over the rule's width; the dashes stay in points
    line.move({0, 0.5}).line({1, 0.5});
    return Views::strokePath(std::move(line), StrokeStyle{.lineWidth = 1, .dash = {3, 3}}, role(ViewColour::Role::tertiaryLabel))
        .frame({.height = 1, .maxWidth = infinity});
}

// Hands the card a row's drag events. A delegate left over from a card that has gone does nothing.
class RowDrop final : public DropDelegate {
public:
    // The weak pointer refers to the card's `self`, whose lasting owner is the card, so lock fails
    // once the card is destroyed. The position is fixed when the row is built; each call of body
    // makes new delegates.
    RowDrop(std::weak_ptr<ChevronMenuCard*> card, std::size_t position) : card(std::move(card)), position(position) {}

    void dropEntered(const DropInfo&) override {
        if (auto c = card.lock()) (*c)->dragEntered(position);
    }
    void dropExited(const DropInfo&) override {
        if (auto c = card.lock()) (*c)->dragLeft(position);
    }
    bool performDrop(const DropInfo& info) override {
        auto c = card.lock();
        return c && (*c)->drop(position, info.texts);
    }

private:
    std::weak_ptr<ChevronMenuCard*> card;
    std::size_t position;
};

// What the mock-up's animation follows: the order with each slot's hidden mark.
std::string menuKey(const ChevronMenu& menu) {
    // Each slot adds its text, a minus if it is hidden, and a comma: a hidden slot with text "a"
    // before a shown "b" gives "a-,b,". Reordering or ticking changes the key, while a moving drag
    // target does not, so the highlight does not start the spring.
    std::string key;
    for (const auto& slot : menu.order) {
        key += slot.text();
        if (slot.entry && menu.isHidden(*slot.entry)) key += '-';
        key += ',';
    }
    return key;
}

} // namespace

std::string chevronMenuTitle(ChevronMenuEntry entry) {
    switch (entry) {
    case ChevronMenuEntry::search: return "Search…";
    case ChevronMenuEntry::settings: return "Ambrel Settings…";
    case ChevronMenuEntry::toggle: return "Show Hidden Items";
    case ChevronMenuEntry::showAll: return "Show Always Hidden Too";
    case ChevronMenuEntry::animation: return "Animation";
    case ChevronMenuEntry::revealTarget: return "Show hidden icons in";
    case ChevronMenuEntry::checkForUpdates: return "Check for Updates…";
    case ChevronMenuEntry::editMenuBar: return "Edit Menu Bar…";
    case ChevronMenuEntry::quit: return "Quit Ambrel";
    }
    return {};
}

std::optional<std::ptrdiff_t> draggedRowPosition(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // from_chars accepts a leading minus but no plus, so the sign is taken off here and applied at
    // the end: "+4" gives 4 and "-4" gives -4.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::ptrdiff_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end of the parsed part is not compared on this path, so the loop checks the whole text
    // instead. A huge number becomes the largest or smallest value and still counts as a position,
    // while the same digits followed by a letter give none.
    if (error == std::errc::result_out_of_range) {
        // Digits only but too many: a number, just no row of this menu.
        for (char c : text)
            if (c < '0' || c > '9') return std::nullopt;
        return negative ? std::numeric_limits<std::ptrdiff_t>::min() : std::numeric_limits<std::ptrdiff_t>::max();
    }
    // A second sign survives the removal above: "--3" arrives here as "-3", which from_chars
    // parses, so the first character is tested too. "3x" stops before the x and fails the end
    // test. What passes is not negative, so negating it cannot overflow.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
    return negative ? -value : value;
}

ChevronMenuCard::ChevronMenuCard(AppState& hub, std::function<void()> redraw)
    : hub(hub), redraw(std::move(redraw)), self(std::make_shared<ChevronMenuCard*>(this)) {}

void ChevronMenuCard::dragEntered(std::size_t row) { setTarget(row); }

void ChevronMenuCard::dragLeft(std::size_t row) {
    // Entering a new row may be reported before leaving the old one. If `target` has already gone
    // from 2 to 3, a late dragLeft(2) is ignored and row 3 keeps its highlight.
    if (target == row) setTarget(std::nullopt);
}

void ChevronMenuCard::store(const std::vector<ChevronMenuSlot>& order, const std::set<ChevronMenuEntry>& hidden) {
    // Built before modify starts, because setShown passes in the order straight from the settings
    // that are about to change.
    const ChevronMenu menu(order, hidden);
    hub.settings.modify([&](SettingsStore& stored) { stored.chevronMenu = menu; });
    hub.applySettings();
}

void ChevronMenuCard::setShown(ChevronMenuEntry entry, bool shown) {
    const ChevronMenu& menu = hub.settings.get().chevronMenu;
    // Edits a copy of the hidden set and passes the order on as it is, so an unticked row keeps
    // its place.
    auto hidden = menu.hidden;
    if (shown)
        hidden.erase(entry);
    else
        hidden.insert(entry);
    store(menu.order, hidden);
}

void ChevronMenuCard::reset() { store(ChevronMenu::defaultOrder, ChevronMenu::defaultHidden); }

bool ChevronMenuCard::drop(std::size_t row, const std::vector<std::string>& texts) {
    // Cleared before the checks, so a refused drop also takes the highlight away.
    setTarget(std::nullopt);
    if (texts.empty()) return false;
    const auto from = draggedRowPosition(texts.front());
    if (!from) return false;
    // `from` can be negative or far beyond the last row, since the parser checks only the form of
    // the text; the range is left to move.
    const ChevronMenu moved = hub.settings.get().chevronMenu.move(*from, static_cast<std::ptrdiff_t>(row));
    store(moved.order, moved.hidden);
    return true;
}

void ChevronMenuCard::setTarget(std::optional<std::size_t> value) {
    // Only a real change of row costs a redraw.
    if (target == value) return;
    target = value;
    if (redraw) redraw();
}

View ChevronMenuCard::row(std::size_t position, const ChevronMenuSlot& slot, bool shown, ColourScheme scheme) {
    View line;
    if (slot.entry) {
        const ChevronMenuEntry entry = *slot.entry;
        const std::string title = chevronMenuTitle(entry);
        // A pinned entry gets a lock in place of the toggle, so its row offers no way to hide it.
        View mark = isPinned(entry)
                        ? Views::symbol("lock.fill")
                              .font(Font{10})
                              .foreground(role(ViewColour::Role::secondaryLabel))
                              .help("Always in the menu")
                              .accessibilityLabel(title + ", always in the menu")
                        : Views::toggle("", !hub.settings.get().chevronMenu.isHidden(entry),
                                        [this, entry](bool on) { setShown(entry, on); }, ToggleStyle::checkbox)
                              .accessibilityLabel(title);
        std::vector<View> parts{mark.frame({.width = 14}),
                                Views::text(title).lineLimit(1).foreground(
                                    role(shown ? ViewColour::Role::label : ViewColour::Role::secondaryLabel)),
                                Views::spacer(4)};
        if (hasSubmenu(entry))
            parts.push_back(Views::symbol("chevron.right").font(Font::of(9, FontWeight::semibold)).foreground(role(ViewColour::Role::tertiaryLabel)));
        parts.push_back(dragHandle());
        line = Views::hStack(std::move(parts), VerticalAlignment::center, 9).padding({4, 11, 4, 11});
    } else {
        // A separator has no tick box: the hidden set holds entries only, so whether a separator
        // shows comes from the mask that body computes.
        View rule = shown ? Views::rectangle(role(ViewColour::Role::separator)).frame({.height = 1, .maxWidth = infinity})
                          : dashedRule();
        line = Views::hStack({rule, dragHandle()}, VerticalAlignment::center, 9).padding({0, 11, 0, 11}).frame({.height = 11});
    }
    if (target == position) {
        const std::uint32_t accent = AccentStore::shared().accent(scheme);
        line = line.background(Views::roundedRectangle(5, ViewColour::fixed(accent).withOpacity(0.25)), Alignment::leading);
    }
    // The id follows the position and not the entry, so after a move the ids still run 0, 1, 2
    // from the top while the contents change.
    const std::string id = "chevronMenu.row." + std::to_string(position);
    return line.frame({.maxWidth = infinity, .alignment = Alignment::leading})
        .onDrag([position] { return std::to_string(position); })
        .onDrop(std::make_shared<RowDrop>(self, position))
        .accessibilityIdentifier(id)
        .id(id);
}

View ChevronMenuCard::body(ColourScheme scheme) {
    RunLoop::assertMainThread();
    const ChevronMenu& menu = hub.settings.get().chevronMenu;
    // Order and hidden set must both match the built-in menu; a difference in either brings up the
    // reset button.
    const bool builtIn = menu.order == ChevronMenu::defaultOrder && menu.hidden == ChevronMenu::defaultHidden;
    View resetButton = builtIn ? View() : Views::button("Reset", [this] { reset(); });

    // The loop uses one index for both lists, so the mask must hold a flag for each slot, in the
    // order of `menu.order`.
    const auto shownFlags = menu.visibleMask();
    std::vector<View> rows;
    for (std::size_t i = 0; i < menu.order.size(); ++i) rows.push_back(row(i, menu.order[i], shownFlags[i], scheme));
    View mockUp = Views::vStack(std::move(rows), HorizontalAlignment::leading, 0)
                      .frame({.width = 262})
                      .padding({5, 0, 5, 0})
                      // A real menu's rim: a faint light edge inside, a soft shadow under it.
                      .background(Views::material(Material::regular)
                                      .clipShape(ShapeKind::roundedRectangle, 11)
                                      .overlay(Views::strokeBorder(ShapeKind::roundedRectangle, StrokeStyle{.lineWidth = 0.5},
                                                                   ViewColour::fixed(0xFFFFFFFF).withOpacity(0.14), 11))
                                      .shadow(ViewColour::fixed(0xFF000000).withOpacity(0.35), 12, 0, 6))
                      .animation(Animation::spring(0.25, 1), menuKey(menu));
    View demo = Views::zStack({demoBackdrop(scheme), mockUp.padding({20, 0, 20, 0})})
                    .frame({.maxWidth = infinity})
                    .clipShape(ShapeKind::roundedRectangle, 10);
    return SettingsCard{"Right-click menu",
                        {SettingRow{Views::text("What the chevron's menu shows"),
                                    "Tick what appears, drag to reorder. Settings and Quit always stay.", resetButton,
                                    false, std::nullopt}
                             .body(),
                         demo,
                         Views::text("The same menu opens on a separator and on the empty bar.")
                             .font(SettingsFonts::caption)
                             .foreground(role(ViewColour::Role::secondaryLabel))}}
        .body();
}

} // namespace trelis
