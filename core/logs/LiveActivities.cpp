/*
 * Keeps the list of live activities in step with log lines and carries it across a restart.
 * Descriptor lines tell who asked for an activity and are remembered until a create line opens it;
 * departure and remote lines close it and note the end. The saved state goes through JSON, and
 * merge joins it with what the log has told since, marking the result as from before until a
 * create line confirms it. The list is kept oldest first, because newest and newestSplit read it
 * from the back.
 */
#include "core/logs/LiveActivities.h"

#include "core/logs/LogLineText.h"
#include "core/model/JSONCoding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <set>

namespace trelis {

namespace {

using LogLineText::after;
using LogLineText::startsWith;
using Seconds = std::chrono::duration<double>;

// descriptorLine writes this same text, so the two must be changed together.
constexpr std::string_view descriptorMarker = "ActivityDescriptor(id: \"";
// Lines are matched by this much of the id in upper case, so a full id in one line meets a
// shortened one in another.
constexpr std::size_t idLength = 8;
// Remembered requesters past this many are trimmed to the live activities.
constexpr std::size_t rememberedRequesters = 32;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The id at the start of text: its first 8 hexadecimal digits in upper case, none when the
// leading run of hexadecimal digits is shorter.
std::optional<std::string> leadingID(std::string_view text) {
    // The length is tested first, because the range handed to all_of must not reach past the text.
    if (text.size() < idLength || !std::all_of(text.begin(), text.begin() + idLength, isHexDigit)) {
        return std::nullopt;
    }
    std::string id(text.substr(0, idLength));
    // "3f2a90bc-11" gives "3F2A90BC".
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    return id;
}

// The value after marker up to the first ",", ")" or white space; none when missing or empty.
std::optional<std::string> descriptorValue(std::string_view text, std::string_view marker) {
    const auto rest = after(text, marker);
    if (!rest) return std::nullopt;
    const auto value = LogLineText::upToWhiteSpaceOr(*rest, ",)");
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

std::string lowercased(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

Json instantsJSON(const std::map<std::string, Instant>& instants) {
    return JSONCoding::objectOf(instants, [](Instant at) { return JSONCoding::instantJSON(at); });
}

std::optional<std::map<std::string, Instant>> instantsFromJSON(const Json& value) {
    return JSONCoding::mapFromObject<std::map<std::string, Instant>>(value, JSONCoding::instantFromJSON);
}

} // namespace

// MARK: - JSON

Json LiveActivity::toJSON() const {
    Json out = Json::object();
    out["id"] = id;
    JSONCoding::putOptional(out, "bundleID", bundleID);
    JSONCoding::putOptional(out, "hostBundleID", hostBundleID);
    out["startedAt"] = JSONCoding::instantJSON(startedAt);
    out["agent"] = agent;
    out["fromBefore"] = fromBefore;
    return out;
}

// A record is read whole or refused: a missing required member or one of the wrong kind gives
// none.
std::optional<LiveActivity> LiveActivity::fromJSON(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* id = JSONCoding::member(value, "id");
    const Json* startedAt = JSONCoding::member(value, "startedAt");
    const Json* agent = JSONCoding::member(value, "agent");
    const Json* fromBefore = JSONCoding::member(value, "fromBefore");
    if (!id || !startedAt || !agent || !fromBefore) return std::nullopt;
    auto readID = JSONCoding::readString(*id);
    const auto readStart = JSONCoding::instantFromJSON(*startedAt);
    const auto readAgent = JSONCoding::readInt(*agent);
    const auto readFromBefore = JSONCoding::readBool(*fromBefore);
    auto bundle = JSONCoding::readOptional(value, "bundleID", JSONCoding::readString);
    auto host = JSONCoding::readOptional(value, "hostBundleID", JSONCoding::readString);
    if (!readID || !readStart || !readAgent || !readFromBefore || !bundle || !host) return std::nullopt;
    // The number is checked before it is narrowed, since 3000000000 would otherwise turn into
    // another process's number.
    if (*readAgent < std::numeric_limits<std::int32_t>::min() || *readAgent > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return LiveActivity{
        std::move(*readID), std::move(*bundle), std::move(*host), *readStart,
        static_cast<std::int32_t>(*readAgent), *readFromBefore,
    };
}

Json LiveActivities::Saved::toJSON() const {
    Json out = Json::object();
    out["active"] = JSONCoding::arrayOf(active, [](const LiveActivity& activity) { return activity.toJSON(); });
    out["ended"] = instantsJSON(ended);
    return out;
}

// Both members must be present and readable; a half-read state is not handed on.
std::optional<LiveActivities::Saved> LiveActivities::Saved::fromJSON(const Json& value) {
    const Json* activeJSON = JSONCoding::member(value, "active");
    const Json* endedJSON = JSONCoding::member(value, "ended");
    if (!activeJSON || !endedJSON) return std::nullopt;
    auto readActive = JSONCoding::listFrom(*activeJSON, LiveActivity::fromJSON);
    auto readEnded = instantsFromJSON(*endedJSON);
    if (!readActive || !readEnded) return std::nullopt;
    return Saved{std::move(*readActive), std::move(*readEnded)};
}

std::string LiveActivities::Saved::toText() const { return JSONCoding::dump(toJSON()); }

// Text that cannot be read gives an empty state, so the caller needs no error path.
LiveActivities::Saved LiveActivities::Saved::fromText(std::string_view text) {
    const auto parsed = JSONCoding::parse(text);
    if (!parsed) return {};
    return fromJSON(*parsed).value_or(Saved{});
}

// MARK: - Log lines

std::optional<std::string> LiveActivities::activityID(std::string_view prefix, std::string_view line) {
    // The prefix has to open the line and the id has to follow it at once; anything else gives
    // none.
    if (!startsWith(line, prefix)) return std::nullopt;
    return leadingID(line.substr(prefix.size()));
}

std::vector<LiveActivities::Descriptor> LiveActivities::descriptors(std::string_view line) {
    std::vector<Descriptor> out;
    LogLineText::forEachPieceAfter(line, descriptorMarker, [&](std::string_view text) {
        auto id = leadingID(text);
        auto requester = descriptorValue(text, "requester: ");
        // An entry without a readable id or requester is skipped and the others still count. The
        // containing process may be missing.
        if (!id || !requester) return;
        out.push_back(Descriptor{std::move(*id), std::move(*requester), descriptorValue(text, "containingProcess: ")});
    });
    return out;
}

// Builds the pair of lines that apply understands, in the order it needs: the descriptor first, so
// that the requester is known when the create line opens the activity. The identifier must start
// with 8 hexadecimal digits to be read back.
std::vector<std::string> LiveActivities::descriptorLine(std::string_view identifier, std::string_view requester) {
    std::string states = "Received live activity descriptor states: [ActivityDescriptor(id: \"";
    states.append(identifier).append("\", requester: ").append(requester).append(")]");
    std::string create = "Create client element for Live Activity: ";
    create.append(LogLineText::prefixCharacters(identifier, idLength));
    return {std::move(states), std::move(create)};
}

// The result speaks of the active list alone; learning a requester, a host or an end by itself
// does not count as a change. The lines have to come in log order, since a new activity is put at
// the end as the newest.
bool LiveActivities::apply(std::string_view message, Instant date, std::int32_t agent) {
    // A new agent process starts with an empty bar: the old one's activities are gone.
    bool changed = std::erase_if(active, [&](const LiveActivity& activity) { return activity.agent != agent; }) > 0;

    if (startsWith(message, "Received live activity descriptor states:")) {
        for (auto& descriptor : descriptors(message)) {
            // Remembered even when no such activity is active, because the create line carries no
            // requester.
            requesters.insert_or_assign(descriptor.id, descriptor.requester);
            if (descriptor.host) {
                hosts.insert_or_assign(descriptor.id, *descriptor.host);
            } else {
                // The newest descriptor counts as a whole, so a host from an earlier one must not
                // outlive it.
                hosts.erase(descriptor.id);
            }
            const auto found = std::find_if(active.begin(), active.end(),
                                            [&](const LiveActivity& activity) { return activity.id == descriptor.id; });
            if (found == active.end()) continue;
            // Fills a gap left when the create line came before the descriptor. A bundle already
            // known is not replaced.
            if (!found->bundleID) {
                found->bundleID = descriptor.requester;
                changed = true;
            }
            if (!found->hostBundleID && descriptor.host) {
                found->hostBundleID = descriptor.host;
                changed = true;
            }
        }
        // With 33 requesters remembered and 2 activities live, at most those 2 entries stay. Both
        // maps are trimmed by the same set, so a host does not stay behind without its requester.
        if (requesters.size() > rememberedRequesters) {
            std::set<std::string> live;
            for (const auto& activity : active) live.insert(activity.id);
            std::erase_if(requesters, [&](const auto& entry) { return !live.contains(entry.first); });
            std::erase_if(hosts, [&](const auto& entry) { return !live.contains(entry.first); });
        }
        return changed;
    }

    if (auto id = activityID("Create client element for Live Activity: ", message)) {
        const auto found = std::find_if(active.begin(), active.end(),
                                        [&](const LiveActivity& activity) { return activity.id == *id; });
        // A create line for a known activity confirms it instead of adding a second one. Its start
        // stays as it was, and it is a change only if the activity was still marked as from
        // before.
        if (found != active.end()) {
            changed = changed || found->fromBefore;
            found->fromBefore = false;
            return changed;
        }
        LiveActivity created;
        // When the requester is not known yet the bundle stays empty, and a later descriptor line
        // fills it in.
        if (const auto requester = requesters.find(*id); requester != requesters.end()) created.bundleID = requester->second;
        if (const auto host = hosts.find(*id); host != hosts.end()) created.hostBundleID = host->second;
        // Moved from only now, since both lookups above still need the id.
        created.id = std::move(*id);
        created.startedAt = date;
        created.agent = agent;
        active.push_back(std::move(created));
        return true;
    }

    auto departed = activityID("Keeping departed live activity alive: ", message);
    if (!departed) departed = activityID("Releasing kept-alive live activity: ", message);
    if (departed) {
        // The erasing stands left of the "or" on purpose: the other way round, a change already
        // noted would skip it and the activity would stay.
        changed = std::erase_if(active, [&](const LiveActivity& activity) { return activity.id == *departed; }) > 0 || changed;
        requesters.erase(*departed);
        hosts.erase(*departed);
        // Noted even for an activity that is not in the list, so that merge can turn away a saved
        // copy of it.
        ended.insert_or_assign(*departed, date);
        return changed;
    }

    constexpr std::string_view remotePrefix = "Not showing remote live activity from ";
    if (startsWith(message, remotePrefix)) {
        const auto rest = message.substr(remotePrefix.size());
        const auto colon = rest.find(':');
        // Without a colon the whole rest is the requester, and no state is looked for.
        const auto requester = rest.substr(0, colon);
        const auto remaining = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (const auto stateText = after(remaining, "state=")) {
            const auto state = LogLineText::upToWhiteSpaceOr(*stateText, ",");
            // The remote activity is already gone; nothing of ours is to end.
            if (state == "dismissed" || state == "ended") return changed;
        }
        // The line names a requester and no id, so each activity of that requester ends. One whose
        // bundle is still unknown does not match and stays.
        std::erase_if(active, [&](const LiveActivity& activity) {
            if (activity.bundleID != requester) return false;
            ended.insert_or_assign(activity.id, date);
            changed = true;
            return true;
        });
    }
    return changed;
}

// MARK: - State

void LiveActivities::merge(const std::vector<LiveActivity>& savedActive, const std::map<std::string, Instant>& savedEnded) {
    // When both sides know an end for the same id, the later one counts.
    for (const auto& [id, at] : savedEnded) {
        const auto [found, inserted] = ended.try_emplace(id, at);
        if (!inserted) found->second = std::max(found->second, at);
    }
    // For an activity known to both sides the one that started later wins; with equal starts the
    // present one stays.
    for (const auto& saved : savedActive) {
        const auto found = std::find_if(active.begin(), active.end(),
                                        [&](const LiveActivity& activity) { return activity.id == saved.id; });
        if (found == active.end()) {
            active.push_back(saved);
        } else if (saved.startedAt > found->startedAt) {
            *found = saved;
        }
    }
    // Needs both joins above to be finished. An end at 10:05 removes an activity started at 10:00,
    // but one started at 10:06 under the same id is a new run and stays.
    std::erase_if(active, [&](const LiveActivity& activity) {
        const auto end = ended.find(activity.id);
        return end != ended.end() && end->second >= activity.startedAt;
    });
    // Restores the oldest-first order after saved activities were put at the end; equal starts
    // keep their order.
    std::stable_sort(active.begin(), active.end(),
                     [](const LiveActivity& a, const LiveActivity& b) { return a.startedAt < b.startedAt; });
    // This marks activities that were in the list before the call as well. A create line clears
    // the mark, and dropFromBefore removes those still carrying it.
    for (auto& activity : active) activity.fromBefore = true;
}

// Without an agent number, age alone decides. With one, activities of other agent processes go
// too. The result does not tell of forgotten ends.
bool LiveActivities::prune(Instant now, std::optional<std::int32_t> agent) {
    const Seconds life{lifetime};
    const bool changed = std::erase_if(active, [&](const LiveActivity& activity) {
        return now - activity.startedAt >= life || (agent && activity.agent != *agent);
    }) > 0;
    // An end can be forgotten after the same lifetime: an activity it would turn away started no
    // later, so it is too old by then itself.
    std::erase_if(ended, [&](const auto& entry) { return !(now - entry.second < life); });
    return changed;
}

bool LiveActivities::dropFromBefore() {
    return std::erase_if(active, [](const LiveActivity& activity) { return activity.fromBefore; }) > 0;
}

// Gives the moment at which prune would drop the oldest activity by age. Remembered ends play no
// part, so with an empty list there is none.
std::optional<Instant> LiveActivities::nextExpiry() const {
    if (active.empty()) return std::nullopt;
    const auto oldest = std::min_element(active.begin(), active.end(), [](const LiveActivity& a, const LiveActivity& b) {
        return a.startedAt < b.startedAt;
    });
    return oldest->startedAt + Seconds(lifetime);
}

// The first list holds what is shown and the second the rest, both newest first. For A, B, C from
// old to new with one pill, the result is C and then B, A.
std::pair<std::vector<LiveActivity>, std::vector<LiveActivity>> LiveActivities::newestSplit(bool onePill) const {
    const std::size_t shown = onePill ? 1 : shownPills;
    std::vector<LiveActivity> newestFirst(active.rbegin(), active.rend());
    // Capped at the number of activities, so the cut stays inside the list when there are fewer
    // than may be shown.
    const auto cut = newestFirst.begin() + static_cast<std::ptrdiff_t>(std::min(shown, newestFirst.size()));
    return {std::vector<LiveActivity>(newestFirst.begin(), cut), std::vector<LiveActivity>(cut, newestFirst.end())};
}

std::optional<LiveActivity> LiveActivities::newest() const {
    if (active.empty()) return std::nullopt;
    return active.back();
}

// Names the one activity without a name by elimination. For the texts "Music" and "Ride", with one
// activity named "Music" and a second, nameless one, "Music" is struck out and the second gets
// "Ride". The texts are taken by value, so striking them out does not touch the caller's list.
std::vector<std::pair<std::string, std::string>>
LiveActivities::names(std::vector<std::string> pillTexts,
                      const std::vector<std::pair<std::string, std::optional<std::string>>>& activities) {
    std::vector<std::string> nameless;
    for (const auto& [key, name] : activities) {
        if (!name) {
            nameless.push_back(key);
            continue;
        }
        const auto wanted = lowercased(*name);
        const auto match = std::find_if(pillTexts.begin(), pillTexts.end(), [&](const std::string& text) {
            const auto seen = lowercased(text);
            // Either text may be the beginning of the other, so a shortened "Tim" still matches
            // "Timer"; upper and lower case count as equal.
            return seen == wanted || seen.starts_with(wanted) || wanted.starts_with(seen);
        });
        // A text is used up by its match, so two activities of the same name need two texts.
        if (match != pillTexts.end()) pillTexts.erase(match);
    }
    // With more than one text or nameless activity left the pairing would be a guess, and with
    // none there is nothing to pair.
    if (pillTexts.size() != 1 || nameless.size() != 1) return {};
    return {{nameless.front(), pillTexts.front()}};
}

} // namespace trelis
