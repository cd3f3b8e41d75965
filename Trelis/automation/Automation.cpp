/*
 * Carries out requests to show, hide, search and rearrange the menu bar's icons. handle() parses a
 * link and spawns runLink(), which calls perform(); that waits for the hub, hands focus back and
 * then acts at once or goes through performLayout(). Moves, new separators and whole layouts
 * follow one path: wait for a quiet bar, set the LayoutChange mark, let the hub start an apply
 * pass, and have judgePass() say whether it held. move() and removeSeparator() rely on their
 * caller for the quiet wait. The coroutines keep the hub weakly over long waits and lock it again
 * afterwards.
 */
#include "Trelis/automation/Automation.h"

#include "Trelis/AppState.h"
#include "Trelis/press/ItemNaming.h"
#include "TrelisEngine/TrelisLog.h"
#include "core/model/IconMatch.h"
#include "core/model/LayoutRestore.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/PlainText.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace trelis::Automation {

// Weak, so automation does not keep the hub alive; users have to lock it and handle null.
std::weak_ptr<AppState> appState;
// Set and cleared by LayoutChange, read by waitForQuietBar(). It is a plain bool with no locking,
// so it belongs to one thread.
bool layoutChangeRunning = false;

namespace {

using namespace std::chrono_literals;

// This order is also the order in which board() and layoutExport() list the sections.
constexpr std::array<Section, 3> boardSections{Section::visible, Section::hidden, Section::alwaysHidden};

// Marks the layout as being changed for as long as it lives: every way out of an operation, a
// failure, a cancelled wait or a task torn down at a suspension, clears the mark again.
class LayoutChange {
public:
    // The mark is a flag and not a count: if two lived at once, the first to end would clear it
    // for both. That is why the quiet wait has to come before it.
    LayoutChange() { layoutChangeRunning = true; }
    ~LayoutChange() { layoutChangeRunning = false; }
    LayoutChange(const LayoutChange&) = delete;
    LayoutChange& operator=(const LayoutChange&) = delete;
};

// Either field alone is enough, as a changed section can be waiting while the order lists are
// empty.
bool editsPending(const AppState& hub) {
    const auto& edits = hub.settings->orderEdits;
    return !edits.order.empty() || !edits.previousSection.empty();
}

Section modelSection(const AppState& hub, const ItemID& id) {
    return Roster::section(id, hub.settings->sectionModel.assignments);
}

// Leaving out the moving item gives the list as it will be once the item is lifted, so the
// neighbour found in it is never the item itself.
std::vector<ItemID> editorIDs(const AppState& hub, Section section, const std::optional<ItemID>& leaving = {}) {
    std::vector<ItemID> ids;
    // The lists name an item as the bar shows it; layout changes speak of its roster key.
    for (const auto& item : hub.editorItems(section)) {
        ItemID key = item.id.rosterKey();
        if (!leaving || key != *leaving) ids.push_back(std::move(key));
    }
    return ids;
}

bool isOwnSeparator(const ItemID& id) {
    auto own = id.trelisItem();
    return own && own->kind == ItemID::TrelisItem::Kind::separator;
}

bool isOwnChevronOrSeparator(const ItemID& id) {
    auto own = id.trelisItem();
    return own && (own->kind == ItemID::TrelisItem::Kind::separator || own->kind == ItemID::TrelisItem::Kind::chevron);
}

// Falls back to the plain log when the hub is gone, so a failure late in a link is still written
// down.
void say(const std::string& line) {
    if (auto hub = appState.lock()) hub->log(line);
    else TrelisLog::log(line);
}

Application* application() {
    auto hub = appState.lock();
    return hub ? hub->environment().application : nullptr;
}

Workspace* workspace() {
    auto hub = appState.lock();
    return hub ? hub->environment().desktop.workspace : nullptr;
}

bool applicationIsActive() {
    auto* app = application();
    return app && app->isActive();
}

// Waits for the pass an operation started and judges it for the item (or the whole layout).
Task<Result<void>> judgePass(std::weak_ptr<AppState> weak, std::optional<TaskHandle<ApplyReport>> pass,
                             std::optional<ItemID> item, bool wholeLayout) {
    auto hub = weak.lock();
    if (!hub) co_return std::unexpected(AutomationError::notReady);
    auto verdict = hub->automationVerifyPass(std::move(pass), std::move(item), wholeLayout);
    // The verdict task already exists, so this frame lets go of the hub before a wait that may
    // last as long as the pass.
    hub.reset();
    const bool holds = co_await std::move(verdict);
    if (!holds) co_return std::unexpected(AutomationError::notAllMoved);
    co_return Result<void>{};
}

} // namespace

