// The hub's side of the Shortcuts actions that change the layout: they turn the request into
// pending edits as the editor would, wait for new separators and for a running pass, start the
// pass and judge its report with one retry. They never draw over the user's own pending edits and
// do not queue behind a running pass for more than 15 s.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/HelperHosts.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/LayoutRestore.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr std::array<Section, 3> sectionsInOrder{Section::visible, Section::hidden, Section::alwaysHidden};

// Each call makes a new identifier, so a key has to be taken from the very spec that is stored,
// not from a second call.
SeparatorSpec newSeparatorSpec() {
    SeparatorSpec spec;
    spec.id = AppState::newIdentifier();
    spec.style = SeparatorStyle::dot;
    spec.opacity = 0.55;
    spec.width = 14.0;
    return spec;
}

// The roster form is what the snapshot's items are reduced to in awaitNewSeparators; without it
// the two sides would not compare.
ItemID keyOf(const SeparatorSpec& spec) { return ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey(); }

// Keys in `created` don't count as waiting edits; a pending order or a remembered former section
// does.
bool userEditsWaiting(const OrderEdits& edits) { return !edits.order.empty() || !edits.previousSection.empty(); }

} // namespace

// True means that a pass is still running after 150 checks of 100 ms. False also covers a hub that
// has gone, so callers lock their weak pointer again before they go on.
Task<bool> AppState::awaitRunningPass() {
    std::weak_ptr<AppState> weak = weak_from_this();
    for (int check = 0; check < 150; ++check) {
        auto self = weak.lock();
        if (!self) co_return false;
        if (!applying.get()) co_return false;
        self.reset();
        co_await sleepFor(100ms);
    }
    // One more look after the last sleep, so that a pass which ended during it is not reported as
    // running.
    auto self = weak.lock();
    if (!self) co_return false;
    if (!applying.get()) co_return false;
    log("automation: a pass is still running, nothing drawn");
    co_return true;
}

// A Hidden or Always Hidden separator is its section's helper's item. A helper that has to be
// started for it can take longer than the usual checks on a busy machine, and a pass that runs
// before the separator stands on the bar skips it: the automation would report "not every icon
// could be moved" for a separator that arrives a moment later. While its helper still brings
// it, the wait goes on, up to 15 s in all.
Task<void> AppState::awaitNewSeparators(std::vector<ItemID> ids) {
    // With 150 ms between checks, 20 checks take about 3 s and 100 about 15 s, plus the time of
    // the snapshots.
    constexpr int usualChecks = 20;
    constexpr int checksWhileBrought = 100;
    std::weak_ptr<AppState> weak = weak_from_this();
    for (int check = 1;; ++check) {
        auto self = weak.lock();
        if (!self) co_return;
        auto read = engine->snapshot();
        self.reset();
        auto taken = co_await std::move(read);
        self = weak.lock();
        if (!self) co_return;
        processSnapshot(taken);
        std::set<ItemID> seen;
        for (const auto& item : taken.items) seen.insert(item.id.rosterKey());
        // A separator in a hidden section may be concealed as soon as it arrives, so the concealed
        // list counts as seen too.
        for (const auto& id : taken.concealed) seen.insert(id.rosterKey());
        std::vector<ItemID> missing;
        for (const auto& id : ids)
            if (!seen.contains(id)) missing.push_back(id);
        if (missing.empty()) co_return;
        // The parsed value needs a name of its own here, because `status` points into it and would
        // dangle with a temporary.
        const bool brought = helperHosts && std::ranges::any_of(missing, [&](const ItemID& id) {
            const auto parsed = id.parsed();
            const auto* status = std::get_if<ItemID::Parsed::Status>(&parsed.form);
            return status && helperHosts->bringsToBar(status->title);
        });
        self.reset();
        co_await sleepFor(150ms);
        // At check 20 the wait ends unless a helper is still bringing a missing separator. If the
        // helper stops at check 40 with one still missing, the wait ends there and the caller
        // applies anyway.
        if (check >= usualChecks && (check >= checksWhileBrought || !brought)) break;
    }
    if (auto self = weak.lock())
        log("automation: " + std::to_string(ids.size()) + " new separator(s) not seen yet, applying anyway");
}

