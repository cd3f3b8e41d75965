/*
 * Loads and saves the settings as one JSON document under one storage key. A table of field
 * codings drives both directions: `load` parses the bytes and `decode` reads each field on its
 * own, noting in `Kept` whatever did not survive the round trip; `save` encodes the fields in
 * table order and puts the kept content back. The `Kept` that `load` filled therefore has to be
 * passed to later saves, or content this code cannot read is lost. The remaining methods derive
 * answers about displays, rehiding and extras from the fields, except `migrateFocusExtraRules`,
 * which edits the extras.
 */
#include "core/model/SettingsStore.h"

#include "core/model/ItemID.h"
#include "core/model/JSONCoding.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trelis {

namespace {

using OJson = nlohmann::ordered_json;

// One key of the stored document: how its field is written and read. `decode` leaves the field
// alone and returns false when the stored value cannot be read as the field's type.
struct FieldCoding {
    // A view, not a copy, so it must refer to text that outlives the static table, such as a
    // literal.
    std::string_view key;
    // An empty result leaves the field out of the document.
    std::optional<OJson> (*encode)(const SettingsStore&);
    bool (*decode)(const Json&, SettingsStore&);
};

// The member is a template argument, so the lambdas capture nothing and convert to the plain
// function pointers of `FieldCoding`. The field is assigned only after a successful read; the
// other codings follow the same pattern.
template <auto Member> FieldCoding boolField(std::string_view key) {
    return {key, [](const SettingsStore& s) -> std::optional<OJson> { return OJson(s.*Member); },
            [](const Json& value, SettingsStore& s) {
                const auto read = JSONCoding::readBool(value);
                if (read) {
                    s.*Member = *read;
                }
                return read.has_value();
            }};
}

template <auto Member> FieldCoding enumField(std::string_view key) {
    return {key, [](const SettingsStore& s) -> std::optional<OJson> { return OJson(std::string(toRaw(s.*Member))); },
            [](const Json& value, SettingsStore& s) {
                using E = std::remove_cvref_t<decltype(s.*Member)>;
                const auto read = JSONCoding::rawFromJSON<E>(value);
                if (read) {
                    s.*Member = *read;
                }
                return read.has_value();
            }};
}

// An optional hot key: none is left out; a bad value leaves the field (its default) alone.
template <auto Member> FieldCoding hotkeyField(std::string_view key) {
    return {key,
            [](const SettingsStore& s) -> std::optional<OJson> {
                const auto& spec = s.*Member;
                if (!spec) {
                    return std::nullopt;
                }
                return spec->toJSON();
            },
            [](const Json& value, SettingsStore& s) {
                auto read = HotkeySpec::fromJSON(value);
                if (read) {
                    s.*Member = std::move(*read);
                }
                return read.has_value();
            }};
}

// A member record with its own `toJSON` and `fromJSON`.
template <auto Member> FieldCoding recordField(std::string_view key) {
    return {key, [](const SettingsStore& s) -> std::optional<OJson> { return OJson((s.*Member).toJSON()); },
            [](const Json& value, SettingsStore& s) {
                using R = std::remove_cvref_t<decltype(s.*Member)>;
                auto read = R::fromJSON(value);
                if (read) {
                    s.*Member = std::move(*read);
                }
                return read.has_value();
            }};
}

// The element type is taken from the list itself and needs its own `toJSON` and `fromJSON`.
template <auto Member> FieldCoding listField(std::string_view key) {
    return {key,
            [](const SettingsStore& s) -> std::optional<OJson> {
                OJson out = OJson::array();
                for (const auto& element : s.*Member) {
                    out.push_back(element.toJSON());
                }
                return out;
            },
            [](const Json& value, SettingsStore& s) {
                using T = typename std::remove_cvref_t<decltype(s.*Member)>::value_type;
                auto read = JSONCoding::listFrom(value, [](const Json& element) { return T::fromJSON(element); });
                if (read) {
                    s.*Member = std::move(*read);
                }
                return read.has_value();
            }};
}

template <auto Member> FieldCoding textSetField(std::string_view key) {
    return {key,
            [](const SettingsStore& s) -> std::optional<OJson> {
                OJson out = OJson::array();
                for (const auto& text : s.*Member) {
                    out.push_back(text);
                }
                return out;
            },
            [](const Json& value, SettingsStore& s) {
                auto read = JSONCoding::setFrom<TextSet>(value, JSONCoding::readString);
                if (read) {
                    s.*Member = std::move(*read);
                }
                return read.has_value();
            }};
}

// The members of an object, appended as they are: an ordered object's own insertion searches every
// member before it for the name, which makes a large map's object quadratic to build.
using Members = OJson::object_t;
void appendMember(Members& members, std::string name, OJson value) {
    // Goes past the ordered map's own `emplace` to its vector base, so no check for duplicates
    // runs. The caller must know that the name is not there yet, or the written object would hold
    // it twice.
    members.Members::Container::emplace_back(std::move(name), std::move(value));
}

// A map whose keys are distinct texts as an object in the map's order.
template <class Map, class Encode> OJson objectOfDistinctKeys(const Map& map, Encode encode) {
    OJson out = OJson::object();
    auto& members = out.get_ref<Members&>();
    members.reserve(map.size());
    for (const auto& [name, value] : map) appendMember(members, name, encode(value));
    return out;
}

// `textMapField` picks among these by the map's value type, so a map with another value type needs
// an overload here.
OJson encodeValue(const HotkeySpec& spec) { return spec.toJSON(); }
OJson encodeValue(const std::string& text) { return OJson(text); }
OJson encodeValue(DisplayBehavior behavior) { return OJson(std::string(toRaw(behavior))); }
OJson encodeValue(RevealTarget target) { return OJson(std::string(toRaw(target))); }

// A map keyed by text, read whole: one bad value empties it.
template <auto Member, auto Decode> FieldCoding textMapField(std::string_view key) {
    return {key,
            [](const SettingsStore& s) -> std::optional<OJson> {
                return objectOfDistinctKeys(s.*Member, [](const auto& value) { return encodeValue(value); });
            },
            [](const Json& value, SettingsStore& s) {
                using M = std::remove_cvref_t<decltype(s.*Member)>;
                auto read = JSONCoding::mapFromObject<M>(value, Decode);
                if (read) {
                    s.*Member = std::move(*read);
                }
                return read.has_value();
            }};
}

std::optional<HotkeySpec> decodeHotkey(const Json& value) { return HotkeySpec::fromJSON(value); }

// Unlike every other collection, the per-display targets are read entry by entry.
FieldCoding displayRevealTargetsField() {
    return {"displayRevealTargets",
            [](const SettingsStore& s) -> std::optional<OJson> {
                return objectOfDistinctKeys(s.displayRevealTargets, [](RevealTarget target) { return encodeValue(target); });
            },
            [](const Json& value, SettingsStore& s) {
                if (!value.is_object()) {
                    return false;
                }
                // Built aside and then swapped in whole. Of two entries, one with a known target
                // and one with unknown text, the first is read and the second skipped, and the
                // read still succeeds. `decode` sees that the result encodes to less than was
                // stored and keeps the stored object, so the skipped entry is not lost on saving.
                TextKeyedMap<RevealTarget> targets;
                for (const auto& [name, element] : value.items()) {
                    if (const auto target = JSONCoding::rawFromJSON<RevealTarget>(element)) {
                        targets.insert_or_assign(name, *target);
                    }
                }
                s.displayRevealTargets = std::move(targets);
                return true;
            }};
}

FieldCoding rehideDelayField() {
    return {"rehideDelay", [](const SettingsStore& s) -> std::optional<OJson> { return OJson(s.rehideDelay); },
            [](const Json& value, SettingsStore& s) {
                const auto read = JSONCoding::readDouble(value);
                if (read) {
                    s.rehideDelay = *read;
                }
                return read.has_value();
            }};
}

// Any text but "panel" or "row" reads as the menu bar.
FieldCoding hiddenIconsInField() {
    return {"hiddenIconsIn",
            [](const SettingsStore& s) -> std::optional<OJson> { return OJson(std::string(toRaw(s.hiddenIconsIn))); },
            [](const Json& value, SettingsStore& s) {
                // Because unknown text still counts as read, it is the comparison in `decode` that
                // notices it: the menu bar's own text differs from what was stored, so the stored
                // text is kept and written back until the setting changes.
                const auto read = revealTargetFromJSON(value);
                if (read) {
                    s.hiddenIconsIn = *read;
                }
                return read.has_value();
            }};
}

// In the order the document is written.
const std::array<FieldCoding, 37>& fieldCodings() {
    using S = SettingsStore;
    // Built once, on the first call. The size has to match the list: with a larger one the surplus
    // entries would hold null function pointers, which `save` would call. A new setting needs a
    // line here to be stored at all, and a term in `operator==` to count as a change.
    static const std::array<FieldCoding, 37> fields{
        boolField<&S::onboardingCompleted>("onboardingCompleted"),
        boolField<&S::launchAtLogin>("launchAtLogin"),
        boolField<&S::showStatusItem>("showStatusItem"),
        hotkeyField<&S::hotkey>("hotkey"),
        hotkeyField<&S::settingsHotkey>("settingsHotkey"),
        hotkeyField<&S::alwaysHiddenHotkey>("alwaysHiddenHotkey"),
        hotkeyField<&S::searchHotkey>("searchHotkey"),
        hotkeyField<&S::alwaysHiddenOnlyHotkey>("alwaysHiddenOnlyHotkey"),
        textMapField<&S::itemHotkeys, decodeHotkey>("itemHotkeys"),
        textMapField<&S::itemAliases, JSONCoding::readString>("itemAliases"),
        recordField<&S::revealTriggers>("revealTriggers"),
        boolField<&S::autoRehide>("autoRehide"),
        rehideDelayField(),
        boolField<&S::rehideOnClickElsewhere>("rehideOnClickElsewhere"),
        enumField<&S::revealAnimation>("revealAnimation"),
        boolField<&S::hideSystemExtras>("hideSystemExtras"),
        boolField<&S::showMediaControls>("showMediaControls"),
        listField<&S::extraItems>("extraItems"),
        recordField<&S::sectionModel>("sectionModel"),
        listField<&S::separators>("separators"),
        boolField<&S::showSectionDivider>("showSectionDivider"),
        enumField<&S::displayTemplate>("displayTemplate"),
        textMapField<&S::displayOverrides, JSONCoding::rawFromJSON<DisplayBehavior>>("displayOverrides"),
        displayRevealTargetsField(),
        boolField<&S::notifyOnUpdates>("notifyOnUpdates"),
        boolField<&S::barRightClickMenu>("barRightClickMenu"),
        boolField<&S::betaUpdates>("betaUpdates"),
        enumField<&S::statusIconStyle>("statusIconStyle"),
        recordField<&S::chevronMenu>("chevronMenu"),
        hotkeyField<&S::notificationCenterHotkey>("notificationCenterHotkey"),
        boolField<&S::showLiveActivities>("showLiveActivities"),
        textSetField<&S::hiddenLiveActivities>("hiddenLiveActivities"),
        textSetField<&S::seededLiveActivityDefaults>("seededLiveActivityDefaults"),
        recordField<&S::orderEdits>("orderEdits"),
        hiddenIconsInField(),
        recordField<&S::panel>("panel"),
        recordField<&S::showRules>("showRules"),
    };
    return fields;
}

// Reads every field on its own; with `kept`, notes each stored value that did not come through
// whole, with the JSON of what was read from it.
SettingsStore decode(const Json& object, SettingsStore::Kept* kept) {
    // Starts from the defaults, so a field whose key is missing keeps its default and is not noted
    // in `kept`. One unreadable field does not affect the others.
    SettingsStore settings;
    for (const auto& field : fieldCodings()) {
        const Json* stored = JSONCoding::member(object, field.key);
        if (stored == nullptr) {
            continue;
        }
        bool read = false;
        try {
            // A JSON exception thrown by one decoder counts as an unreadable value for that field
            // instead of ending the whole load.
            read = field.decode(*stored, settings);
        } catch (const nlohmann::json::exception&) {
            read = false;
        }
        if (kept == nullptr) {
            continue;
        }
        // Encoding the field again shows whether anything was lost. After a failed read this is
        // the encoding of the default, so `save` can later tell an untouched field, which encodes
        // the same, from one the user changed. A successful read is noted too when the stored
        // value held more than comes back out.
        auto asRead = field.encode(settings);
        if (!read || !asRead || Json(*asRead) != *stored) {
            kept->fields.insert_or_assign(std::string(field.key), SettingsStore::Kept::Field{*stored, std::move(asRead)});
        }
    }
    if (kept != nullptr) {
        // Top-level names without a coding are carried along untouched; `save` writes them after
        // the known fields.
        for (const auto& [name, value] : object.items()) {
            const bool known = std::ranges::any_of(fieldCodings(), [&](const auto& field) { return field.key == name; });
            if (!known) kept->unknownKeys.insert_or_assign(name, value);
        }
    }
    return settings;
}

// The members a stored value holds that this version did not read (a newer version's), at every
// depth, laid onto `fresh`, the value about to be written. A list entry is matched to what was
// stored for it by its "id" where it has one, else by its place when the list read back whole.
OJson keepUnread(const Json& stored, const OJson& asRead, OJson fresh) {
    // For example, stored {"a":1,"b":{"x":1,"y":2}}, read as {"a":1,"b":{"x":1}} and now
    // {"a":5,"b":{"x":3}}, gives {"a":5,"b":{"x":3,"y":2}}: the new values win, and the unread "y"
    // is added. Where the three values are not all objects or all arrays, `fresh` is returned as
    // it is.
    if (stored.is_object() && asRead.is_object() && fresh.is_object()) {
        auto& freshMembers = fresh.get_ref<Members&>();
        const auto& readMembers = asRead.get_ref<const Members&>();
        // Each member's place by name, so that a large object is matched in one pass.
        std::unordered_map<std::string_view, Members::iterator> freshAt;
        std::unordered_map<std::string_view, Members::const_iterator> readAt;
        for (auto member = freshMembers.begin(); member != freshMembers.end(); ++member)
            freshAt.emplace(member->first, member);
        for (auto member = readMembers.begin(); member != readMembers.end(); ++member) readAt.emplace(member->first, member);
        std::vector<std::pair<std::string, OJson>> unread;
        for (const auto& [name, value] : stored.items()) {
            const auto read = readAt.find(name);
            const auto written = freshAt.find(name);
            // A member that was not read is carried over unless `fresh` already has that name. One
            // that was read but is absent from `fresh` was removed since loading, so it matches
            // neither branch and stays gone.
            if (read == readAt.end()) {
                if (written == freshAt.end()) unread.emplace_back(name, OJson(value));
            } else if (written != freshAt.end()) {
                auto& member = written->second->second;
                member = keepUnread(value, read->second->second, std::move(member));
            }
        }
        // Appended once every look-up into the members is done; the names are the stored
        // object's, distinct, and none is among them.
        for (auto& [name, value] : unread) appendMember(freshMembers, std::move(name), std::move(value));
        return fresh;
    }
    if (!stored.is_array() || !asRead.is_array() || !fresh.is_array()) return fresh;
    const auto idOf = [](const auto& entry) -> std::optional<std::string> {
        if (!entry.is_object()) return std::nullopt;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) return std::nullopt;
        return id->template get<std::string>();
    };
    // Equal sizes are taken to mean that position n in what was read came from position n in what
    // was stored. With different sizes positions say nothing, and entries can be matched by id
    // alone.
    const bool wholeList = stored.size() == asRead.size();
    // Where each id stands: the first entry that holds it in what was read, the last in what was
    // stored.
    std::unordered_map<std::string, std::size_t> readAtID, storedAtID;
    for (std::size_t at = 0; at < asRead.size(); ++at)
        if (auto id = idOf(asRead[at])) readAtID.emplace(std::move(*id), at);
    if (!wholeList)
        for (std::size_t at = 0; at < stored.size(); ++at)
            if (auto id = idOf(stored[at])) storedAtID.insert_or_assign(std::move(*id), at);
    for (std::size_t index = 0; index < fresh.size(); ++index) {
        // An entry with an id is matched by that id even after reordering: if A and B were read
        // and B now comes first, B still finds position 1. An id that was not read belongs to a
        // new entry, which gets nothing added; an entry without an id falls back to its position.
        const auto id = idOf(fresh[index]);
        std::optional<std::size_t> readAt;
        if (id) {
            if (const auto found = readAtID.find(*id); found != readAtID.end()) readAt = found->second;
        } else if (wholeList && index < asRead.size()) {
            readAt = index;
        }
        if (!readAt) continue;
        const Json* storedEntry = nullptr;
        if (wholeList) {
            storedEntry = &stored[*readAt];
        } else if (id) {
            if (const auto found = storedAtID.find(*id); found != storedAtID.end()) storedEntry = &stored[found->second];
        }
        if (storedEntry != nullptr) fresh[index] = keepUnread(*storedEntry, asRead[*readAt], std::move(fresh[index]));
    }
    return fresh;
}