// Looks at once and then every 100 ms, 100 looks with 99 sleeps between them, so it gives up after
// about 10 s. Unfinished onboarding is answered immediately, since it is not expected to end
// within the wait.
Task<Result<std::shared_ptr<AppState>>> readyAppState() {
    for (int check = 0; check < 100; ++check) {
        if (check > 0 && !co_await sleepFor(100ms)) break;
        auto hub = appState.lock();
        if (!hub || !hub->snapshot.get()) continue;
        if (!hub->settings->onboardingCompleted) co_return std::unexpected(AutomationError::notReady);
        co_return hub;
    }
    co_return std::unexpected(AutomationError::notReady);
}

// Sleeps up to 600 times 100 ms, about a minute, while a pass or another layout change runs. A hub
// that is gone counts as busy too. Pending edits are an error even on a quiet bar, because the
// automation's change would mix with them.
Task<Result<void>> waitForQuietBar(std::shared_ptr<AppState> given) {
    std::weak_ptr<AppState> weak = given;
    given.reset();
    auto busy = [&weak] {
        auto hub = weak.lock();
        return !hub || hub->applying.get() || layoutChangeRunning;
    };
    for (int sleeps = 0; sleeps < 600 && busy(); ++sleeps)
        if (!co_await sleepFor(100ms)) break;
    // Asked again because the loop also ends when the sleeps are used up or a sleep is cut short.
    if (busy()) co_return std::unexpected(AutomationError::busy);
    // Relies on busy() having just locked a live hub, with no suspension in between.
    if (editsPending(*weak.lock())) co_return std::unexpected(AutomationError::editsWaiting);
    co_return Result<void>{};
}

std::string name(const AppState& hub, const ObservedItem& item) {
    return ItemNaming::displayName(hub.environment().desktop, item.id, item.appName);
}

// Replaces each item's id by its roster key, so ids taken from here can be compared with the
// model's and with editorIDs().
std::vector<BoardItem> board(const AppState& hub) {
    std::vector<BoardItem> items;
    auto lists = hub.editorBoard();
    for (auto section : boardSections)
        for (auto& item : lists.of(section)) {
            item.id = item.id.rosterKey();
            items.push_back({std::move(item), section});
        }
    return items;
}

// Succeeds only on exactly one match: none gives noSuchIcon, two or more give ambiguous, and the
// first is not picked silently. The id returned is a roster key, as board() supplies the
// candidates.
Result<ItemID> find(const std::string& icon, const AppState& hub) {
    std::vector<IconMatch::Candidate> candidates;
    for (const auto& entry : board(hub)) candidates.push_back({name(hub, entry.item), entry.item.id.rawValue()});
    auto matches = IconMatch::candidates(icon, candidates);
    if (matches.empty()) return std::unexpected(AutomationError{AutomationError::noSuchIcon, icon});
    if (matches.size() > 1) return std::unexpected(AutomationError{AutomationError::ambiguous, icon});
    return ItemID(matches.front().id);
}

