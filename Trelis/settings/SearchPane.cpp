/*
 * Draws the search settings and holds what they need while on screen: the hotkey row, a working
 * search demo, example queries, a row for each icon with an alias or shortcut, and the history
 * reset. The first call of body loads the searchable entries and lends the demo this pane's host
 * and redraw; left undoes that, and the next body starts afresh. Stored aliases and shortcuts live
 * in the hub's settings, while rows holds text still being typed. Edits go through the hub, and
 * the settings observer brings the result back to the rows and the demo.
 */
#include "Trelis/settings/SearchPane.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarController.h"
#include "Trelis/commandbar/CommandBarView.h"
#include "Trelis/commandbar/RowGlyphBitmap.h"
#include "Trelis/commandbar/ShortcutRefusals.h"
#include "Trelis/press/ItemNaming.h"
#include "Trelis/settings/DemoBackdrop.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsPanes.h"
#include "Trelis/settings/SettingsView.h"
#include "Trelis/settings/SystemShortcuts.h"
#include "core/search/CaseInsensitiveOrder.h"
#include "platform/RunLoop.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace trelis {

namespace {

// Counted in characters as characterCount counts them, not in bytes.
constexpr std::size_t aliasLimit = 40;
constexpr double infinity = std::numeric_limits<double>::infinity();

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }
ViewColour primary(double opacity) { return ViewColour::of(ViewColour::Role::label).withOpacity(opacity); }

// The first `count` characters of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t at = 0, seen = 0;
    // Each turn takes one lead byte and then its continuation bytes (10xxxxxx), so the cut never
    // splits a character. For "été" and a count of 2 it stops after 3 bytes, two for "é" and one
    // for "t". A letter with a separate combining mark counts as two.
    while (at < text.size() && seen < count) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++seen;
    }
    return text.substr(0, at);
}

// Counts the bytes that are not continuation bytes, the same measure firstCharacters cuts by, so a
// length checked here and a cut made there agree.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks becomes empty, so an alias typed as spaces reaches the hub the
    // way removeItem clears one.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Lower case as the user's language writes it, not only for ASCII letters.
std::string lowered(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// The kerning run ends at the cap's length in bytes, 6 for "⌘↩", and so covers the whole cap. The
// spoken label joins both parts, as in "⌘K more".
View keyHint(const std::string& cap, const std::string& label) {
    return Views::hStack({Views::text(cap, {TextRun{.start = 0, .end = cap.size(), .kerning = 1}})
                              .font(Font::of(11, FontWeight::medium))
                              .padding({2, 6, 2, 6})
                              .background(Views::roundedRectangle(5, primary(0.08))),
                          Views::text(label).font(SettingsFonts::caption).foreground(secondary())},
                         VerticalAlignment::center, 5)
        .fixedSize()
        .accessibilityLabel(cap + " " + label);
}

View searchKeyLine() {
    return Views::hStack({keyHint("↩", "open"), keyHint("⌘↩", "show in menu bar"), keyHint("⇥", "finish"),
                          keyHint("⌘K", "more"), keyHint("⎋", "back")},
                         VerticalAlignment::center, 12);
}

} // namespace

// A conflict with another app is reported first, even when macOS uses the shortcut too; the usual
// hint shows only when neither holds.
std::string searchHotkeyCaption(bool conflict, bool systemShortcut) {
    if (conflict) return "Held by another app — record a different one.";
    if (systemShortcut)
        return "macOS uses this shortcut. Turn it off in System Settings › Keyboard › Keyboard Shortcuts, or record "
               "another.";
    return "Type a few letters, press Return, and you're in that icon's menu.";
}

