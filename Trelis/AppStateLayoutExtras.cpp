// The extras edits of the Menu Bar tab (launchers, removing every extra of a kind, the own Siri and
// Time Machine extras) and the system's own items they stand in for: hidden when an own extra takes
// their place, given back with their old slot when it goes. The system's menu-extras agent files
// all its items under one key; once nothing of it is on the bar the key names a dead slot, which is
// taken out of the layout and remembered until one of its items returns.

#include "Trelis/AppState.h"

#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace trelis {

namespace {

using namespace std::chrono_literals;

const ItemID deadSlotKey("bundle:com.apple.systemuiserver");
constexpr const char* slotDefaultsKey = "trelis.appleExtra.systemuiserver.slot";
constexpr const char* pluginPath = "/System/Library/PrivateFrameworks/SystemUIPlugin.framework/SystemUIPlugin";

// Any kind other than Siri gets the Time Machine key, so callers must sort out the other kinds
// first, as removeExtras and hideAppleExtra do.
std::string restoreKey(ExtraKind kind) {
    return std::string("trelis.appleExtra.") + (kind == ExtraKind::siri ? "siri" : "timeMachine") + ".restore";
}

// Each call draws a new id, so two extras of one kind remain distinct.
ExtraItemSpec specOf(ExtraKind kind) {
    ExtraItemSpec spec;
    spec.id = AppState::newIdentifier();
    spec.kind = kind;
    return spec;
}

// With needsFrame an item listed without a frame does not count as showing. The wait after hiding
// asks that way; the dead slot check does not, so a merely listed item is enough to keep the slot.
bool showsSystemUIServerItem(const EngineSnapshot& taken, bool needsFrame) {
    return std::ranges::any_of(taken.items, [&](const ObservedItem& item) {
        return MenuBarPolicy::isSystemUIServer(item.id.bundleID()) && (!needsFrame || item.frame);
    });
}

// Text for the log line only. Strings and integers are written out, any other type as a question
// mark.
std::string describe(const DefaultsValue::Dictionary& record) {
    std::string text = "[";
    bool first = true;
    for (const auto& [key, value] : record) {
        text += first ? "" : ", ";
        first = false;
        text += "\"" + key + "\": ";
        if (const auto* string = std::get_if<std::string>(&value.value)) text += "\"" + *string + "\"";
        else if (const auto* integer = std::get_if<std::int64_t>(&value.value)) text += std::to_string(*integer);
        else text += "?";
    }
    return text + "]";
}

} // namespace

bool AppState::addLauncher(const std::string& bundleID, const std::string& appName, std::optional<Section> section) {
    // One launcher for each bundle id: a second request changes nothing and returns false, even if
    // it names another section.
    const bool exists = std::ranges::any_of(settings->extraItems, [&](const ExtraItemSpec& spec) {
        return spec.kind == ExtraKind::appLauncher && spec.bundleID == bundleID;
    });
    if (exists) return false;
    ExtraItemSpec spec = specOf(ExtraKind::appLauncher);
    spec.bundleID = bundleID;
    spec.appName = appName;
    // Without a section the launcher goes where new items go.
    addExtra(spec, section.value_or(settings->sectionModel.newItemsDestination));
    applySettings();
    return true;
}

std::set<std::string> AppState::menuBarAppBundles() const {
    const auto& current = snapshot.get();
    if (!current) return {};
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::set<std::string> bundles;
    // Shared by the listed and the concealed items, so an app whose icon is concealed is still
    // offered. The set keeps one entry for an app with several icons.
    auto consider = [&](const ItemID& id) {
        auto bundle = id.bundleID();
        // Left out are items without a bundle, this program's own, those of system agents and
        // Apple apps, those that cannot be hidden, and hosts recorded as having no bundle.
        if (!bundle || own.contains(*bundle) || MenuBarPolicy::isSystemAgentHost(bundle, learnedSystemHosts) ||
            MenuBarPolicy::isAppleAppBundle(bundle) || unhideableKeys->contains(id.rosterKey()) ||
            bundlelessHosts->contains(*bundle))
            return;
        bundles.insert(*bundle);
    };
    for (const auto& item : current->items) consider(item.id);
    for (const auto& id : current->concealed) consider(id);
    return bundles;
}