Task<std::expected<AppState::AutomationStart, AutomationError>> AppState::automationAddSeparator(
    Section section, std::optional<ItemID> before) {
    std::weak_ptr<AppState> weak = weak_from_this();
    const SeparatorSpec spec = newSeparatorSpec();
    const ItemID key = keyOf(spec);
    settings.modify([&](SettingsStore& s) {
        // The separator is made and placed before it is known whether the pass may start, because
        // the pass can move it once it stands on the bar. The refusals below therefore have to
        // take it away again.
        s.separators.push_back(spec);
        s.sectionModel.place(key, section);
    });
    applySettings();
    auto seen = awaitNewSeparators({key});
    co_await std::move(seen);
    if (!weak.lock()) co_return std::unexpected(AutomationError::busy);
    auto waited = awaitRunningPass();
    const bool running = co_await std::move(waited);
    auto self = weak.lock();
    if (!self) co_return std::unexpected(AutomationError::busy);
    if (running) {
        removeSeparator(spec.id);
        co_return std::unexpected(AutomationError::busy);
    }
    // No await follows from here to startApply, so neither a pass nor an edit can slip in between
    // these tests and the drawing on the main thread.
    if (userEditsWaiting(settings->orderEdits)) {
        removeSeparator(spec.id);
        co_return std::unexpected(AutomationError::editsWaiting);
    }
    settings.modify([&](SettingsStore& s) { s.orderEdits.created.insert(key); });
    log("automation: separator " + key.rawValue() + " → " + std::string(toRaw(section)) + " before " +
        (before ? before->rawValue() : std::string("the end")));
    editorDrop(key, section, before, true);
    moveInDrawnOrder(key, section);
    co_return AutomationStart{key, startApply(false, false, true)};
}

Task<std::expected<std::optional<TaskHandle<ApplyReport>>, AutomationError>> AppState::automationSetLayout(
    std::map<Section, std::vector<std::optional<ItemID>>> layout, std::vector<std::string> notHere) {
    std::weak_ptr<AppState> weak = weak_from_this();
    std::map<Section, std::vector<ItemID>> resolved;
    std::vector<SeparatorSpec> made;
    for (auto section : sectionsInOrder) {
        auto found = layout.find(section);
        if (found == layout.end()) continue;
        auto& list = resolved[section];
        for (const auto& entry : found->second) {
            // An entry without an item asks for a new separator: [A, none, B] becomes [A, S, B],
            // where S is the key of a fresh spec, also kept in `made` so that it can be undone.
            if (entry) {
                list.push_back(*entry);
                continue;
            }
            SeparatorSpec spec = newSeparatorSpec();
            const ItemID key = keyOf(spec);
            settings.modify([&](SettingsStore& s) {
                s.separators.push_back(spec);
                s.sectionModel.place(key, section);
            });
            list.push_back(key);
            made.push_back(spec);
        }
    }
    std::vector<ItemID> newKeys;
    for (const auto& spec : made) newKeys.push_back(keyOf(spec));
    if (!made.empty()) {
        applySettings();
        auto seen = awaitNewSeparators(newKeys);
        co_await std::move(seen);
        if (!weak.lock()) co_return std::unexpected(AutomationError::busy);
    }
    auto waited = awaitRunningPass();
    const bool running = co_await std::move(waited);
    auto self = weak.lock();
    if (!self) co_return std::unexpected(AutomationError::busy);
    // The refusal drops the separators made above and then applies the settings once for all of
    // them. A running pass takes precedence over waiting edits in the answer.
    if (running || userEditsWaiting(settings->orderEdits)) {
        for (const auto& spec : made) dropSeparatorEverywhere(spec.id);
        applySettings();
        co_return std::unexpected(running ? AutomationError::busy : AutomationError::editsWaiting);
    }

    settings.modify([&](SettingsStore& s) { s.orderEdits.created.insert(newKeys.begin(), newKeys.end()); });
    std::map<Section, std::vector<ItemID>> current;
    // The orders are copied before the drops below change them, since the merge needs the sections
    // as they stood before this request.
    for (const auto& [section, list] : resolved) current[section] = plannedSectionOrder(section, settings->sectionModel.order);
    for (auto section : sectionsInOrder) {
        auto found = resolved.find(section);
        if (found == resolved.end()) continue;
        const auto& list = found->second;
        // Drawn from the end, so that each anchor is already in place: for [A, B, C], C goes in
        // without an anchor, then B before C, then A before B. The unsigned index is tested before
        // it is lowered, which also covers an empty list.
        for (std::size_t i = list.size(); i-- > 0;) {
            std::optional<ItemID> next;
            if (i + 1 < list.size()) next = list[i + 1];
            editorDrop(list[i], section, next, false);
        }
    }
    std::size_t entries = 0;
    for (const auto& [section, list] : resolved) {
        entries += list.size();
        // An icon moving from Hidden to Visible is still in the old Hidden order; this set tells
        // the merge that another section has claimed it.
        std::set<ItemID> elsewhere;
        for (const auto& [other, otherList] : resolved)
            if (other != section) elsewhere.insert(otherList.begin(), otherList.end());
        auto merged = LayoutRestore::mergeOrder(list, current[section], elsewhere);
        settings.modify([&](SettingsStore& s) {
            s.orderEdits.order[section] = merged;
            s.sectionModel.order[section] = merged;
        });
    }
    // The drops above passed false as their last argument; this one commit closes them all.
    commitEditorEdit();
    log("automation: layout drawn, " + std::to_string(entries) + " icons, " + std::to_string(made.size()) +
        " new separator(s), " + std::to_string(notHere.size()) + " not here");
    co_return startApply(false, true, true);
}

