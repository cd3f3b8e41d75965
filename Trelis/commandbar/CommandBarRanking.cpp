// The command bar's corpus for one opening, its rest rows, the ranking of each keystroke with its
// timing lines, the rows built from matches, and the search history in the user defaults.

#include "Trelis/commandbar/CommandBarController.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarField.h"
#include "Trelis/commandbar/CommandBarView.h"
#include "core/search/FoldedText.h"
#include "core/search/SearchRanker.h"
#include "platform/Announcements.h"
#include "platform/Clock.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewHost.h"

#include <cstdio>

namespace trelis {

namespace {

// The history is stored under this key; with another key, earlier histories would no longer be
// found.
constexpr std::string_view historyKey = "app.vesk9.Trelis.search.v1";
constexpr int restLimit = 5;
constexpr int queryLimit = 20;

double milliseconds(MonotonicInstant from, MonotonicInstant to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Instant nowInstant() { return Instant(Seconds(WallClock::secondsSince2001())); }

int characterCount(const std::string& text) { return static_cast<int>(FoldedText::characters(text).size()); }

} // namespace

SearchHistory CommandBarController::loadHistory() const {
    auto hub = appState.lock();
    // Without a living app state the standard defaults are used, the same choice saveHistory
    // makes, so both reach the same store.
    return storedHistory(hub ? hub->environment().defaults : UserDefaults::standard());
}

// Missing defaults or missing data mean an empty history, not an error.
SearchHistory CommandBarController::storedHistory(const std::shared_ptr<UserDefaults>& defaults) {
    if (!defaults) return {};
    auto stored = defaults->data(historyKey);
    if (!stored) return {};
    return SearchHistory::decode(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
}

void CommandBarController::saveHistory() {
    auto hub = appState.lock();
    auto defaults = hub ? hub->environment().defaults : UserDefaults::standard();
    if (!defaults) return;
    const std::string bytes = history.encode();
    defaults->set(historyKey, DefaultsValue{DefaultsValue::Data(bytes.begin(), bytes.end())});
    // Raised after the bytes are stored, so whoever reacts to the new revision reads the new
    // history.
    if (hub) hub->searchHistoryRevision.modify([](int& revision) { ++revision; });
}

// Rebuilds history, entries and candidates together. The ranker works on the candidates alone, and
// their ids lead back to the entries for glyph and action, so the two must come from the same
// corpus.
void CommandBarController::gatherCandidates() {
    auto hub = appState.lock();
    if (!hub) return;
    history = loadHistory();
    std::vector<CommandBarEntry> corpus = CommandBarEntry::itemEntries(*hub, true);
    // Has to run while `corpus` holds just the icons, before the other groups are moved in behind
    // them.
    auto launchers = CommandBarEntry::launcherEntries(*hub, corpus, true);
    auto commands = CommandBarEntry::commandEntries(*hub);
    auto settings = CommandBarEntry::settingEntries();
    for (auto* more : {&launchers, &commands, &settings})
        corpus.insert(corpus.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    std::vector<SearchCandidate> list;
    list.reserve(corpus.size());
    entries.clear();
    for (auto& entry : corpus) {
        // Copied before the next line moves the entry away.
        list.push_back(entry.candidate);
        // The first entry with an id wins. A later duplicate still has its candidate in the list,
        // but its row takes glyph and action from the first.
        entries.try_emplace(entry.candidate.id, std::move(entry));
    }
    candidates = SearchCorpus(std::move(list));
}

void CommandBarController::showRest() {
    // Passing true marks these as resting rows: no completion is offered, and an empty list does
    // not show "No results".
    apply(SearchRanker::rankForCommandBar(candidates.candidates(), history, nowInstant(), restLimit), true);
}

// Routes text by mode: the actions list filters itself, the results are ranked, and the prompts
// ignore it. The query is written to the model before apply runs, because apply reads it there.
void CommandBarController::rank(const std::string& text) {
    if (!open_) return;
    if (currentMode == Mode::actions) {
        barModel.update([&](CommandBarModel::State& s) { s.query = text; });
        filterActions(text, std::nullopt);
        return;
    }
    if (currentMode != Mode::results) return;
    const auto c = MonotonicClock::now();
    barModel.update([&](CommandBarModel::State& s) { s.query = text; });
    // Text that normalizes to nothing counts as no query, so the resting rows return without a
    // timing line or an announcement.
    if (FoldedText::normalized(text).empty()) {
        showRest();
        return;
    }
    auto matches = SearchRanker::rank(text, candidates, history, nowInstant(), queryLimit);
    const auto g = MonotonicClock::now();
    // Cleared so the timing below does not subtract a value left from an earlier ranking. With 4
    // ms between `g` and `m` and 1.5 ms of fitting, the line reports apply 2.50 and fit 1.50.
    fitMs = 0;
    apply(matches, false);
    const auto m = MonotonicClock::now();
    const int count = characterCount(text);
    char line[200];
    std::snprintf(line, sizeof line, ": rank %d char(s) → %d row(s) in %.2fms (rank %.2f, apply %.2f, fit %.2f)", count,
                  static_cast<int>(matches.size()), milliseconds(c, m), milliseconds(c, g), milliseconds(g, m) - fitMs, fitMs);
    log(prefix() + line);
    // Once the loop falls idle the rows of this key are drawn: the time from the key to the frame.
    drawObserver = RunLoop::main().observeBeforeWaiting(
        [hub = appState, linePrefix = prefix(), count, c] {
            char drawn[160];
            std::snprintf(drawn, sizeof drawn, ": %d char(s) drawn, idle %.2fms after the key", count,
                          milliseconds(c, MonotonicClock::now()));
            // The callback holds the app state weakly and a copy of the prefix, so it does not
            // need the controller and writes nothing once the app state is gone.
            if (auto alive = hub.lock()) alive->log(linePrefix + drawn);
        },
        RunLoop::ObserverOptions{3'000'000, false, RunLoop::Mode::common});
    announceResultCount();
}

// A burst of keys is announced once, a moment after the last ranking.
void CommandBarController::announceResultCount() {
    if (!Announcements::isVoiceOverEnabled()) return;
    // The task keeps only a weak reference while it waits, so a pending announcement does not keep
    // the controller alive.
    announceTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        if (!co_await sleepFor(std::chrono::milliseconds(450))) co_return;
        auto self = weak.lock();
        if (!self || !self->open_) co_return;
        // Counted after the wait, so the number spoken is that of the rows now on screen.
        const auto rows = self->barModel.state().rows.size();
        self->announce(rows == 0 ? std::string("No results")
                       : rows == 1 ? std::string("1 result")
                                   : std::to_string(rows) + " results");
    });
}

void CommandBarController::announce(const std::string& text) {
    if (!Announcements::isVoiceOverEnabled()) return;
    std::optional<std::string> element;
    // While the search field is shown, its placeholder names the element the announcement belongs
    // to; otherwise none is given.
    if (barModel.field.lock()) element = barModel.state().placeholder;
    Announcements::announce(element, text, Announcements::highPriority);
}

void CommandBarController::apply(const std::vector<SearchMatch>& matches, bool rest) {
    const auto& state = barModel.state();
    // Holds only while the query is still exactly the link's text. The results are then limited to
    // icons, and any edit brings the other kinds back.
    const bool linkOnly = linkQuery && state.query == *linkQuery;
    std::vector<CommandBarRow> rows;
    const SearchMatch* first = nullptr;
    for (const auto& match : matches) {
        if (linkOnly) {
            auto found = entries.find(match.candidate.id);
            if (found == entries.end() || !found->second.item()) continue;
        }
        auto row = resultRow(match);
        if (!row) continue;
        // Remembers the first match that produced a row, not simply the first match. The
        // completion then belongs to the top row, whose title acceptCompletion fills in.
        if (!first) first = &match;
        rows.push_back(std::move(*row));
    }
    const bool none = rows.empty();
    std::optional<std::string> completion;
    if (!rest && first) completion = SearchRanker::completion(state.query, first->candidate);
    barModel.update([&](CommandBarModel::State& s) {
        s.rows = std::move(rows);
        s.selected = 0;
        s.showsNoResults = none && !rest;
        s.completion = completion;
        // The raised version makes the state differ even when the rows are the same, so observers
        // hear of every new result.
        ++s.resultsVersion;
    });
    // A fresh list starts at its top once drawn.
    scrollTarget = ScrollTarget{0, true};
    scheduleRender();
    fitPanel();
}

std::optional<std::string> CommandBarController::itemShortcutDisplay(const std::string& key) const {
    auto hub = appState.lock();
    if (!hub) return std::nullopt;
    auto found = hub->settings->itemHotkeys.find(key);
    if (found == hub->settings->itemHotkeys.end()) return std::nullopt;
    return found->second.display;
}

std::optional<CommandBarRow> CommandBarController::resultRow(const SearchMatch& match) const {
    const auto& candidate = match.candidate;
    auto found = entries.find(candidate.id);
    // A candidate without an entry has no glyph or action, so it gets no row and apply skips it.
    if (found == entries.end()) return std::nullopt;
    CommandBarRow row;
    row.id = candidate.id;
    row.title = candidate.title;
    row.titleRanges = match.titleRanges;
    row.subtitle = candidate.subtitle;
    row.glyph = found->second.glyph;
    // Explains a hit that the title does not show: when the alias "cal" matched for "Calendar",
    // the tag reads "cal → Calendar".
    if ((match.field == SearchMatch::Field::keyword || match.field == SearchMatch::Field::alias) && match.matchedText)
        row.synonymTag = *match.matchedText + " → " + candidate.title;
    row.accessibilityLabel = candidate.title;
    switch (candidate.kind) {
    case SearchCandidate::Kind::item:
        // Icons in the visible section get no tag; only the two hidden sections are named, on
        // screen and in the spoken label.
        if (candidate.section == Section::hidden) {
            row.sectionTag = "Hidden";
            row.accessibilityLabel += ", hidden";
        } else if (candidate.section == Section::alwaysHidden) {
            row.sectionTag = "Always Hidden";
            row.accessibilityLabel += ", always hidden";
        }
        // Works because an icon's candidate id is its raw roster key, the form in which the item
        // hotkeys are looked up.
        row.trailing = itemShortcutDisplay(candidate.id);
        break;
    case SearchCandidate::Kind::launcher: row.accessibilityLabel += ", not running"; break;
    case SearchCandidate::Kind::setting: row.accessibilityLabel += ", setting in " + candidate.subtitle.value_or(""); break;
    case SearchCandidate::Kind::command: break;
    }
    return row;
}

} // namespace trelis