void AppState::removeExtras(ExtraKind kind) {
    settings.modify([&](SettingsStore& s) {
        std::erase_if(s.extraItems, [&](const ExtraItemSpec& spec) { return spec.kind == kind; });
    });
    // Only these two kinds stand in for an item of the system, so for the others there is nothing
    // to give back.
    if (kind != ExtraKind::siri && kind != ExtraKind::timeMachine) return;
    const auto key = restoreKey(kind);
    // The marker is written by hideAppleExtra after a successful hide. Without it the system's
    // item was not hidden from here and is left as it is.
    if (!env.defaults->boolValue(key).value_or(false)) return;
    env.defaults->remove(key);
    // The slot returns to the layout before the system's item is asked back, so that the item
    // finds its old place. Both kinds share one slot, so a second removal finds no record and
    // restores nothing.
    restoreDeadSlot();
    if (setAppleStatusMenuVisible) setAppleStatusMenuVisible(true, kind);
}

std::vector<ExtraKind> AppState::replaceableAppleExtras() const {
    std::vector<ExtraKind> kinds;
    // A kind can be replaced as long as the settings hold no own extra of it, whether or not the
    // system's item is on the bar.
    for (auto kind : {ExtraKind::siri, ExtraKind::timeMachine})
        if (std::ranges::none_of(settings->extraItems, [&](const ExtraItemSpec& spec) { return spec.kind == kind; }))
            kinds.push_back(kind);
    return kinds;
}

void AppState::addOwnAppleExtras() {
    // The list of kinds is complete before the first addExtra changes the settings it was read
    // from; the settings are applied once for all.
    for (auto kind : replaceableAppleExtras()) addExtra(specOf(kind), std::nullopt);
    applySettings();
}

void AppState::hideAppleExtra(ExtraKind kind) {
    if (kind == ExtraKind::timeMachine) {
        auto* runtime = env.desktop.dynamicRuntime;
        // If the library or the function cannot be had, whether the item is on the bar stays
        // unknown, and nothing is hidden or marked.
        if (!runtime || !runtime->openLibrary(pluginPath)) return;
        auto get = runtime->lookUpFunction("CoreMenuExtraGetMenuExtra");
        if (!get) return;
        // The call fills the handle it is given; a non-zero result or no handle: not on the bar.
        DynamicValue handle;
        DynamicValue result;
        try {
            result = (*get)({DynamicValue{std::string("com.apple.menuextra.TimeMachine")}, handle});
        } catch (const DynamicException&) {
            // A failed call is taken like an absent item: return without hiding.
            return;
        }
        const auto* code = result.integer();
        if (!code || *code != 0) return;
    } else if (kind == ExtraKind::siri) {
        // With no way to ask, with no answer, or with the item already off, Siri's item is left
        // alone and no marker is written, so removing the own extra later will not switch it on.
        if (!isSiriStatusMenuVisible) return;
        auto visible = isSiriStatusMenuVisible();
        if (!visible || !*visible) return;
    } else {
        return;
    }
    // The marker must follow a successful hide; written after a failed one it would make
    // removeExtras give back something that was never taken.
    if (!setAppleStatusMenuVisible || !setAppleStatusMenuVisible(false, kind)) return;
    env.defaults->set(restoreKey(kind), true);
    // The detached task captures a weak handle, so waiting to be run does not keep the state
    // object alive.
    spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto wait = self->awaitAppleExtraGone();
        self.reset();
        co_await std::move(wait);
    });
}

Task<void> AppState::awaitAppleExtraGone() {
    std::weak_ptr<AppState> weak = weak_from_this();
    // Eight looks, 250 ms apart, make about two seconds of waiting besides the time the snapshots
    // take. If the item still shows after that, the loop ends without an error.
    for (int look = 0; look < 8; ++look) {
        co_await sleepFor(250ms);
        auto self = weak.lock();
        if (!self) co_return;
        auto read = self->engine->snapshot();
        // The strong handle is let go before the wait for the snapshot and taken again afterwards,
        // so the object may end in between; the second lock notices that.
        self.reset();
        auto taken = co_await std::move(read);
        self = weak.lock();
        if (!self) co_return;
        // The snapshot is processed before the test, so the one in which the item is gone also
        // reaches the state before the loop ends.
        self->processSnapshot(taken);
        if (!showsSystemUIServerItem(taken, true)) co_return;
    }
}