// An item without a bundle skips the first two tests and is judged only as a system item, where
// the clock and primaryBentoBox stay put.
bool canMove(const ItemID& id, const AppState& hub) {
    if (auto bundle = id.bundleID()) {
        if (hub.immovableBundles.contains(*bundle)) return false;
        if (MenuBarPolicy::isSystemUIServer(*bundle)) return false;
    }
    auto system = systemItem(id);
    return !(system == SystemItem::clock || system == SystemItem::primaryBentoBox);
}

// Turns "before or after this icon" into a section and the item to go in front of, where an empty
// item means the end. With A B C and A moving, the list is B C: after B gives C, after C gives the
// end.
Result<std::pair<Section, std::optional<ItemID>>> resolvePlace(const AutomationLink::Place& place,
                                                               const std::optional<ItemID>& moving,
                                                               const AppState& hub) {
    auto anchor = find(place.icon, hub);
    if (!anchor) return std::unexpected(anchor.error());
    if (moving && *moving == *anchor) return std::unexpected(AutomationError::nextToItself);
    const Section section = modelSection(hub, *anchor);
    const auto ids = editorIDs(hub, section, moving);
    auto at = std::ranges::find(ids, *anchor);
    // The anchor was found on the drawn board, but the list is that of its section in the model.
    // Should the two disagree, the anchor is missing here and the place cannot be resolved.
    if (at == ids.end()) return std::unexpected(AutomationError{AutomationError::noSuchIcon, place.icon});
    if (place.kind == AutomationLink::Place::Kind::before) return std::pair{section, std::optional<ItemID>(*anchor)};
    if (std::next(at) == ids.end()) return std::pair{section, std::optional<ItemID>()};
    return std::pair{section, std::optional<ItemID>(*std::next(at))};
}

// Expects a quiet bar and an id in roster key form, since it is compared with the ids from
// board(). The hub is released before each wait, and judgePass() gets the weak pointer.
Task<Result<void>> move(ItemID id, std::optional<Section> to, std::optional<AutomationLink::Place> place,
                        std::shared_ptr<AppState> hub) {
    std::weak_ptr<AppState> weak = hub;
    const auto items = board(*hub);
    auto entry = std::ranges::find_if(items, [&](const BoardItem& item) { return item.item.id == id; });
    if (entry == items.end()) co_return std::unexpected(AutomationError{AutomationError::noSuchIcon, id.rawValue()});
    if (!canMove(id, *hub)) co_return std::unexpected(AutomationError::cantMove);
    LayoutChange change;

    std::optional<TaskHandle<ApplyReport>> pass;
    if (!place) {
        // An item already in the wanted section is a success with no pass started, and so is a
        // request naming neither section nor place.
        if (!to || *to == modelSection(*hub, id)) co_return Result<void>{};
        hub->log("automation: move " + id.rawValue() + " → " + std::string(toRaw(*to)));
        auto requested = hub->automationMove(id, *to);
        hub.reset();
        auto started = co_await std::move(requested);
        if (!started) co_return std::unexpected(started.error());
        pass = std::move(*started);
    } else {
        auto resolved = resolvePlace(*place, id, *hub);
        if (!resolved) co_return std::unexpected(resolved.error());
        const auto [section, before] = *resolved;
        // A section given along with a place is only a cross-check; the anchor decides where the
        // item goes.
        if (to && *to != section) co_return std::unexpected(AutomationError::notInSection);
        hub->log("automation: move " + id.rawValue() + " → " + std::string(toRaw(section)) + " before " +
                 (before ? before->rawValue() : std::string("the end")));
        // Both are read before editorDrop(), so they describe the hub as this move found it. Read
        // afterwards, the drop's own edit could pass for one that was already waiting.
        const bool noEditsPending = !editsPending(*hub);
        const bool passRunning = hub->applying.get();
        hub->editorDrop(id, section, before, true);
        if (!passRunning) hub->moveInDrawnOrder(id, section);
        // Starts a pass only if no other edit was waiting. Otherwise pass stays empty, the move
        // joins those edits, and judgePass() is asked without a pass to wait for.
        if (noEditsPending) pass = hub->startApply(false, false, true);
        else hub->log("editor: move of " + id.rawValue() + " joins pending edits, not applied");
        hub.reset();
    }
    auto judged = judgePass(weak, std::move(pass), id, false);
    co_return co_await std::move(judged);
}

