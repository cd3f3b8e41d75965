/*
 * Carries out the Shortcuts actions and describes them to the actions runtime. A run starts in a
 * lambda from registerAll, which turns the runtime's loosely typed values into an intent; run then
 * awaits its perform, and outcome turns an error into the user's message. Each perform first waits
 * until the hub is ready, then works through Automation or the hub itself. The queries supply the
 * icons and separators a parameter can hold. Type names, parameter keys and raw values are plain
 * strings that must agree between the registration and the code that reads them back.
 */
#include "Trelis/automation/AutomationIntents.h"

#include "Trelis/AppState.h"
#include "core/model/IconMatch.h"
#include "core/model/PlainText.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace trelis {

using Automation::Result;

namespace {

using namespace std::chrono_literals;

// The hub once it has read the bar, with the action's line logged.
Task<Result<std::shared_ptr<AppState>>> readyAndSay(std::string line) {
    // The line is logged only when the hub is ready; a failed wait passes its error on with
    // nothing logged here. The line is taken by value because the coroutine can still be suspended
    // when the caller's temporary string is gone.
    auto ready = Automation::readyAppState();
    auto hub = co_await std::move(ready);
    if (hub) (*hub)->log(line);
    co_return hub;
}

// Cuts UTF-8 text after `count` code points without splitting one: each step takes a lead byte and
// then the continuation bytes (10xxxxxx) that follow it. For "aé€" and a count of 2, `bytes` goes
// to 1, then to 3, and "aé" is returned. Shorter text comes back whole.
std::string firstScalars(const std::string& text, std::size_t count) {
    std::size_t bytes = 0;
    for (std::size_t scalars = 0; bytes < text.size() && scalars < count; ++scalars) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    return text.substr(0, bytes);
}

// The entities whose id is one of `ids`, in the order of `ids`.
template <typename Query> Task<typename Query::Entities> forIdentifiers(std::vector<std::string> ids) {
    // Starts from a fresh listing, so saved ids are resolved against the bar as it is now. An id
    // with no entity is left out without an error, and an id given twice yields its entity twice,
    // so a match has to be copied, not moved out of the list.
    auto listing = Query::allEntities();
    auto all = co_await std::move(listing);
    if (!all) co_return all;
    std::vector<typename Query::Entities::value_type::value_type> found;
    for (const auto& id : ids) {
        auto at = std::ranges::find_if(*all, [&](const auto& entity) { return entity.id == id; });
        if (at != all->end()) found.push_back(*at);
    }
    co_return found;
}

// The entities the icon matcher accepts for the text, in board order.
template <typename Query> Task<typename Query::Entities> matchingText(std::string text) {
    auto listing = Query::allEntities();
    auto all = co_await std::move(listing);
    if (!all) co_return all;
    std::vector<IconMatch::CandidateView> candidates;
    candidates.reserve(all->size());
    for (const auto& entity : *all) candidates.push_back({entity.name, entity.id});
    std::vector<std::string_view> matched;
    for (std::size_t at : IconMatch::passing(text, candidates)) matched.push_back(candidates[at].id);
    // Sorted only for the binary search below; the order of the result comes from walking `all`.
    // If the matcher accepts indexes 2 and 0 of the ids a, b, c, `matched` becomes a, c, `kept`
    // becomes true, false, true, and the entities come out as a, c.
    std::ranges::sort(matched);
    // Decided for all before any entity moves: the views are of their ids.
    std::vector<bool> kept;
    kept.reserve(all->size());
    for (const auto& entity : *all) kept.push_back(std::ranges::binary_search(matched, std::string_view(entity.id)));
    typename Query::Entities::value_type found;
    for (std::size_t i = 0; i < all->size(); ++i)
        if (kept[i]) found.push_back(std::move((*all)[i]));
    co_return found;
}

} // namespace

// These strings are registered as the raw values of the cases and come back as parameter values,
// where sectionOf compares against the same spellings; a change here has to be made there too.
std::string_view toRaw(MenuBarSectionAppEnum value) {
    switch (value) {
    case MenuBarSectionAppEnum::visible: return "visible";
    case MenuBarSectionAppEnum::hidden: return "hidden";
    case MenuBarSectionAppEnum::alwaysHidden: return "alwaysHidden";
    }
    return {};
}