// Takes the title's first word in lower case and shortens it to 5 characters when it has 7 or
// more: "Battery" gives "batte", "Reveal on hover" gives "reveal" and "Edit Layout" gives "edit".
std::string exampleQuery(const std::string& title) {
    std::string word = title;
    std::size_t start = 0;
    while (start < title.size()) {
        const auto end = title.find(' ', start);
        const auto piece = title.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Leading or doubled spaces give empty pieces, which are skipped. A title with no word in
        // it leaves the whole title as the result.
        if (!piece.empty()) {
            word = piece;
            break;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    word = lowered(word);
    return characterCount(word) >= 7 ? firstCharacters(word, 5) : word;
}

SearchPane::SearchPane(AppState& hub, SettingsPanes& panes, std::function<void()> redraw)
    : hub(hub), panes(panes), redraw(std::move(redraw)) {
    // The observer below compares against these copies, so they start at the current values and
    // the first unrelated change of a setting is ignored.
    lastAliases = hub.settings->itemAliases;
    lastHotkeys = hub.settings->itemHotkeys;
    // Keys that arrive while the pane is off screen stay with the hub until the next first draw
    // takes them.
    pendingObserver = hub.pendingAliasItems.observe([this] {
        if (shown) takePendingItems();
    });
    // A pick saved elsewhere (the floating command bar) changes what Reset can do.
    historyObserver = hub.searchHistoryRevision.observe([this] {
        if (shown && this->redraw) this->redraw();
    });
    settingsObserver = hub.settings.observe([this] {
        const auto& settings = this->hub.settings.get();
        // The observer hears of every settings change, but only aliases and shortcuts matter here;
        // without this test any other setting would reload the demo's results.
        if (settings.itemAliases == lastAliases && settings.itemHotkeys == lastHotkeys) return;
        lastAliases = settings.itemAliases;
        lastHotkeys = settings.itemHotkeys;
        // A row not being edited follows its stored alias.
        for (auto& [key, row] : rows)
            if (!row.focused) row.alias = storedAlias(key);
        // The rows are brought up to date even off screen, but the demo is this pane's to reload
        // only while it shows.
        if (shown) this->hub.searchDemo().reloadIfShowingResults();
    });
}

// Leaving comes first because it still commits typed aliases through the hub. The three observers
// capture this pane, so they must be gone before it is.
SearchPane::~SearchPane() {
    left();
    hub.pendingAliasItems.removeObserver(pendingObserver);
    hub.settings.removeObserver(settingsObserver);
    hub.searchHistoryRevision.removeObserver(historyObserver);
}

// Does nothing unless the pane is showing, so calling it again, as the destructor may, is
// harmless. The flag drops before the commits so that the observers they set off neither redraw
// the pane nor reload the demo.
void SearchPane::left() {
    if (!shown) return;
    shown = false;
    // Rows going off screen commit what they hold.
    std::vector<std::string> keys;
    // The keys are copied so that the loop does not walk the map while the commits set off
    // observers that write to it.
    for (const auto& [key, row] : rows) keys.push_back(key);
    for (const auto& key : keys) commitAlias(key);
    rows.clear();
    corpus.clear();
    added.clear();
    auto& demo = hub.searchDemo();
    demo.stopDemo();
    // The host callback captures this pane, so the demo must not keep it once the pane has left.
    demo.embeddedHost = nullptr;
    demo.embeddedRender = nullptr;
}

// Runs once for each showing, so an icon that turns up later is not in the list until the pane is
// left and shown again. Launchers are asked for while the list holds only the items, which they
// are given; the rest is appended after. Pointers from itemEntry point into this vector and end
// when it is refilled or cleared.
void SearchPane::loadCorpus() {
    corpus = CommandBarEntry::itemEntries(hub, true);
    auto launchers = CommandBarEntry::launcherEntries(hub, corpus, true);
    auto commands = CommandBarEntry::commandEntries(hub);
    auto settings = CommandBarEntry::settingEntries();
    corpus.insert(corpus.end(), launchers.begin(), launchers.end());
    corpus.insert(corpus.end(), commands.begin(), commands.end());
    corpus.insert(corpus.end(), settings.begin(), settings.end());
}

void SearchPane::takePendingItems() {
    const auto pending = hub.pendingAliasItems.get();
    // Emptying the hub's list below can set off the pending observer, which calls back here; this
    // test ends that second call.
    if (pending.empty()) return;
    for (const auto& key : pending)
        if (std::ranges::find(added, key) == added.end()) added.push_back(key);
    hub.pendingAliasItems.set({});
    if (redraw) redraw();
}

std::string SearchPane::storedAlias(const std::string& key) const {
    const auto& aliases = hub.settings->itemAliases;
    auto found = aliases.find(key);
    return found == aliases.end() ? std::string() : found->second;
}

// The kind is compared as well as the id, since the list also holds launchers, commands and
// settings. Null means the icon was not among the items when the list was loaded.
const CommandBarEntry* SearchPane::itemEntry(const std::string& key) const {
    for (const auto& entry : corpus)
        if (entry.candidate.kind == SearchCandidate::Kind::item && entry.candidate.id == key) return &entry;
    return nullptr;
}

std::string SearchPane::displayName(const std::string& key) const {
    if (const auto* entry = itemEntry(key)) return entry->candidate.title;
    return ItemNaming::displayName(hub.environment().desktop, ItemID(key), std::nullopt);
}

// Gathers the keys that were added here or have an alias or a shortcut, each once. Those in the
// loaded list come first, in its order; the others follow by name. With a, b and c wanted and the
// list holding c then a, the result is c, a, b.
std::vector<std::string> SearchPane::listedKeys() const {
    const auto& settings = hub.settings.get();
    std::set<std::string> wanted(added.begin(), added.end());
    for (const auto& [key, alias] : settings.itemAliases) wanted.insert(key);
    for (const auto& [key, spec] : settings.itemHotkeys) wanted.insert(key);
    std::vector<std::string> listed;
    // Erasing from the set tests and marks a key in one step: a second entry with the same id
    // finds nothing to erase, and what is left over is exactly the keys without an entry.
    for (const auto& entry : corpus)
        if (entry.candidate.kind == SearchCandidate::Kind::item && wanted.erase(entry.candidate.id) > 0)
            listed.push_back(entry.candidate.id);
    std::vector<std::pair<std::string, std::string>> rest;
    for (const auto& key : wanted) rest.emplace_back(displayName(key), key);
    const CaseInsensitiveOrder order;
    // The set hands out its keys in sorted order and the sort is stable, so icons whose names
    // compare equal keep a fixed order between draws.
    std::ranges::stable_sort(rest, [&](const auto& a, const auto& b) { return order(a.first, b.first); });
    for (auto& [name, key] : rest) listed.push_back(std::move(key));
    return listed;
}

void SearchPane::addItem(const std::string& key) {
    // Nothing is saved yet: a row that gets neither an alias nor a shortcut is gone once the pane
    // is left, because left clears this list.
    if (std::ranges::find(added, key) == added.end()) added.push_back(key);
    if (redraw) redraw();
}

// All sources of listedKeys must lose the key, the stored alias, the stored shortcut and the added
// list, or the row would come back on the next draw.
void SearchPane::removeItem(const std::string& key) {
    const ItemID item(key);
    hub.setItemAlias("", item);
    (void)hub.setItemShortcut(std::nullopt, item);
    std::erase(added, key);
    rows.erase(key);
    // The predicate says which recorders to keep; the name must match the one itemRow registers.
    panes.keepRecorders([&](const std::string& recorder) { return recorder != "item." + key; });
    if (redraw) redraw();
}

void SearchPane::resetHistory() {
    hub.commandBar().forgetHistory();
    hub.log("search: history reset");
    hub.searchDemo().reloadIfShowingResults();
    // The redraw lets historyCard read the history again and disable Reset when no picks are left.
    if (redraw) redraw();
}

void SearchPane::tryInDemo(const std::string& query) {
    // This is the name body anchors the demo stage under, so the two must change together.
    hub.settingsFocusRow.set("searchDemo");
    hub.searchDemo().focusEmbedded(query);
}

// ---- One row's alias and shortcut ----

void SearchPane::aliasChanged(const std::string& key, const std::string& text) {
    // The typed text stays in the row and is not stored until commitAlias runs. When the text was
    // cut to the limit, the redraw puts the shortened version back into the field.
    auto& row = rows[key];
    row.alias = characterCount(text) > aliasLimit ? firstCharacters(text, aliasLimit) : text;
    if (row.alias != text && redraw) redraw();
}

void SearchPane::aliasFocusChanged(const std::string& key, bool focused) {
    auto& row = rows[key];
    if (focused == row.focused) return;
    row.focused = focused;
    if (focused) {
        // The text at focus is what commitAlias compares with; while it is unset, a commit does
        // nothing.
        row.aliasAtFocus = row.alias;
        return;
    }
    // The commit needs the text at focus, so that is cleared only afterwards. The field then shows
    // what was really stored: " post " typed over "mail" is saved and shown as "post".
    commitAlias(key);
    row.aliasAtFocus.reset();
    row.alias = storedAlias(key);
    if (redraw) redraw();
}

// Stores a row's text only if it is being edited and has changed since focus or the last commit.
// It serves Return, the loss of focus and left.
void SearchPane::commitAlias(const std::string& key) {
    auto found = rows.find(key);
    if (found == rows.end()) return;
    auto& row = found->second;
    if (!row.aliasAtFocus || row.alias == *row.aliasAtFocus) return;
    // Moving the mark before storing makes a second commit of the same text, such as Return
    // followed by a loss of focus, do nothing.
    row.aliasAtFocus = row.alias;
    // This is a copy: storing sets off the settings observer, which may overwrite the alias of a
    // row that has lost focus.
    const std::string text = trimmed(row.alias);
    if (text != storedAlias(key)) hub.setItemAlias(text, ItemID(key));
}

// Vets and stores in one step for the row's recorder. True means the shortcut is already stored;
// false leaves the old one and puts the reason under the row. No spec means clearing, which skips
// the edit-shortcut test.
bool SearchPane::acceptShortcut(const std::string& key, const std::optional<HotkeySpec>& spec) {
    auto& row = rows[key];
    if (spec) {
        if (auto reserved = CommandBarController::editShortcutRefusal(*spec)) {
            row.refusal = *reserved;
            hub.log("settings: shortcut " + spec->display + " for " + key + " refused, an edit shortcut");
            if (redraw) redraw();
            return false;
        }
    }
    // A returned value is a refusal, not a success; an empty one means the hub took the shortcut.
    if (auto refusal = hub.setItemShortcut(spec, ItemID(key))) {
        row.refusal = itemShortcutConflictMessage(hub, *refusal, spec ? spec->display : std::string());
        if (redraw) redraw();
        return false;
    }
    row.refusal.reset();
    if (redraw) redraw();
    return true;
}

// ---- Drawing ----

View SearchPane::body(const std::optional<std::string>& highlighted, ColourScheme scheme) {
    if (!shown) {
        // Raised before the set-up, so that a redraw asked for during it finds the pane already
        // started and does not load or start the demo twice. The entries must be loaded before the
        // cards below, which read them.
        shown = true;
        loadCorpus();
        auto& demo = hub.searchDemo();
        // The host is looked up each time the demo asks, so one that is set or changed after this
        // first draw is still found.
        demo.embeddedHost = [this]() -> ViewHost* { return const_cast<ViewHost*>(host); };
        demo.embeddedRender = redraw;
        demo.startDemo();
        takePendingItems();
    }
    return Views::vStack({SettingsCard{std::nullopt,
                                       {hotkeyCard(highlighted), settingAnchor(demoStage(scheme), "searchDemo", highlighted)}}
                              .body(),
                          findingsCard(), aliasesCard(highlighted), historyCard(highlighted)},
                         HorizontalAlignment::leading, 24);
}

View SearchPane::hotkeyCard(const std::optional<std::string>& highlighted) {
    AppState* state = &hub;
    const auto& spec = hub.settings->searchHotkey;
    auto* preferences = hub.environment().desktop.preferences;
    // The system check needs a shortcut that is set and not cleared, and a desktop that offers
    // preferences; otherwise the caption makes no claim about macOS.
    const bool system = spec && !spec->isCleared() && preferences &&
                        SystemShortcuts::isSystemShortcut(*preferences, spec->keyCode, spec->modifiers);
    auto& chip = panes.recorder("search.hotkey",
                                {[state] { return state->settings->searchHotkey; },
                                 [state](std::optional<HotkeySpec> value) {
                                     state->settings.modify([&](SettingsStore& s) { s.searchHotkey = value; });
                                     state->applySettings();
                                 }},
                                SettingsDefaults::searchHotkey);
    return settingAnchor(SettingRow{Views::text("Search the menu bar"),
                                    searchHotkeyCaption(hub.searchHotkeyConflict.get(), system), chip.body(), false,
                                    std::nullopt}
                             .body(),
                         "searchHotkey", highlighted);
}

View SearchPane::demoStage(ColourScheme scheme) {
    auto& demo = hub.searchDemo();
    AppState* state = &hub;
    // The stage is 372 pt tall and clipped, and the bar starts 22 pt down, so up to 350 pt of the
    // bar's height can show. The bar grows downwards because the stage aligns to the top.
    auto bar = demo.view()
                   .frame({.height = demo.panelHeight(), .maxWidth = 440})
                   .background(Views::material(Material::regular))
                   .clipShape(ShapeKind::roundedRectangle, 12)
                   .padding({22, 12, 0, 12});
    // The backdrop lies under the bar, so a click beside the bar also puts the focus in the demo,
    // without giving it a query.
    auto backdrop = demoBackdrop(scheme).onTapGesture([state] { state->searchDemo().focusEmbedded(std::nullopt); });
    auto stage = Views::zStack({backdrop, bar}, Alignment::top)
                     .frame({.height = 372, .maxWidth = infinity, .alignment = Alignment::top})
                     .clipShape(ShapeKind::roundedRectangle, 10);
    return Views::vStack({stage,
                          Views::text("Type to try it. It works for real.").font(SettingsFonts::caption).foreground(secondary()),
                          searchKeyLine()},
                         HorizontalAlignment::leading, 8);
}

// Builds the examples from the user's own icons, apps and aliases where there are any. A finding
// without an example keeps its text but gets no Try button.
View SearchPane::findingsCard() {
    const CommandBarEntry* icon = nullptr;
    const CommandBarEntry* app = nullptr;
    for (const auto& entry : corpus) {
        if (entry.candidate.kind == SearchCandidate::Kind::item) {
            // Picks the first hidden icon, or the first icon of all when none is hidden: a visible
            // one is replaced once by a hidden one and then kept.
            if (!icon || (entry.candidate.section == Section::hidden && icon->candidate.section != Section::hidden))
                if (!icon || icon->candidate.section != Section::hidden) icon = &entry;
        }
        if (!app && entry.candidate.kind == SearchCandidate::Kind::launcher) app = &entry;
    }
    std::optional<std::string> alias;
    for (const auto& [key, word] : hub.settings->itemAliases)
        if (!alias || word < *alias) alias = word;

    struct Finding {
        std::string title, caption;
        std::optional<std::string> query;
    };
    const std::vector<Finding> findings{
        {"Every icon, wherever it lives", "Visible, Hidden or Always Hidden. A tag says which.",
         icon ? std::optional(exampleQuery(icon->candidate.title)) : std::nullopt},
        {"Apps that aren't running", "Their icon isn't in the bar yet. Return opens the app.",
         app ? std::optional(exampleQuery(app->candidate.title)) : std::nullopt},
        {"Names you give", "An alias finds an icon by any word you like.", alias},
        {"Ambrel's own commands", "Show or hide your icons, edit the layout, switch the animation, check for updates.",
         exampleQuery("Edit Layout")},
        {"Any setting", "Return takes you straight to it.", exampleQuery("Reveal on hover")},
    };
    std::vector<View> rows;
    for (const auto& finding : findings) {
        View control;
        if (finding.query)
            control = Views::button(Views::text("Try “" + *finding.query + "”").foreground(ViewColour::of(ViewColour::Role::accent)),
                                    [this, query = *finding.query] { tryInDemo(query); }, ButtonStyle::plain);
        rows.push_back(SettingRow{Views::text(finding.title), finding.caption, control, false, std::nullopt}.body());
    }
    return SettingsCard{"What it finds", std::move(rows)}.body();
}

View SearchPane::aliasesCard(const std::optional<std::string>& highlighted) {
    const auto listed = listedKeys();
    std::vector<View> content{
        Views::text(listed.empty() ? "None yet. Give an icon a word of your own, or a shortcut that opens it from any app."
                                   : "An alias finds an icon by any word you like. A shortcut opens its menu from any "
                                     "app. ⌘K on a search result adds them too.")
            .font(SettingsFonts::caption)
            .foreground(secondary())};
    // The rows are drawn before the clean-up below, and itemRow creates the state of a newly
    // listed key.
    for (const auto& key : listed) content.push_back(settingAnchor(itemRow(key), "itemShortcut:" + key, highlighted));
    // Rows no longer listed lose their editing state and their recorders.
    std::erase_if(rows, [&](const auto& entry) { return std::ranges::find(listed, entry.first) == listed.end(); });
    // Recorders that do not belong to an icon, such as "search.hotkey", are always kept here. For
    // the others the 5 characters of "item." are cut off to get the key.
    panes.keepRecorders([&](const std::string& recorder) {
        return !recorder.starts_with("item.") || std::ranges::find(listed, recorder.substr(5)) != listed.end();
    });

    std::vector<MenuChoice> choices;
    for (const auto& entry : corpus) {
        if (entry.candidate.kind != SearchCandidate::Kind::item) continue;
        // An icon that already has a row is not offered again.
        if (std::ranges::find(listed, entry.candidate.id) != listed.end()) continue;
        MenuChoice choice{entry.candidate.title, [this, key = entry.candidate.id] { addItem(key); }, false};
        // An icon's picture beside its name, as the row shows it; a symbol glyph shows none.
        if (entry.glyph.image && RowGlyph::bitmapImage(hub.environment().desktop, *entry.glyph.image)) {
            choice.image = *entry.glyph.image;
            choice.image->size = {18, 18};
        }
        choices.push_back(std::move(choice));
    }
    // Read before the choices are moved into the menu, since a moved-from vector need not keep its
    // contents.
    const bool none = choices.empty();
    content.push_back(Views::pullDown("Add an icon…", std::move(choices), PullDownStyle::borderless).fixedSize().disabled(none));
    return settingAnchor(SettingsCard{"Aliases and shortcuts", std::move(content)}.body(), "itemShortcuts", highlighted);
}

View SearchPane::itemRow(const std::string& key) {
    // The stored alias is read only when the row's state is new; on later draws the state keeps
    // the text being typed.
    auto [found, fresh] = rows.try_emplace(key);
    RowState& row = found->second;
    if (fresh) row.alias = storedAlias(key);
    const CommandBarEntry* entry = itemEntry(key);
    const auto& desktop = hub.environment().desktop;
    CommandBarGlyph glyph;
    if (entry) {
        glyph = entry->glyph;
    } else {
        std::optional<Image> icon;
        // An icon that is not in the loaded list is shown with its app's picture if the key names
        // a bundle and a picture is found, else with the first symbol this system has.
        if (auto bundle = ItemID(key).bundleID()) icon = CommandBarEntry::appIcon(desktop, *bundle);
        glyph = icon ? CommandBarGlyph::ofImage(*icon)
                     : CommandBarGlyph::ofSymbol(
                           CommandBarEntry::firstAvailableSymbol(desktop, {"questionmark.app.dashed", "app.dashed"}));
    }
    const std::string name = displayName(key);
    std::vector<View> nameColumn{Views::text(name).lineLimit(1)};
    if (!entry)
        nameColumn.push_back(Views::text("Not in the menu bar right now").font(SettingsFonts::caption).foreground(secondary()));

    AppState* state = &hub;
    auto& chip = panes.recorder(
        "item." + key,
        {[state, key] {
             const auto& hotkeys = state->settings->itemHotkeys;
             auto stored = hotkeys.find(key);
             return stored == hotkeys.end() ? std::nullopt : std::optional<HotkeySpec>(stored->second);
         },
         // The row never writes through the chip: the vetting hook stores what it takes.
         [](std::optional<HotkeySpec>) {}},
        std::nullopt, [this, key](const std::optional<HotkeySpec>& spec) { return acceptShortcut(key, spec); });

    const bool focused = row.focused;
    const auto accent = ViewColour::of(ViewColour::Role::accent);
    auto field = Views::textField({row.alias, "Alias",
                                   [this, key](const std::string& text) { aliasChanged(key, text); },
                                   [this, key] { commitAlias(key); }, std::nullopt,
                                   [this, key](bool now) { aliasFocusChanged(key, now); }, FieldStyle::plain})
                     .font(Font{13, false})
                     .padding({5, 10, 5, 10})
                     .frame({.width = 130})
                     .background(focused ? Views::zStack({Views::roundedRectangle(7, accent),
                                                          Views::roundedRectangle(5.5, ViewColour::of(ViewColour::Role::windowBackground))
                                                              .padding(1.5),
                                                          Views::roundedRectangle(5.5, primary(0.04)).padding(1.5)})
                                         : Views::roundedRectangle(7, primary(0.08)))
                     .accessibilityLabel("Alias for " + name);
    auto remove = Views::button(Views::symbol("xmark.circle.fill")
                                    .font(Font{13, false})
                                    .foreground(ViewColour::of(ViewColour::Role::tertiaryLabel))
                                    .frame(16, 16),
                                [this, key] {
                                    // Dropping the edit first means that a commit set off while
                                    // the row goes away, such as its field losing focus, cannot
                                    // write the alias back.
                                    rows[key].alias.clear();
                                    rows[key].aliasAtFocus.reset();
                                    removeItem(key);
                                },
                                ButtonStyle::plain)
                      .help("Remove alias and shortcut")
                      .accessibilityLabel("Remove alias and shortcut for " + name);
    // Stays null for a symbol glyph; RowGlyph::make is given both the glyph and this bitmap.
    const auto bitmap = glyph.image ? RowGlyph::bitmapImage(hub.environment().desktop, *glyph.image) : nullptr;
    auto line = Views::hStack({RowGlyph::make(glyph, bitmap).frame(18, 18),
                               Views::vStack(std::move(nameColumn), HorizontalAlignment::leading, 1), Views::spacer(12), field,
                               chip.body(), remove},
                              VerticalAlignment::center, 10);
    std::vector<View> column{line};
    // The 28 pt indent is the 18 pt glyph plus the 10 pt gap, which puts the message under the
    // icon's name.
    if (row.refusal)
        column.push_back(Views::text(*row.refusal).font(SettingsFonts::caption).foreground(secondary()).padding({0, 28, 0, 0}));
    return Views::vStack(std::move(column), HorizontalAlignment::leading, 4);
}

View SearchPane::historyCard(const std::optional<std::string>& highlighted) {
    (void)hub.searchHistoryRevision.get();
    // The history is loaded on each draw to see whether there is anything to forget; the history
    // observer asks for a new draw when picks change elsewhere.
    const bool empty = hub.commandBar().loadHistory().picks.empty();
    auto reset = Views::button("Reset", [this] { resetHistory(); }).disabled(empty);
    return SettingsCard{"History",
                        {settingAnchor(SettingRow{Views::text("Search learns what you open"),
                                                  "Icons you pick move up, and a search you repeat goes straight to "
                                                  "your last answer. It stays on this Mac.",
                                                  reset, false, std::nullopt}
                                           .body(),
                                       "searchHistory", highlighted)}}
        .body();
}

} // namespace trelis