// Does its own quiet wait, unlike move(), so performLayout() calls it directly. The hub is locked
// again after the wait because it may have gone meanwhile.
Task<Result<void>> addSeparator(std::optional<Section> to, std::optional<AutomationLink::Place> place,
                                std::shared_ptr<AppState> hub) {
    std::weak_ptr<AppState> weak = hub;
    hub.reset();
    auto quiet = waitForQuietBar(weak.lock());
    if (auto waited = co_await std::move(quiet); !waited) co_return waited;
    hub = weak.lock();
    if (!hub) co_return std::unexpected(AutomationError::notReady);
    LayoutChange change;

    // Hidden is only the default. With a place, the anchor's section replaces it, or must equal
    // the section asked for.
    Section section = to.value_or(Section::hidden);
    std::optional<ItemID> before;
    if (place) {
        auto resolved = resolvePlace(*place, std::nullopt, *hub);
        if (!resolved) co_return std::unexpected(resolved.error());
        if (to && *to != resolved->first) co_return std::unexpected(AutomationError::notInSection);
        std::tie(section, before) = *resolved;
    } else if (section == Section::visible) {
        // In the visible section a separator without a place goes in front of the first item. In
        // the other sections before stays empty.
        if (auto ids = editorIDs(*hub, section); !ids.empty()) before = ids.front();
    }
    auto adding = hub->automationAddSeparator(section, before);
    hub.reset();
    auto added = co_await std::move(adding);
    if (!added) co_return std::unexpected(added.error());
    auto judged = judgePass(weak, std::move(added->pass), added->separator, false);
    co_return co_await std::move(judged);
}

// Takes the separator by id, or the direct neighbour of an anchor; id wins when both are given.
// The neighbour itself must be a separator: in A, separator, B, "before B" finds it, while "before
// A" has nothing to its left and gives noSeparator.
Result<void> removeSeparator(const std::optional<std::string>& id, const std::optional<AutomationLink::Place>& place,
                             AppState& hub) {
    std::optional<ItemID> candidate;
    if (id) {
        auto found = find(*id, hub);
        if (!found) return std::unexpected(found.error());
        candidate = *found;
    } else if (place) {
        auto anchor = find(place->icon, hub);
        if (!anchor) return std::unexpected(anchor.error());
        const auto ids = editorIDs(hub, modelSection(hub, *anchor));
        auto at = std::ranges::find(ids, *anchor);
        if (at == ids.end()) return std::unexpected(AutomationError{AutomationError::noSuchIcon, place->icon});
        if (place->kind == AutomationLink::Place::Kind::before) {
            if (at == ids.begin()) return std::unexpected(AutomationError::noSeparator);
            candidate = *std::prev(at);
        } else {
            if (std::next(at) == ids.end()) return std::unexpected(AutomationError::noSeparator);
            candidate = *std::next(at);
        }
    } else {
        return std::unexpected(AutomationError::noSeparator);
    }
    // The kind is tested first, so the hub is never asked to remove an icon that happened to stand
    // next to the anchor.
    if (!isOwnSeparator(*candidate) || !hub.automationRemoveSeparator(*candidate))
        return std::unexpected(AutomationError::noSeparator);
    hub.log("automation: separator " + candidate->rawValue() + " removed");
    return {};
}