std::string_view displayText(MenuBarSectionAppEnum value) {
    switch (value) {
    case MenuBarSectionAppEnum::visible: return "Visible";
    case MenuBarSectionAppEnum::hidden: return "Hidden";
    case MenuBarSectionAppEnum::alwaysHidden: return "Always Hidden";
    }
    return {};
}

// The raw value goes into the registered cases and the action's log line; the lambda for the
// setting action in registerAll compares against the same spelling.
std::string_view toRaw(AmbrelSettingAppEnum value) {
    return value == AmbrelSettingAppEnum::revealOnHover ? "revealOnHover" : "revealOnClick";
}

std::string_view displayText(AmbrelSettingAppEnum value) {
    return value == AmbrelSettingAppEnum::revealOnHover ? "Reveal on hover" : "Reveal on click in empty space";
}

// This and section() below must stay inverse: an icon's section reaches its entity through this
// one, and an action's section parameter goes back through the other.
MenuBarSectionAppEnum sectionAppEnum(Section value) {
    switch (value) {
    case Section::visible: return MenuBarSectionAppEnum::visible;
    case Section::hidden: return MenuBarSectionAppEnum::hidden;
    case Section::alwaysHidden: return MenuBarSectionAppEnum::alwaysHidden;
    }
    return MenuBarSectionAppEnum::visible;
}

Section section(MenuBarSectionAppEnum value) {
    switch (value) {
    case MenuBarSectionAppEnum::visible: return Section::visible;
    case MenuBarSectionAppEnum::hidden: return Section::hidden;
    case MenuBarSectionAppEnum::alwaysHidden: return Section::alwaysHidden;
    }
    return Section::visible;
}

// With the section as second text, two icons of the same name can be told apart when they stand in
// different sections. Separators pass no second text.
AppIntents::EntityRepresentation MenuBarIconEntity::displayRepresentation() const {
    return {name, std::string(displayText(section))};
}

AppIntents::EntityRepresentation MenuBarSeparatorEntity::displayRepresentation() const { return {name, std::nullopt}; }

// Entities and queries.

Task<MenuBarIconQuery::Entities> MenuBarIconQuery::allEntities() {
    auto ready = Automation::readyAppState();
    auto hub = co_await std::move(ready);
    // A hub that is not ready gives an error, not an empty list, so the caller can tell it from a
    // bar without icons.
    if (!hub) co_return std::unexpected(hub.error());
    std::vector<MenuBarIconEntity> all;
    for (const auto& entry : Automation::icons(**hub))
        all.push_back({entry.item.id.rawValue(), Automation::name(**hub, entry.item), sectionAppEnum(entry.section)});
    co_return all;
}

Task<MenuBarIconQuery::Entities> MenuBarIconQuery::entities(std::vector<std::string> identifiers) {
    return forIdentifiers<MenuBarIconQuery>(std::move(identifiers));
}

Task<MenuBarIconQuery::Entities> MenuBarIconQuery::entities(std::string matching) {
    return matchingText<MenuBarIconQuery>(std::move(matching));
}

Task<MenuBarIconQuery::Entities> MenuBarIconQuery::suggestedEntities() { return allEntities(); }

Task<MenuBarSeparatorQuery::Entities> MenuBarSeparatorQuery::allEntities() {
    auto ready = Automation::readyAppState();
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    std::vector<MenuBarSeparatorEntity> all;
    for (const auto& entry : Automation::board(**hub)) {
        // Keeps only the app's own items of the separator kind; an item for which trelisItem gives
        // nothing, or an own item of another kind, is skipped.
        auto own = entry.item.id.trelisItem();
        if (!own || own->kind != ItemID::TrelisItem::Kind::separator) continue;
        all.push_back({entry.item.id.rawValue(), Automation::separatorName(entry.item.id, **hub)});
    }
    co_return all;
}

Task<MenuBarSeparatorQuery::Entities> MenuBarSeparatorQuery::entities(std::vector<std::string> identifiers) {
    return forIdentifiers<MenuBarSeparatorQuery>(std::move(identifiers));
}

Task<MenuBarSeparatorQuery::Entities> MenuBarSeparatorQuery::entities(std::string matching) {
    return matchingText<MenuBarSeparatorQuery>(std::move(matching));
}

Task<MenuBarSeparatorQuery::Entities> MenuBarSeparatorQuery::suggestedEntities() { return allEntities(); }