// A move that met a running pass would be dropped by the editor's entry, and with no pass of its
// own the verify step would judge the bar as drawn: the icon never moved, yet the action succeeded.
Task<std::expected<std::optional<TaskHandle<ApplyReport>>, AutomationError>> AppState::automationMove(ItemID item,
                                                                                                      Section to) {
    std::weak_ptr<AppState> weak = weak_from_this();
    auto waited = awaitRunningPass();
    const bool running = co_await std::move(waited);
    auto self = weak.lock();
    // requestMove follows without an await, so the bar is still free when the move is drawn. It
    // returns no handle if the move joined pending edits or there was nothing to apply.
    if (!self || running) co_return std::unexpected(AutomationError::busy);
    co_return requestMove(item, to, false, true);
}

Task<bool> AppState::automationVerifyPass(std::optional<TaskHandle<ApplyReport>> pass, std::optional<ItemID> item,
                                          bool overflowed) {
    std::weak_ptr<AppState> weak = weak_from_this();
    // Without a pass there is no report to judge, so the answer is whether the last snapshot shows
    // any icons.
    if (!pass) {
        const auto& current = snapshot.get();
        co_return current && !current->items.empty();
    }
    const ApplyReport first = co_await *pass;
    if (!weak.lock()) co_return false;
    if (first.succeeded(item)) co_return true;
    if (first.isFinal(item)) co_return false;

    // What the first pass left pending is kept for comparison. If a section's list has changed
    // after the wait, say from [a, b] to [b, a], or a new one has appeared, somebody has drawn
    // meanwhile and the retry is dropped; a section that went away does not stop it.
    const auto before = settings->orderEdits.order;
    co_await sleepFor(2s);
    if (!weak.lock()) co_return false;
    auto waited = awaitRunningPass();
    const bool running = co_await std::move(waited);
    auto self = weak.lock();
    if (!self || running) co_return false;
    for (const auto& [section, list] : settings->orderEdits.order) {
        auto found = before.find(section);
        if (found == before.end() || found->second != list) co_return false;
    }
    log("automation: the pass left " + std::to_string(first.failed.size()) + " failed, " +
        std::to_string(first.skipped.size()) + " skipped" + (first.abandoned ? ", abandoned" : "") + " — once more");
    // While this is false noteBounce returns without counting, so one request can't count the same
    // icon's bounce twice. Each way out with a live hub has to set it back.
    bouncesCount = false;
    auto again = startApply(false, overflowed, true);
    if (!again) {
        bouncesCount = true;
        co_return !first.abandoned;
    }
    self.reset();
    const ApplyReport second = co_await *again;
    self = weak.lock();
    if (!self) co_return false;
    bouncesCount = true;
    co_return second.succeeded(item);
}

bool AppState::automationRemoveSeparator(const ItemID& id) {
    const ItemID key = id.rosterKey();
    for (const auto& spec : settings->separators)
        if (keyOf(spec) == key) {
            // The loop has to end here, because the list it walks loses an entry.
            removeSeparator(spec.id);
            return true;
        }
    return false;
}

} // namespace trelis