// Returns the labels of the layout's entries that are not on this bar, so a success can still
// carry a list. The text is decoded before the quiet wait, which makes an unreadable layout fail
// at once.
Task<Result<std::vector<std::string>>> setLayout(std::string text, std::shared_ptr<AppState> hub) {
    std::weak_ptr<AppState> weak = hub;
    hub.reset();
    auto decoded = LayoutRestore::decode(text);
    if (!decoded)
        co_return std::unexpected(decoded.error().kind == LayoutRestore::Failure::Kind::newerFormat
                                      ? AutomationError::newerLayout
                                      : AutomationError::notALayout);
    auto quiet = waitForQuietBar(weak.lock());
    if (auto waited = co_await std::move(quiet); !waited) co_return std::unexpected(waited.error());
    hub = weak.lock();
    if (!hub) co_return std::unexpected(AutomationError::notReady);
    LayoutChange change;

    std::map<Section, std::vector<LayoutRestore::BoardItem>> boardBySection;
    for (const auto& entry : board(*hub))
        boardBySection[entry.section].push_back({entry.item.id, name(*hub, entry.item)});
    const AppState& reader = *hub;
    const auto plan =
        LayoutRestore::plan(*decoded, boardBySection, [&reader](const ItemID& id) { return canMove(id, reader); });

    std::vector<std::string> notHere;
    for (const auto& entry : plan.missing) notHere.push_back(entry.label());
    std::string listed = "[";
    // Shortens only the log line, to ten labels of at most 60 scalars each; the caller still gets
    // the labels in full.
    for (std::size_t i = 0; i < notHere.size() && i < 10; ++i) {
        const std::string& label = notHere[i];
        std::string cut = label;
        if (PlainText::scalarCount(label) > 60) {
            // Whole scalars only: count 60 of them from the start.
            std::size_t bytes = 0;
            for (std::size_t scalars = 0; bytes < label.size() && scalars < 60; ++scalars) {
                // Steps over one lead byte and then its UTF-8 continuation bytes. For é, C3 A9,
                // the second byte masked with C0 is 80, so both bytes count as one scalar and are
                // never split.
                ++bytes;
                while (bytes < label.size() && (static_cast<unsigned char>(label[bytes]) & 0xC0) == 0x80) ++bytes;
            }
            cut = label.substr(0, bytes);
        }
        listed += (i ? ", \"" : "\"") + cut + "\"";
    }
    listed += "]";
    hub->log("automation: set layout, " + std::to_string(notHere.size()) + " not here " + listed);

    // Slots that are not items are passed on as empty entries, which keeps their position among
    // the items.
    std::map<Section, std::vector<std::optional<ItemID>>> drawing;
    for (const auto& [section, slots] : plan.order) {
        auto& list = drawing[section];
        for (const auto& slot : slots)
            list.push_back(slot.kind == LayoutRestore::Slot::Kind::item ? std::optional<ItemID>(slot.id) : std::nullopt);
    }
    auto step = hub->automationSetLayout(std::move(drawing), notHere);
    hub.reset();
    auto started = co_await std::move(step);
    if (!started) co_return std::unexpected(started.error());
    // Judged as a whole layout, so no single item is named.
    auto judged = judgePass(weak, std::move(*started), std::nullopt, true);
    if (auto verdict = co_await std::move(judged); !verdict) co_return std::unexpected(verdict.error());
    co_return notHere;
}

// Ids are written as roster keys, the form board() uses. A section without items still gets its
// entry.
LayoutExport layoutExport(const AppState& hub) {
    LayoutExport layout;
    const auto lists = hub.editorBoard();
    for (auto section : boardSections) {
        LayoutExport::SectionItems entry{section, {}};
        for (const auto& item : lists.of(section))
            entry.items.push_back(LayoutExport::Item::make(name(hub, item), item.id.rosterKey().rawValue()));
        layout.sections.push_back(std::move(entry));
    }
    return layout;
}

std::vector<BoardItem> icons(const AppState& hub) {
    auto items = board(hub);
    std::erase_if(items, [](const BoardItem& item) { return isOwnChevronOrSeparator(item.item.id); });
    return items;
}

// Wants the exact raw id, where find() also goes by the displayed name.
Result<ItemID> boardItem(const std::string& id, const AppState& hub) {
    for (const auto& entry : board(hub))
        if (entry.item.id.rawValue() == id) return entry.item.id;
    return std::unexpected(AutomationError{AutomationError::noSuchIcon, id});
}