// The actions.

Task<Result<std::string>> GetMenuBarLayoutIntent::perform() const {
    auto ready = readyAndSay("action: get layout");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    auto text = Automation::layoutExport(**hub).jsonText();
    // An export the encoder cannot write is not passed off as an empty layout.
    if (!text) co_return std::unexpected(AutomationError::notReady);
    co_return *text;
}

Task<Result<std::vector<std::string>>> SetMenuBarLayoutIntent::perform() const {
    auto ready = Automation::readyAppState();
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // Text takes precedence over the file. Text that trims to nothing counts as not given, so a
    // blank layout field together with a file uses the file; other text is passed on untrimmed.
    std::optional<std::string> text = layout;
    if (text && PlainText::trimmed(*text).empty()) text.reset();
    (*hub)->log(std::string("action: set layout") + (!text && file ? " from a file" : ""));
    if (!text) {
        // With no usable text and no file, or with file bytes that are not UTF-8, the action ends
        // here and setLayout is not called.
        if (!file || !PlainText::isUTF8(file->data)) co_return std::unexpected(AutomationError::notALayout);
        text = file->data;
    }
    auto restoring = Automation::setLayout(std::move(*text), std::move(*hub));
    co_return co_await std::move(restoring);
}

Task<Result<void>> MoveMenuBarIconIntent::perform() const {
    auto ready = readyAndSay("action: move");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // The shared pointer is moved into the wait and this coroutine keeps a weak one, so the action
    // itself does not hold the hub alive meanwhile. If the hub is gone afterwards, the action ends
    // with notReady.
    std::weak_ptr<AppState> weak = *hub;
    auto quiet = Automation::waitForQuietBar(std::move(*hub));
    if (auto waited = co_await std::move(quiet); !waited) co_return waited;
    auto locked = weak.lock();
    if (!locked) co_return std::unexpected(AutomationError::notReady);
    std::optional<AutomationLink::Place> place;
    if (after) place = AutomationLink::Place{AutomationLink::Place::Kind::after, after->id};
    // The member `section` hides the free function of the same name, so the conversion needs the
    // trelis:: qualifier. Of the two icon entities only the ids are used, because iconOf fills in
    // nothing else.
    auto moving = Automation::move(ItemID(icon.id), trelis::section(section), place, std::move(locked));
    co_return co_await std::move(moving);
}

Task<Result<void>> AddSeparatorIntent::perform() const {
    auto ready = readyAndSay("action: add separator");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // Stays empty when no icon to follow was given; then the section alone says where the
    // separator goes.
    std::optional<AutomationLink::Place> place;
    if (after) place = AutomationLink::Place{AutomationLink::Place::Kind::after, after->id};
    auto adding = Automation::addSeparator(trelis::section(section), place, std::move(*hub));
    co_return co_await std::move(adding);
}

Task<Result<void>> RemoveSeparatorIntent::perform() const {
    auto ready = readyAndSay("action: remove separator");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    std::weak_ptr<AppState> weak = *hub;
    auto quiet = Automation::waitForQuietBar(std::move(*hub));
    // The wait's error is returned as it is, so the user reads its own message and nothing has
    // been removed.
    if (auto waited = co_await std::move(quiet); !waited) co_return waited;
    auto locked = weak.lock();
    if (!locked) co_return std::unexpected(AutomationError::notReady);
    // The id names the separator, so no place is passed. The call is not a coroutine: `locked`
    // holds the hub until it returns, and a reference is enough.
    co_return Automation::removeSeparator(separator.id, std::nullopt, *locked);
}

Task<Result<void>> ShowHiddenIconsIntent::perform() const {
    auto ready = readyAndSay(std::string("action: show") + (alwaysHidden ? " all" : ""));
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // The hidden section is always part of the set; the flag adds the always-hidden one to it and
    // does not replace it.
    std::set<Section> sections{Section::hidden};
    if (alwaysHidden) sections.insert(Section::alwaysHidden);
    (*hub)->reveal(sections, RevealReason::hotkey);
    std::weak_ptr<AppState> weak = *hub;
    hub->reset();
    // Holds the action back while the hub reports a reveal still pending: at most 100 checks 0.1 s
    // apart, about 10 s. Running out of checks, a hub that has gone and an unset hook all end in
    // success too.
    for (int i = 0; i < 100; ++i) {
        auto locked = weak.lock();
        if (!locked || !locked->livePendingReveal || !locked->livePendingReveal()) break;
        // Released before the pause; otherwise the loop would keep the hub alive while it sleeps.
        locked.reset();
        if (!co_await sleepFor(100ms)) break;
    }
    co_return Result<void>{};
}