// Walks both maps in step, pairing entries by position, so equal maps must iterate in the same
// order. The size check comes first because `std::equal` is given no end for the second range.
// Keys are compared through `TextEquality`, not with the map's own operator.
template <class Map, class Same> bool sameEntries(const Map& a, const Map& b, Same same) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
               return TextEquality::equal(x.first, y.first) && same(x.second, y.second);
           });
}

template <class Set> bool sameTexts(const Set& a, const Set& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return TextEquality::equal(x, y);
           });
}

} // namespace

// Written out by hand because the text-keyed maps and the text sets need the helpers above. `save`
// relies on it to recognise untouched defaults: a field missing here could differ from its default
// and still be taken for unchanged.
bool SettingsStore::operator==(const SettingsStore& other) const {
    const auto equalValues = [](const auto& a, const auto& b) { return a == b; };
    const auto equalTexts = [](const std::string& a, const std::string& b) { return TextEquality::equal(a, b); };
    return onboardingCompleted == other.onboardingCompleted && launchAtLogin == other.launchAtLogin &&
           showStatusItem == other.showStatusItem && statusIconStyle == other.statusIconStyle &&
           hotkey == other.hotkey && settingsHotkey == other.settingsHotkey &&
           alwaysHiddenHotkey == other.alwaysHiddenHotkey && searchHotkey == other.searchHotkey &&
           alwaysHiddenOnlyHotkey == other.alwaysHiddenOnlyHotkey &&
           sameEntries(itemHotkeys, other.itemHotkeys, equalValues) &&
           sameEntries(itemAliases, other.itemAliases, equalTexts) && revealTriggers == other.revealTriggers &&
           autoRehide == other.autoRehide && rehideDelay == other.rehideDelay &&
           rehideOnClickElsewhere == other.rehideOnClickElsewhere && revealAnimation == other.revealAnimation &&
           hiddenIconsIn == other.hiddenIconsIn && panel == other.panel &&
           hideSystemExtras == other.hideSystemExtras && showSectionDivider == other.showSectionDivider &&
           barRightClickMenu == other.barRightClickMenu && chevronMenu == other.chevronMenu &&
           notificationCenterHotkey == other.notificationCenterHotkey &&
           showLiveActivities == other.showLiveActivities &&
           sameTexts(hiddenLiveActivities, other.hiddenLiveActivities) &&
           sameTexts(seededLiveActivityDefaults, other.seededLiveActivityDefaults) &&
           notifyOnUpdates == other.notifyOnUpdates && betaUpdates == other.betaUpdates &&
           showMediaControls == other.showMediaControls && extraItems == other.extraItems &&
           showRules == other.showRules && sectionModel == other.sectionModel && orderEdits == other.orderEdits &&
           separators == other.separators && displayTemplate == other.displayTemplate &&
           sameEntries(displayOverrides, other.displayOverrides, equalValues) &&
           sameEntries(displayRevealTargets, other.displayRevealTargets, equalValues);
}