// Names a separator after the nearest neighbour that is not a separator, looking left first. In A,
// separator, separator, B both are "Separator after A"; one at the very start is "Separator before
// B". With only separators around it, the bare word is used.
std::string separatorName(const ItemID& id, const AppState& hub) {
    const ItemID key = id.rosterKey();
    const auto items = hub.editorItems(modelSection(hub, key));
    auto at = std::ranges::find_if(items, [&](const ObservedItem& item) { return item.id.rosterKey() == key; });
    if (at == items.end()) return "Separator";
    for (auto left = at; left != items.begin();) {
        --left;
        if (!isOwnSeparator(left->id)) return "Separator after " + name(hub, *left);
    }
    for (auto right = std::next(at); right != items.end(); ++right)
        if (!isOwnSeparator(right->id)) return "Separator before " + name(hub, *right);
    return "Separator";
}

// Links.

void giveFocusBack() {
    // Acts only while this app is the active one, so calling it repeatedly does not take focus
    // from an app the user has since chosen. If this app itself owns the menu bar there is nobody
    // to give focus to.
    if (!applicationIsActive()) return;
    auto* space = workspace();
    if (!space) return;
    auto owner = space->menuBarOwningApplication();
    if (!owner || owner->processIdentifier == space->currentProcessID()) return;
    say("link: focus back to " +
        (owner->bundleIdentifier ? *owner->bundleIdentifier : "pid " + std::to_string(owner->processIdentifier)));
    space->activate(owner->processIdentifier);
}

// Hands focus back twice, because opening a link may bring this app forward only after the first
// try. If it was active neither before nor after the first 250 ms, nothing is left to settle.
// Otherwise it waits up to 20 times 50 ms for the app to go inactive, then another half second.
Task<void> settleFocus() {
    const bool wasActive = applicationIsActive();
    giveFocusBack();
    if (!co_await sleepFor(250ms)) co_return;
    if (!wasActive && !applicationIsActive()) co_return;
    giveFocusBack();
    for (int i = 0; i < 20; ++i)
        if (applicationIsActive() && !co_await sleepFor(50ms)) co_return;
    co_await sleepFor(500ms);
}

namespace {

Task<Result<void>> performLayout(AutomationLink link, std::shared_ptr<AppState> hub) {
    std::weak_ptr<AppState> weak = hub;
    hub.reset();
    // Captures weak by reference, so it has to be awaited while this frame is alive. It returns a
    // freshly locked hub, since the one before the wait may be gone.
    auto quietFirst = [&]() -> Task<Result<std::shared_ptr<AppState>>> {
        auto quiet = waitForQuietBar(weak.lock());
        if (auto waited = co_await std::move(quiet); !waited) co_return std::unexpected(waited.error());
        auto locked = weak.lock();
        if (!locked) co_return std::unexpected(AutomationError::notReady);
        co_return locked;
    };
    if (auto* request = std::get_if<AutomationLink::Move>(&link.request)) {
        auto ready = co_await quietFirst();
        if (!ready) co_return std::unexpected(ready.error());
        auto id = find(request->icon, **ready);
        if (!id) co_return std::unexpected(id.error());
        // The icon is looked up only after the quiet wait, so the id comes from the board as it
        // stands when the move begins.
        auto moving = move(*id, request->to, request->place, std::move(*ready));
        co_return co_await std::move(moving);
    }
    if (auto* request = std::get_if<AutomationLink::AddSeparator>(&link.request)) {
        auto adding = addSeparator(request->to, request->place, weak.lock());
        co_return co_await std::move(adding);
    }
    if (auto* request = std::get_if<AutomationLink::RemoveSeparator>(&link.request)) {
        auto ready = co_await quietFirst();
        if (!ready) co_return std::unexpected(ready.error());
        co_return removeSeparator(request->id, request->place, **ready);
    }
    co_return Result<void>{};
}

// The end of a link's path: nobody awaits a result here, so an error goes to the log.
Task<void> runLink(AutomationLink link) {
    auto done = perform(std::move(link));
    if (auto result = co_await std::move(done); !result) say("link: not done, " + description(result.error()));
}

} // namespace