Task<Result<void>> HideIconsIntent::perform() const {
    auto ready = readyAndSay("action: hide");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // A reveal that is still pending is dropped before the icons are concealed, so it is not left
    // waiting behind the hide. The hook may be unset, hence the test.
    if ((*hub)->dropLivePendingReveal) (*hub)->dropLivePendingReveal();
    (*hub)->concealNow();
    co_return Result<void>{};
}

Task<void> Automation::afterPrompt(MonotonicInstant since, std::function<void()> run) {
    // The callback runs once the prompt is found out of front at two checks half a second apart;
    // if it is back at the second, the polling starts again. If the prompt goes away after 1.2 s,
    // a check notices by about 1.25 s and the callback runs at about 1.75 s.
    while (true) {
        // The 30 s count from `since`, which the caller sets, and are tested only at the top of a
        // round. A settling pause begun just before the limit can therefore still lead to a run
        // shortly after it. Past the limit the callback is not run at all.
        if (MonotonicClock::now() - since >= 30s) {
            if (auto hub = appState.lock()) hub->log("action: the prompt is still in front — dropped");
            co_return;
        }
        if (promptInFront()) {
            // A sleep that reports false ends the task at once: the callback is not run and no
            // line is logged.
            if (!co_await sleepFor(50ms)) co_return;
            continue;
        }
        if (!co_await sleepFor(500ms)) co_return;
        if (promptInFront()) {
            if (!co_await sleepFor(50ms)) co_return;
            continue;
        }
        break;
    }
    // Includes the settling pause, so the logged figure is about 500 ms even when the prompt was
    // gone at the first check.
    const double waited = std::chrono::duration<double, std::milli>(MonotonicClock::now() - since).count();
    char line[64];
    std::snprintf(line, sizeof line, "action: waited %.0fms for the prompt", waited);
    if (auto hub = appState.lock()) hub->log(line);
    run();
}

Task<Result<void>> SearchMenuBarIntent::perform() const {
    auto ready = readyAndSay("action: search");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    std::optional<std::string> query;
    // The limit counts code points, not bytes, so a long query is cut without leaving half a
    // character at its end.
    if (text) query = firstScalars(*text, 200);
    // The hub is looked up when the callback runs, not captured: that can be half a minute later,
    // and if the hub has gone by then nothing is opened.
    auto open = [query] {
        auto hub = Automation::appState.lock();
        if (hub && hub->openCommandBar) hub->openCommandBar("action", query);
    };
    if (Automation::promptInFront()) {
        // Detached, so the action reports success before it is known whether the command bar will
        // open. The lambda is no coroutine itself; afterPrompt takes both captures by value into
        // its own frame, so they outlive the lambda.
        spawnDetached(RunLoop::main(), [open, since = MonotonicClock::now()]() {
            return Automation::afterPrompt(since, open);
        });
        co_return Result<void>{};
    }
    open();
    co_return Result<void>{};
}

Task<Result<bool>> AreIconsShownIntent::perform() const {
    // Uses the plain wait and not readyAndSay, because this action's log line contains the answer
    // and can only be written at the end.
    auto ready = Automation::readyAppState();
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // The visible section counts as shown without asking the hub; the other two count only while
    // they are among the revealed sections.
    const bool shown = section == MenuBarSectionAppEnum::visible ||
                       (*hub)->revealedSections().contains(trelis::section(section));
    (*hub)->log("action: is " + std::string(toRaw(section)) + " shown → " + (shown ? "true" : "false"));
    co_return shown;
}

Task<Result<void>> OpenMenuBarIconIntent::perform() const {
    auto ready = readyAndSay("action: open icon");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // The id may come from a shortcut saved when the bar looked different, so it is resolved again
    // first; if boardItem refuses it, its error is returned and nothing is pressed.
    auto id = Automation::boardItem(icon.id, **hub);
    if (!id) co_return std::unexpected(id.error());
    (*hub)->pressItem(*id, ItemPress::Button::primary, std::nullopt);
    co_return Result<void>{};
}