void AppState::checkDeadSystemUISlot(const EngineSnapshot& taken) {
    const auto& model = settings->sectionModel;
    // An assignment or a place in any section's order is enough to count: either would keep the
    // dead key in the layout.
    const bool inLayout = model.assignments.contains(deadSlotKey) ||
                          std::ranges::any_of(model.order, [](const auto& entry) {
                              return std::ranges::find(entry.second, deadSlotKey) != entry.second.end();
                          });
    if (!inLayout) return;
    auto holds = [&](ExtraKind kind) {
        return std::ranges::any_of(settings->extraItems, [&](const ExtraItemSpec& spec) { return spec.kind == kind; });
    };
    // The system's Siri and Time Machine items share this key, so the slot is given up only when
    // both have an own extra; with one replaced, the other may still need it.
    if (!holds(ExtraKind::siri) || !holds(ExtraKind::timeMachine)) return;
    if (showsSystemUIServerItem(taken, false)) return;
    dropDeadSlot();
}

void AppState::dropDeadSlot() {
    DefaultsValue::Dictionary record;
    SectionModel model = settings->sectionModel;
    if (auto found = model.assignments.find(deadSlotKey); found != model.assignments.end())
        record["section"] = DefaultsValue{std::string(toRaw(found->second))};
    // Notes the first section whose order names the key, with the position before anything is
    // erased: for A, key, B the index is 1.
    for (const auto& [section, list] : model.order) {
        auto at = std::ranges::find(list, deadSlotKey);
        if (at == list.end()) continue;
        record["orderSection"] = DefaultsValue{std::string(toRaw(section))};
        record["index"] = DefaultsValue{static_cast<std::int64_t>(at - list.begin())};
        break;
    }
    bool changed = model.assignments.erase(deadSlotKey) > 0;
    // The erase stands left of the || so that it runs for all the lists; the other way round the
    // first success would skip the rest.
    for (auto& [section, list] : model.order) changed = std::erase(list, deadSlotKey) > 0 || changed;
    lastSeenAt.modify([](auto& seen) { seen.erase(deadSlotKey); });
    // Nothing was in the layout, so a slot remembered earlier is not overwritten with an empty
    // record.
    if (!changed) return;
    settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
    env.defaults->set(slotDefaultsKey, record);
    log("apple extras: dropped dead slot " + deadSlotKey.rawValue() + " (remembered " + describe(record) + ")");
    saveSettings();
}

void AppState::restoreDeadSlot() {
    auto stored = env.defaults->dictionary(slotDefaultsKey);
    if (!stored) return;
    const DefaultsValue::Dictionary slot = *stored;
    // The record is used up here, before it is read, so a slot is restored at most once even if
    // its content turns out to be unusable.
    env.defaults->remove(slotDefaultsKey);
    SectionModel model = settings->sectionModel;
    // A missing entry and one that is not a string give the same answer, and the part that needs
    // it is skipped.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = slot.find(key);
        if (found == slot.end()) return std::nullopt;
        if (const auto* string = std::get_if<std::string>(&found->second.value)) return *string;
        return std::nullopt;
    };
    // Assignment and position are restored independently: an unknown section name loses one
    // without the other.
    if (auto name = text("section"))
        if (auto section = fromRaw<Section>(*name)) Roster::assign(deadSlotKey, *section, model.assignments);
    if (auto name = text("orderSection"))
        if (auto section = fromRaw<Section>(*name)) {
            auto list = model.order[*section];
            std::erase(list, deadSlotKey);
            // Without a usable index the key goes to the end. A stored index is clamped to the
            // list as it is now: 5 in a list of three becomes 3, and a negative one becomes 0.
            std::size_t at = list.size();
            if (auto index = slot.find("index"); index != slot.end())
                if (const auto* integer = std::get_if<std::int64_t>(&index->second.value))
                    at = static_cast<std::size_t>(std::clamp<std::int64_t>(*integer, 0, static_cast<std::int64_t>(list.size())));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), deadSlotKey);
            model.order[*section] = list;
        }
    settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
    log("apple extras: restored slot " + deadSlotKey.rawValue() + " → " +
        std::string(toRaw(Roster::section(deadSlotKey, model.assignments))));
    saveSettings();
}

} // namespace trelis