// Runs one request to its end. The hub is kept weakly from here on, and focus is given back before
// any work, because a layout change can take long.
Task<Result<void>> perform(AutomationLink link) {
    auto ready = readyAppState();
    auto got = co_await std::move(ready);
    if (!got) co_return std::unexpected(got.error());
    std::weak_ptr<AppState> weak = *got;
    got->reset();
    giveFocusBack();

    if (auto* search = std::get_if<AutomationLink::Search>(&link.request)) {
        // Focus must be settled before the command bar opens; handing it back later would take it
        // away from the bar just opened.
        co_await settleFocus();
        if (auto hub = weak.lock(); hub && hub->openCommandBar) hub->openCommandBar("link", search->text);
        co_return Result<void>{};
    }
    if (std::holds_alternative<AutomationLink::Move>(link.request) ||
        std::holds_alternative<AutomationLink::AddSeparator>(link.request) ||
        std::holds_alternative<AutomationLink::RemoveSeparator>(link.request)) {
        auto work = performLayout(std::move(link), weak.lock());
        co_return co_await std::move(work);
    }
    // The remaining requests change no layout, so they act at once without waiting for a quiet
    // bar.
    auto hub = weak.lock();
    if (!hub) co_return std::unexpected(AutomationError::notReady);
    if (std::holds_alternative<AutomationLink::Show>(link.request)) {
        hub->reveal({Section::hidden}, RevealReason::hotkey);
    } else if (std::holds_alternative<AutomationLink::ShowAll>(link.request)) {
        hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::hotkey);
    } else if (std::holds_alternative<AutomationLink::Hide>(link.request)) {
        // A reveal still pending is dropped first, so it cannot bring the icons out again after
        // the hide.
        if (hub->dropLivePendingReveal) hub->dropLivePendingReveal();
        hub->concealNow();
    } else if (std::holds_alternative<AutomationLink::Toggle>(link.request)) {
        hub->toggle({Section::hidden}, RevealReason::hotkey);
    }
    co_return Result<void>{};
}

// Must run on the main thread. It returns before the request is done, and later errors appear only
// in the log through runLink().
void handle(const std::string& text) {
    RunLoop::assertMainThread();
    auto link = AutomationLink::parse(text);
    if (!link) {
        say("link: ignored " + AutomationLink::ignoredText(text));
        return;
    }
    say("link: " + std::string(link->verb()) + (applicationIsActive() ? ", Ambrel brought forward" : ""));
    const bool search = std::holds_alternative<AutomationLink::Search>(link->request);
    // The lambda owns a copy of the link and runLink() takes it by value, so the coroutine refers
    // to nothing in this call.
    spawnDetached(RunLoop::main(), [link = *link]() { return runLink(link); });
    giveFocusBack();
    // A second try for an activation that arrives late. A search is left out because settleFocus()
    // does this for it, and a late call could take focus from the command bar.
    if (!search) RunLoop::main().postAt(MonotonicClock::now() + 250ms, [] { giveFocusBack(); });
}

// Tells whether the Shortcuts prompt is the frontmost app, by exact bundle id. A missing hub,
// workspace, front app or bundle id counts as no.
bool promptInFront() {
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.workspace) return false;
    auto front = hub->environment().desktop.workspace->frontmostApplication();
    if (!front || !front->bundleIdentifier) return false;
    std::string prompt = "com.apple.WorkflowKit.ShortcutsViewService";
    // A string stored under this key replaces the usual bundle id.
    if (hub->environment().defaults)
        if (auto developer = hub->environment().defaults->string("trelis.debug.promptApp")) prompt = *developer;
    return *front->bundleIdentifier == prompt;
}

} // namespace trelis::Automation