Task<Result<void>> ShowMenuBarIconIntent::perform() const {
    auto ready = readyAndSay("action: show icon");
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    // Resolved as for opening an icon, so an id that boardItem refuses ends the action before the
    // hub is asked to show anything.
    auto id = Automation::boardItem(icon.id, **hub);
    if (!id) co_return std::unexpected(id.error());
    (*hub)->showItem(*id, false);
    co_return Result<void>{};
}

Task<Result<void>> ChangeAmbrelSettingIntent::perform() const {
    auto ready = readyAndSay("action: " + std::string(toRaw(setting)) + " " + (on ? "on" : "off"));
    auto hub = co_await std::move(ready);
    if (!hub) co_return std::unexpected(hub.error());
    const auto which = setting;
    const bool value = on;
    (*hub)->settings.modify([&](SettingsStore& s) {
        // Only the trigger named is written and the other keeps its value: revealOnClick with `on`
        // false clears clickEnabled and leaves hoverEnabled alone. applySettings has to come after
        // this change, or it would work from the old value.
        if (which == AmbrelSettingAppEnum::revealOnHover) s.revealTriggers.hoverEnabled = value;
        else s.revealTriggers.clickEnabled = value;
    });
    (*hub)->applySettings();
    co_return Result<void>{};
}

// Registration with the actions runtime.

namespace {

using AppIntents::Parameter;
using AppIntents::ParameterType;
using AppIntents::Values;

// Each of these names is used twice, once to register the type and once as the value type of the
// parameters that hold it; sharing the constant keeps the two equal.
constexpr const char* iconType = "MenuBarIconEntity";
constexpr const char* separatorType = "MenuBarSeparatorEntity";
constexpr const char* sectionType = "MenuBarSectionAppEnum";
constexpr const char* settingType = "AmbrelSettingAppEnum";

// A missing key and a value of another type both give nothing. Entities and enumeration cases are
// read through this as well: they arrive as text, an entity as its id and a case as its raw value.
std::optional<std::string> textOf(const Values& values, const std::string& key) {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

// A missing key or a value that is no boolean reads as false, the same as the default registered
// for the boolean parameters.
bool flagOf(const Values& values, const std::string& key) {
    auto found = values.find(key);
    if (found == values.end()) return false;
    const auto* flag = std::get_if<bool>(&found->second);
    return flag && *flag;
}

// A missing or unknown raw value falls back to visible instead of failing, so a section added to
// the enum needs its own comparison here.
MenuBarSectionAppEnum sectionOf(const Values& values, const std::string& key) {
    const auto raw = textOf(values, key).value_or("visible");
    if (raw == "hidden") return MenuBarSectionAppEnum::hidden;
    if (raw == "alwaysHidden") return MenuBarSectionAppEnum::alwaysHidden;
    return MenuBarSectionAppEnum::visible;
}

// Only the id is real: the name is left empty and the section is a placeholder, so an action must
// not read either from an icon parameter. Without an id there is no entity, which is how an
// optional "after" stays unset.
std::optional<MenuBarIconEntity> iconOf(const Values& values, const std::string& key) {
    auto id = textOf(values, key);
    if (!id) return std::nullopt;
    return MenuBarIconEntity{*id, {}, MenuBarSectionAppEnum::visible};
}

// The runtime gets the user's wording from message, not the log's. A void action has no value to
// take out of its result, so that case is split off at compile time and returns an empty Result.
template <typename T> AppIntents::Outcome outcome(Result<T> result) {
    if (!result) return std::unexpected(AppIntents::Failure{message(result.error())});
    if constexpr (std::is_void_v<T>) return AppIntents::Result{};
    else return AppIntents::Result{std::move(*result)};
}

// perform is a member coroutine that reads the intent's fields after it has been suspended. Taking
// the intent by value keeps it in this coroutine's frame until perform is done; the registration
// lambdas return long before that.
template <typename Intent> Task<AppIntents::Outcome> run(Intent intent) {
    auto performing = intent.perform();
    co_return outcome(co_await std::move(performing));
}

Parameter param(std::string property, ParameterType type, std::string title, bool required = false,
                AppIntents::Value defaultValue = {}, std::string valueType = {}) {
    return Parameter{std::move(property), type, std::move(title), required, std::move(defaultValue), std::move(valueType), {}};
}

template <typename Entity> AppIntents::EntitiesOutcome entityOutcome(const Result<std::vector<Entity>>& result) {
    // As with actions, a failed query reports its message and does not pass for an empty list.
    if (!result) return std::unexpected(AppIntents::Failure{message(result.error())});
    std::vector<AppIntents::Entity> entities;
    for (const auto& entity : *result) entities.push_back({entity.id, entity.displayRepresentation()});
    return entities;
}

template <typename Query> Task<AppIntents::EntitiesOutcome> queryForIdentifiers(std::vector<std::string> ids) {
    // The argument type picks the overload: a vector of ids looks entities up, while the single
    // string in queryMatching searches by text.
    auto asked = Query::entities(std::move(ids));
    co_return entityOutcome(co_await std::move(asked));
}
template <typename Query> Task<AppIntents::EntitiesOutcome> queryMatching(std::string text) {
    auto asked = Query::entities(std::move(text));
    co_return entityOutcome(co_await std::move(asked));
}
template <typename Query> Task<AppIntents::EntitiesOutcome> querySuggested() {
    auto asked = Query::suggestedEntities();
    co_return entityOutcome(co_await std::move(asked));
}

// An enumeration's cases as the automation runtime lists them: raw value and display text.
template <class Enumeration>
std::vector<std::pair<std::string, std::string>> enumerationCases(std::initializer_list<Enumeration> values) {
    // The order of the list given is kept. toRaw and displayText are chosen by the enumeration's
    // type, so a new enumeration needs an overload of each.
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto value : values) cases.emplace_back(std::string(toRaw(value)), std::string(displayText(value)));
    return cases;
}

} // namespace

