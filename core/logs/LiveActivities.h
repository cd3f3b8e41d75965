#pragma once

// The Live Activities the system's menu-bar agent shows as pills, followed through the agent's
// unified log: which activities are alive, which application asked for each and which process
// hosts it. The Live Activity source owns the one value: it applies every log entry in order,
// merges the state saved before a relaunch, prunes at nextExpiry and stores Saved whenever that
// changes. The core keeps no copy.

#include "core/model/JSONTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis {

struct LiveActivity {
    // The first 8 hexadecimal digits of the agent's identifier, upper case.
    std::string id;
    // The application that requested the activity.
    std::optional<std::string> bundleID;
    // The process that hosts it, when the agent names one.
    std::optional<std::string> hostBundleID;
    // When the agent created its bar element.
    Instant startedAt{};
    // The agent process that logged the creation.
    std::int32_t agent = 0;
    // Carried over from before this launch and not yet seen created in this run.
    bool fromBefore = false;

    bool operator==(const LiveActivity&) const = default;

    Json toJSON() const;
    static std::optional<LiveActivity> fromJSON(const Json& value);
};

struct LiveActivities {
    // What survives a relaunch, stored as one JSON document under "trelis.liveActivities.v1".
    struct Saved {
        std::vector<LiveActivity> active;
        std::map<std::string, Instant> ended;

        bool operator==(const Saved&) const = default;

        Json toJSON() const;
        static std::optional<Saved> fromJSON(const Json& value);
        std::string toText() const;
        // A document that does not read is the empty saved state.
        static Saved fromText(std::string_view text);
    };

    // Alive now, oldest first.
    std::vector<LiveActivity> active;
    // The requester and host the descriptor lines last named for each id.
    std::map<std::string, std::string> requesters;
    std::map<std::string, std::string> hosts;
    // When an activity was logged as gone.
    std::map<std::string, Instant> ended;

    bool operator==(const LiveActivities&) const = default;

    // Seconds after which an activity or an ended mark is dropped.
    static constexpr double lifetime = 28800;
    // Activities whose pills the bar shows.
    static constexpr std::size_t shownPills = 2;

    static constexpr std::string_view logPredicate =
        "process == \"MenuBarAgent\" AND subsystem == \"com.apple.menubar\" AND category == "
        "\"liveActivities\" AND (eventMessage BEGINSWITH \"Received live activity descriptor states\" OR "
        "eventMessage BEGINSWITH \"Create client element for Live Activity\" OR eventMessage BEGINSWITH "
        "\"Keeping departed live activity\" OR eventMessage BEGINSWITH \"Releasing kept-alive live "
        "activity\" OR eventMessage BEGINSWITH \"Not showing remote live activity\")";

    Saved saved() const { return Saved{active, ended}; }

    // Applies one log entry of the agent process `agent`, logged at `date`; true when `active`
    // changed.
    bool apply(std::string_view message, Instant date, std::int32_t agent);

    // Folds the state saved before a relaunch into this one; every activity left is marked
    // fromBefore until a creation line confirms it.
    void merge(const std::vector<LiveActivity>& savedActive, const std::map<std::string, Instant>& savedEnded);
    // Drops activities 8 hours old or (when known) from another agent, and old ended marks; true
    // when `active` changed.
    bool prune(Instant now, std::optional<std::int32_t> agent);
    // Drops the activities still unconfirmed since the relaunch; true when `active` changed.
    bool dropFromBefore();
    // When the oldest activity reaches its lifetime.
    std::optional<Instant> nextExpiry() const;

    // Newest first: the activities whose pills the bar shows (one when only one fits) and the rest.
    std::pair<std::vector<LiveActivity>, std::vector<LiveActivity>> newestSplit(bool onePill) const;
    std::optional<LiveActivity> newest() const;

    // Names the one nameless activity after the one pill text no known name accounts for.
    static std::vector<std::pair<std::string, std::string>>
    names(std::vector<std::string> pillTexts,
          const std::vector<std::pair<std::string, std::optional<std::string>>>& activities);

    // The two lines the agent logs for an activity, for a made-up one fed through apply.
    static std::vector<std::string> descriptorLine(std::string_view identifier, std::string_view requester);

    struct Descriptor {
        std::string id;
        std::string requester;
        std::optional<std::string> host;

        bool operator==(const Descriptor&) const = default;
    };

    // The id read right after prefix when line begins with it.
    static std::optional<std::string> activityID(std::string_view prefix, std::string_view line);
    // The descriptors of a descriptor-states line, in order; unreadable ones are skipped.
    static std::vector<Descriptor> descriptors(std::string_view line);
};

} // namespace trelis