DisplayBehavior SettingsStore::displayBehavior(std::optional<std::string_view> displayKey) const {
    if (displayKey) {
        if (const auto found = displayOverrides.find(*displayKey); found != displayOverrides.end()) {
            return found->second;
        }
    }
    return displayTemplate;
}

// An empty list gives false, and a display without a key is judged by `displayTemplate`.
bool SettingsStore::anyDisplayShowsAll(const std::vector<std::optional<std::string>>& displayKeys) const {
    return std::any_of(displayKeys.begin(), displayKeys.end(), [this](const std::optional<std::string>& key) {
        const auto view = key ? std::optional<std::string_view>(*key) : std::nullopt;
        return displayBehavior(view) == DisplayBehavior::alwaysShowAll;
    });
}

RevealTarget SettingsStore::revealTarget(std::optional<std::string_view> displayKey) const {
    return revealTargetOverride(displayKey).value_or(hiddenIconsIn);
}

// Tells a display's own target apart from the general one: none means that the display has no
// entry or no key, and `revealTarget` then falls back to `hiddenIconsIn`.
std::optional<RevealTarget> SettingsStore::revealTargetOverride(std::optional<std::string_view> displayKey) const {
    if (!displayKey) {
        return std::nullopt;
    }
    const auto found = displayRevealTargets.find(*displayKey);
    if (found == displayRevealTargets.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Counts the stored target of every display, whether or not that display is connected.
bool SettingsStore::revealsOutsideBarAnywhere() const {
    return hiddenIconsIn != RevealTarget::menuBar ||
           std::any_of(displayRevealTargets.begin(), displayRevealTargets.end(),
                       [](const auto& entry) { return entry.second != RevealTarget::menuBar; });
}

RehidePolicy SettingsStore::rehidePolicy() const {
    RehidePolicy policy;
    policy.autoRehide = autoRehide;
    policy.delay = rehideDelay;
    policy.rehideOnClickElsewhere = rehideOnClickElsewhere;
    return policy;
}

bool SettingsStore::wantsBarRightClickMenu() const {
    // Without the status item, the bar's right click is the only way into the menu.
    return barRightClickMenu || !showStatusItem;
}

bool SettingsStore::hasReplacementExtra() const {
    return std::any_of(extraItems.begin(), extraItems.end(),
                       [](const ExtraItemSpec& extra) { return replacementKinds().contains(extra.kind); });
}

// Extras of a replacement kind have the same effect as the setting itself, so turning
// `hideSystemExtras` off does not make this false while such an extra exists.
bool SettingsStore::holdsSystemExtrasHidden() const {
    return hideSystemExtras || hasReplacementExtra();
}

std::vector<ExtraItemSpec> SettingsStore::extraItemsToHost(bool screenRecordingGranted) const {
    if (hostsLiveActivityExtra(screenRecordingGranted)) {
        return extraItems;
    }
    std::vector<ExtraItemSpec> hosted;
    std::copy_if(extraItems.begin(), extraItems.end(), std::back_inserter(hosted),
                 [](const ExtraItemSpec& extra) { return extra.kind != ExtraKind::liveActivity; });
    return hosted;
}

bool SettingsStore::hostsLiveActivityExtra(bool screenRecordingGranted) const {
    // One condition is enough. The result is false only with screen recording granted, live
    // activities shown and none of them hidden; `extraItemsToHost` then leaves out the
    // `liveActivity` extras and keeps the order of the rest.
    return !screenRecordingGranted || !showLiveActivities || !hiddenLiveActivities.empty();
}

// Gives Focus extras that sit in a hidden section the `whenActive` rule and returns the section of
// each one changed, so a section can appear twice. Extras that are visible, or whose effective
// rule is `whenActive` already, are passed over. The section assignments stay as they are, and
// storing the result is left to the caller.
std::vector<Section> SettingsStore::migrateFocusExtraRules() {
    std::vector<Section> changed;
    for (auto& extra : extraItems) {
        if (extra.kind != ExtraKind::focus) {
            continue;
        }
        // An extra's assignment is looked up by the roster key of its status item, built from the
        // program's own bundle identifier and the extra's autosave name.
        const auto key = ItemID::status(TrelisBundle::ownID(), extra.autosaveName()).rosterKey();
        const auto assigned = sectionModel.assignments.find(key);
        if (assigned == sectionModel.assignments.end() || assigned->second == Section::visible) {
            continue;
        }
        if (extra.effectiveShowRule() == ExtraShowRule::whenActive) {
            continue;
        }
        extra.showRule = ExtraShowRule::whenActive;
        changed.push_back(assigned->second);
    }
    return changed;
}

namespace {

// Searches arrays and objects at every depth; integers, texts, booleans and null pass. It is a
// template because `save` checks both freshly encoded ordered values and kept `Json` values.
template <class AnyJson> bool allNumbersFinite(const AnyJson& value) {
    if (value.is_number_float()) return std::isfinite(value.template get<double>());
    if (value.is_structured())
        for (const auto& element : value)
            if (!allNumbersFinite(element)) return false;
    return true;
}

} // namespace

// Does not fail: with nothing stored or nothing readable, the settings are the defaults. The two
// cases differ in `kept`, where `holdsUnreadableDocument` and a reason are set if something is
// stored that cannot be used.
SettingsStore::Loaded SettingsStore::load(const SettingsStorage& storage) {
    Loaded loaded;
    const auto bytes = storage.data(defaultsKey);
    if (!bytes) {
        // Something of the wrong kind is still the user's; leave it until there is something to save.
        loaded.kept.holdsUnreadableDocument = storage.contains(defaultsKey);
        if (loaded.kept.holdsUnreadableDocument) loaded.kept.unreadableReason = "the stored value is not data";
        return loaded;
    }
    const auto parsed = JSONCoding::parse(*bytes);
    if (!parsed || !parsed->is_object()) {
        loaded.kept.holdsUnreadableDocument = true;
        loaded.kept.unreadableReason = !parsed ? (parsed.error() == JSONCoding::ParseError::tooDeep
                                                      ? "the JSON nests too deeply"
                                                      : "not JSON")
                                               : "the JSON is not an object";
        return loaded;
    }
    loaded.settings = decode(*parsed, &loaded.kept);
    return loaded;
}

// Builds the whole text first and touches storage once, at the end, so an encoding error leaves
// the stored document as it was. `kept` is changed only after the write succeeded; until then it
// still describes what is in storage, and the same call can be repeated.
std::expected<void, SettingsStore::SaveError> SettingsStore::save(const SettingsStore& settings,
                                                                  SettingsStorage& storage, Kept& kept) {
    // Saving untouched defaults over an unreadable document would destroy it for no gain, so this
    // reports success without writing. Once any setting differs from its default, the document is
    // replaced.
    if (kept.holdsUnreadableDocument && settings == SettingsStore{}) {
        return {};
    }
    std::string text;
    // Kept fields the settings changed: what is written for each now, and what it was made from.
    std::vector<std::pair<std::string, Kept::Field>> superseded;
    // The document is written a member at a time, each member's tree let go once its text is
    // written, so that a large document is never held as a tree beside the settings and its text.
    // The text is what a dump of the whole object would be.
    bool finite = true;
    const auto write = [&](std::string_view name, const auto& value) {
        // JSON has no form for a NaN or an infinity (it would be written as null and read back as
        // the default), so such a value is not saved at all.
        finite = finite && allNumbersFinite(value);
        // Empty text means that this is the first member, which opens the object; each later one
        // is preceded by a comma. The name is dumped as a JSON value so that it is quoted and
        // escaped.
        text += text.empty() ? '{' : ',';
        text += OJson(std::string(name)).dump();
        text += ':';
        text += value.dump();
    };
    try {
        for (const auto& field : fieldCodings()) {
            auto value = field.encode(settings);
            const auto keptField = kept.fields.find(field.key);
            if (keptField != kept.fields.end()) {
                // The field still encodes to what was read, so the user has not changed it and the
                // stored value goes back exactly as it was. A text stored where a number belongs
                // thus survives until that setting is changed.
                if (value == keptField->second.asRead) {
                    write(field.key, keptField->second.stored);
                    continue;
                }
                // What a newer version stored inside the field stays, also once this one changes it.
                std::optional<OJson> written = value;
                // Merging needs both a value to write and one that was read. A cleared hot key has
                // no value, so nothing is written and its stored form goes; a field that encoded
                // to nothing on loading has no basis for comparison, so its new value is written
                // alone.
                if (value && keptField->second.asRead)
                    written = keepUnread(keptField->second.stored, *keptField->second.asRead, *value);
                superseded.emplace_back(std::string(field.key),
                                        Kept::Field{written ? Json(*written) : Json(), value});
                if (written) write(field.key, *written);
                continue;
            }
            if (value) write(field.key, *value);
        }
        // Names no field has, each once.
        for (const auto& [name, value] : kept.unknownKeys) write(name, value);
        text += text.empty() ? "{}" : "}";
    } catch (const nlohmann::json::exception&) {
        // Text that is not valid UTF-8 cannot be written; the previous document stays.
        return std::unexpected(SaveError::encodingFailed);
    }
    // Checked once after all members are written. Kept and unknown values went through the same
    // check, so a number that is not finite in one of them stops the save as well.
    if (!finite) return std::unexpected(SaveError::encodingFailed);
    if (!storage.setData(defaultsKey, text)) {
        return std::unexpected(SaveError::writeFailed);
    }
    // Brings `kept` in line with the text just stored, so that the next save compares against it.
    // If the merge added nothing, the written value equals the plain encoding and the entry is
    // dropped; a field left out of the document has no `asRead` and is dropped too.
    for (auto& [key, field] : superseded) {
        // Still kept while what was written holds more than this version reads.
        if (field.asRead && field.stored != Json(*field.asRead)) kept.fields.insert_or_assign(key, std::move(field));
        else kept.fields.erase(key);
    }
    // The readable document has replaced the old value, so later saves must no longer skip
    // untouched defaults: setting everything back to its default has to be written as well.
    kept.holdsUnreadableDocument = false;
    kept.unreadableReason.clear();
    return {};
}

} // namespace trelis