// Within one action, the keys given to param, the ${...} names in the summary and the keys its
// lambda reads must agree; a key misspelt in the lambda reads as missing, so a flag would stay
// false. Parameters that the summary sentence does not mention are listed right after it.
void AutomationIntents::registerAll(AppIntents::Runtime& runtime) {
    runtime.registerEnumeration({sectionType, "Section",
                                 enumerationCases({MenuBarSectionAppEnum::visible, MenuBarSectionAppEnum::hidden,
                                                   MenuBarSectionAppEnum::alwaysHidden})});
    runtime.registerEnumeration({settingType, "Setting",
                                 enumerationCases({AmbrelSettingAppEnum::revealOnHover, AmbrelSettingAppEnum::revealOnClick})});
    runtime.registerEntity({iconType, "Menu Bar Icon", queryForIdentifiers<MenuBarIconQuery>, queryMatching<MenuBarIconQuery>,
                            querySuggested<MenuBarIconQuery>});
    runtime.registerEntity({separatorType, "Separator", queryForIdentifiers<MenuBarSeparatorQuery>,
                            queryMatching<MenuBarSeparatorQuery>, querySuggested<MenuBarSeparatorQuery>});

    // Built apart from the action because param leaves the content types empty and they have to be
    // set before the parameter is copied into the list.
    Parameter file = param("file", ParameterType::file, "File");
    file.contentTypes = {"public.json", "public.plain-text"};
    runtime.registerAction({"GetMenuBarLayoutIntent", "Get Menu Bar Layout", {}, "Get Menu Bar Layout", {},
                            [](Values) { return run(GetMenuBarLayoutIntent{}); }});
    runtime.registerAction({"SetMenuBarLayoutIntent", "Set Menu Bar Layout",
                            {param("layout", ParameterType::text, "Layout"), file},
                            "Set the menu bar layout to ${layout}", {"file"}, [](Values values) {
                                SetMenuBarLayoutIntent intent;
                                intent.layout = textOf(values, "layout");
                                // A "file" value of another type leaves the intent's file unset,
                                // as if none had been given. Neither parameter is marked required;
                                // perform decides which of them to use.
                                if (auto found = values.find("file"); found != values.end())
                                    if (const auto* given = std::get_if<AppIntents::File>(&found->second)) intent.file = *given;
                                return run(std::move(intent));
                            }});
    runtime.registerAction({"MoveMenuBarIconIntent", "Move Menu Bar Icon",
                            {param("icon", ParameterType::entity, "Icon", true, {}, iconType),
                             param("section", ParameterType::enumeration, "Section", true, {}, sectionType),
                             param("after", ParameterType::entity, "After", false, {}, iconType)},
                            "Move ${icon} to ${section}", {"after"}, [](Values values) {
                                // The fields are filled by position, so this order must follow the
                                // order in which the intent declares them.
                                return run(MoveMenuBarIconIntent{*iconOf(values, "icon"), sectionOf(values, "section"),
                                                                 iconOf(values, "after")});
                            }});
    runtime.registerAction({"AddSeparatorIntent", "Add Separator",
                            {param("section", ParameterType::enumeration, "Section", true, {}, sectionType),
                             param("after", ParameterType::entity, "After", false, {}, iconType)},
                            "Add a separator to ${section}", {"after"}, [](Values values) {
                                return run(AddSeparatorIntent{sectionOf(values, "section"), iconOf(values, "after")});
                            }});
    runtime.registerAction({"RemoveSeparatorIntent", "Remove Separator",
                            {param("separator", ParameterType::entity, "Separator", true, {}, separatorType)},
                            "Remove ${separator}", {}, [](Values values) {
                                // The inner braces build the separator entity with its id and an
                                // empty name; perform reads only the id.
                                return run(RemoveSeparatorIntent{{textOf(values, "separator").value_or(""), {}}});
                            }});
    runtime.registerAction({"ShowHiddenIconsIntent", "Show Hidden Icons",
                            {param("alwaysHidden", ParameterType::boolean, "Always Hidden too", false, false)},
                            "Show hidden icons", {"alwaysHidden"},
                            [](Values values) { return run(ShowHiddenIconsIntent{flagOf(values, "alwaysHidden")}); }});
    runtime.registerAction({"HideIconsIntent", "Hide Icons", {}, "Hide Icons", {}, [](Values) { return run(HideIconsIntent{}); }});
    runtime.registerAction({"SearchMenuBarIntent", "Search Menu Bar", {param("text", ParameterType::text, "Text")},
                            "Search the menu bar for ${text}", {},
                            [](Values values) { return run(SearchMenuBarIntent{textOf(values, "text")}); }});
    runtime.registerAction({"AreIconsShownIntent", "Are Icons Shown",
                            {param("section", ParameterType::enumeration, "Section", false, std::string("hidden"), sectionType)},
                            "Are the ${section} icons shown", {},
                            [](Values values) { return run(AreIconsShownIntent{sectionOf(values, "section")}); }});
    runtime.registerAction({"OpenMenuBarIconIntent", "Open Menu Bar Icon",
                            {param("icon", ParameterType::entity, "Icon", true, {}, iconType)}, "Open ${icon}", {},
                            [](Values values) { return run(OpenMenuBarIconIntent{*iconOf(values, "icon")}); }});
    runtime.registerAction({"ShowMenuBarIconIntent", "Show Icon in Menu Bar",
                            {param("icon", ParameterType::entity, "Icon", true, {}, iconType)},
                            "Show ${icon} in the menu bar", {},
                            [](Values values) { return run(ShowMenuBarIconIntent{*iconOf(values, "icon")}); }});
    runtime.registerAction({"ChangeAmbrelSettingIntent", "Change Ambrel Setting",
                            {param("setting", ParameterType::enumeration, "Setting", true, {}, settingType),
                             param("on", ParameterType::boolean, "Turn On", false, false)},
                            "Change ${setting}", {"on"}, [](Values values) {
                                // A missing or unknown setting is taken as revealOnHover; only the
                                // exact raw value selects the click trigger.
                                const auto raw = textOf(values, "setting").value_or("revealOnHover");
                                return run(ChangeAmbrelSettingIntent{raw == "revealOnClick" ? AmbrelSettingAppEnum::revealOnClick
                                                                                             : AmbrelSettingAppEnum::revealOnHover,
                                                                     flagOf(values, "on")});
                            }});
    // Each shortcut refers to its action by the identifier registered above, so renaming an action
    // means changing it here too. Only three of the actions are offered this way.
    runtime.setShortcuts({
        {"SearchMenuBarIntent", {"Search the menu bar with Ambrel"}, "Search Menu Bar", "magnifyingglass"},
        {"ShowHiddenIconsIntent", {"Show hidden icons with Ambrel"}, "Show Hidden Icons", "eye"},
        {"GetMenuBarLayoutIntent", {"Get the Ambrel layout"}, "Get Menu Bar Layout", "menubar.rectangle"},
    });
}

} // namespace trelis
