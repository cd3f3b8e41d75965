/*
 * Drives the record of Live Activities with log lines and checks what is active, ended and
 * remembered afterwards. Descriptor lines supply requesters and hosts, creation lines start
 * activities, and departures, refusals or a change of agent end them. The two kinds of opening
 * line may come in either order, so details are kept by id until needed. Further tests cover
 * merging with a saved state, expiry, pairing names with activities and the JSON form.
 */
#include "core/logs/LiveActivities.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

#include <random>

namespace trelis {
namespace {

Instant at(double seconds) { return Instant{std::chrono::duration<double>(seconds)}; }

constexpr std::int32_t agent = 400;
const std::string create = "Create client element for Live Activity: ";

// The defaults describe an activity seen live from the usual agent, so a test spells out only what
// matters to it. The host is left empty in each one.
LiveActivity activity(std::string id, double startedAt, std::int32_t by = agent, bool fromBefore = false,
                      std::optional<std::string> bundle = std::nullopt) {
    return LiveActivity{std::move(id), std::move(bundle), std::nullopt, at(startedAt), by, fromBefore};
}

// Keeps the list's order, so comparing ids also checks how the activities are sorted.
std::vector<std::string> ids(const std::vector<LiveActivity>& list) {
    std::vector<std::string> out;
    for (const auto& each : list) out.push_back(each.id);
    return out;
}

// Pins the length in bytes, so an edit that adds or drops a character fails here and has to be
// made on purpose.
TEST(LiveActivitiesTest, PredicateIsExact) {
    EXPECT_EQ(LiveActivities::logPredicate.size(), 423u);
}

// The prefix must open the line, and the eight characters after it must all be hex digits. The id
// is put in upper case and anything beyond the eighth digit is ignored, so different spellings of
// one id meet under the same key.
TEST(LiveActivitiesTest, ActivityIDsNeedEightHexDigits) {
    EXPECT_EQ(LiveActivities::activityID(create, create + "1a2b3c4d-5e6f"), "1A2B3C4D");
    EXPECT_EQ(LiveActivities::activityID(create, create + "1a2b3c4"), std::nullopt);
    EXPECT_EQ(LiveActivities::activityID(create, create + "1a2b3c4g"), std::nullopt);
    EXPECT_EQ(LiveActivities::activityID(create, "x" + create + "1a2b3c4d"), std::nullopt);
}

TEST(LiveActivitiesTest, CreationAfterDescriptorCarriesRequester) {
    LiveActivities state;
    // The result tells whether the active list changed. A descriptor alone starts nothing, so this
    // gives false, yet its requester is remembered under 1A2B3C4D, the first eight digits of the
    // longer id.
    EXPECT_FALSE(state.apply(
        "Received live activity descriptor states: [ActivityDescriptor(id: \"1a2b3c4d9\", requester: com.taxi)]",
        at(1), agent));
    EXPECT_TRUE(state.apply(create + "1a2b3c4d", at(2), agent));
    ASSERT_EQ(state.active.size(), 1u);
    EXPECT_EQ(state.active[0], (LiveActivity{"1A2B3C4D", "com.taxi", std::nullopt, at(2), agent, false}));

    // A later requester is remembered but does not overwrite the activity's.
    EXPECT_TRUE(state.apply(
        "Received live activity descriptor states: [ActivityDescriptor(id: \"1A2B3C4D\", requester: com.other, "
        "containingProcess: com.host)]",
        at(3), agent));
    EXPECT_EQ(state.requesters.at("1A2B3C4D"), "com.other");
    EXPECT_EQ(state.active[0].bundleID, "com.taxi");
    EXPECT_EQ(state.active[0].hostBundleID, "com.host"); // missing before, so filled in
}

// The reverse order of the test above: the activity already exists without details, and the
// descriptor completes it in place.
TEST(LiveActivitiesTest, LaterDescriptorFillsMissingFields) {
    LiveActivities state;
    state.apply(create + "abcdef01", at(1), agent);
    EXPECT_TRUE(state.apply("Received live activity descriptor states: [ActivityDescriptor(id: \"abcdef01\", "
                            "requester: com.a, containingProcess: com.h)]",
                            at(2), agent));
    EXPECT_EQ(state.active[0].bundleID, "com.a");
    EXPECT_EQ(state.active[0].hostBundleID, "com.h");
}

// A descriptor needs a valid id and a requester that is not empty; a host alone is not enough. The
// first fails on its id, the second and fourth on the requester, and none of them stops the third
// from being read. There a tab, not a comma, ends the requester.
TEST(LiveActivitiesTest, DescriptorsSkipUnreadableOnes) {
    const auto found = LiveActivities::descriptors(
        "Received live activity descriptor states: [ActivityDescriptor(id: \"zzzzzzzz\", requester: com.bad), "
        "ActivityDescriptor(id: \"11111111\", containingProcess: com.h), "
        "ActivityDescriptor(id: \"22222222\", requester: com.good\tcontainingProcess: com.host), "
        "ActivityDescriptor(id: \"33333333\", requester: , containingProcess: )]");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (LiveActivities::Descriptor{"22222222", "com.good", "com.host"}));
}

// The newest descriptor replaces what was known about an id, including the absence of a host, so a
// stale host cannot be attached to a later activity.
TEST(LiveActivitiesTest, DescriptorWithoutHostForgetsTheRememberedHost) {
    LiveActivities state;
    state.hosts["22222222"] = "com.old";
    state.apply("Received live activity descriptor states: [ActivityDescriptor(id: \"22222222\", requester: r)]",
                at(0), agent);
    EXPECT_FALSE(state.hosts.contains("22222222"));
}

// With 32 ids everything is kept. The 33rd triggers the trim, which leaves one entry in each map,
// matching the single activity that was created.
TEST(LiveActivitiesTest, RememberedRequestersAreTrimmedPast32) {
    for (const int count : {32, 33}) {
        LiveActivities state;
        // This id equals the first one the loop generates, so exactly one of the remembered ids
        // belongs to an active activity.
        state.apply(create + "00000000", at(0), agent);
        std::string line = "Received live activity descriptor states: [";
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "%08X", i);
            line += "ActivityDescriptor(id: \"" + std::string(id) + "\", requester: r" + std::to_string(i) +
                    ", containingProcess: h), ";
        }
        state.apply(line, at(1), agent);
        EXPECT_EQ(state.requesters.size(), count == 32 ? 32u : 1u) << count;
        EXPECT_EQ(state.hosts.size(), count == 32 ? 32u : 1u) << count;
    }
}

// The activity came from an earlier run. Seeing it created again clears that mark but keeps its
// start at 5, not 9. The repeat at 10 changes nothing and so gives false.
TEST(LiveActivitiesTest, CreationOfAKnownIdOnlyConfirmsIt) {
    LiveActivities state;
    state.active = {activity("AAAAAAAA", 5, agent, true)};
    EXPECT_TRUE(state.apply(create + "aaaaaaaa", at(9), agent));
    EXPECT_EQ(state.active, (std::vector{activity("AAAAAAAA", 5)}));
    EXPECT_FALSE(state.apply(create + "aaaaaaaa", at(10), agent));
}

// The line's content does not matter: a new agent number alone shows that the old agent's
// activities are gone. The second call finds none left and gives false.
TEST(LiveActivitiesTest, AnyLineFromAnotherAgentEndsTheOldAgentsActivities) {
    LiveActivities state;
    state.active = {activity("AAAAAAAA", 5), activity("BBBBBBBB", 6)};
    EXPECT_TRUE(state.apply("something else entirely", at(9), agent + 1));
    EXPECT_TRUE(state.active.empty());
    EXPECT_FALSE(state.apply("something else entirely", at(9), agent + 1));
}

TEST(LiveActivitiesTest, DepartureRecordsTheEndEvenForUnknownIds) {
    LiveActivities state;
    state.active = {activity("AAAAAAAA", 5)};
    state.requesters["AAAAAAAA"] = "r";
    EXPECT_TRUE(state.apply("Releasing kept-alive live activity: aaaaaaaa-1", at(20), agent));
    EXPECT_TRUE(state.active.empty());
    EXPECT_FALSE(state.requesters.contains("AAAAAAAA"));
    EXPECT_EQ(state.ended.at("AAAAAAAA"), at(20));
    // The result is false because no active activity was removed, but the end is still stored. A
    // merge can then hold it against a saved activity with the same id.
    EXPECT_FALSE(state.apply("Keeping departed live activity alive: BBBBBBBB", at(21), agent));
    EXPECT_EQ(state.ended.at("BBBBBBBB"), at(21));
}

TEST(LiveActivitiesTest, RemoteRefusalEndsTheRequestersActivities) {
    struct Case {
        std::string line;
        bool removes;
    };
    const std::string prefix = "Not showing remote live activity from com.taxi";
    // Only the exact states ended and dismissed leave the list alone. Another state, a longer word
    // such as endedish, or no state at all removes the activities of that requester, while com.bus
    // stays.
    const std::vector<Case> cases{
        {prefix + ": state=ended, other", false},
        {prefix + ": state=dismissed", false},
        {prefix + ": state=active", true},
        {prefix + ": state=endedish", true},
        {prefix + ": no state here", true},
        {prefix, true},
    };
    for (const auto& each : cases) {
        LiveActivities state;
        state.active = {activity("AAAAAAAA", 1, agent, false, "com.taxi"), activity("BBBBBBBB", 2, agent, false, "com.bus")};
        EXPECT_EQ(state.apply(each.line, at(30), agent), each.removes) << each.line;
        const std::vector<std::string> left =
            each.removes ? std::vector<std::string>{"BBBBBBBB"} : std::vector<std::string>{"AAAAAAAA", "BBBBBBBB"};
        EXPECT_EQ(ids(state.active), left) << each.line;
        EXPECT_EQ(state.ended.contains("AAAAAAAA"), each.removes) << each.line;
    }
}

// The helper's output is fed back through apply, which ties its wording to what the parser
// accepts. The descriptor keeps the full id while the creation line has only its first eight
// digits, and both must lead to the same activity.
TEST(LiveActivitiesTest, DescriptorLinesMakeOneActivity) {
    const auto lines = LiveActivities::descriptorLine("c0ffee00-1234", "com.example.app");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Received live activity descriptor states: [ActivityDescriptor(id: \"c0ffee00-1234\", "
                        "requester: com.example.app)]");
    EXPECT_EQ(lines[1], "Create client element for Live Activity: c0ffee00");
    LiveActivities state;
    for (const auto& line : lines) state.apply(line, at(1), agent);
    ASSERT_EQ(state.active.size(), 1u);
    EXPECT_EQ(state.active[0].bundleID, "com.example.app");
}

TEST(LiveActivitiesTest, MergeKeepsTheNewerRunAndMarksAllFromBefore) {
    LiveActivities state;
    state.active = {activity("AAAAAAAA", 100), activity("BBBBBBBB", 50), activity("CCCCCCCC", 70)};
    state.ended = {{"DDDDDDDD", at(10)}};
    // An activity is dropped when its recorded end is not earlier than its start. For A the saved
    // start of 200 beats 100, and the result is sorted by start: E at 30, B at 50, F at 60, A at
    // 200.
    state.merge({activity("AAAAAAAA", 200, 1), activity("BBBBBBBB", 50, 1), activity("DDDDDDDD", 10),
                 activity("EEEEEEEE", 30), activity("FFFFFFFF", 60)},
                {{"DDDDDDDD", at(5)}, {"FFFFFFFF", at(59)}, {"CCCCCCCC", at(70)}});
    EXPECT_EQ(state.ended.at("DDDDDDDD"), at(10)); // the later of the two
    // D ended at its start, C ended at its start; F's end is from an older run.
    EXPECT_EQ(ids(state.active), (std::vector<std::string>{"EEEEEEEE", "BBBBBBBB", "FFFFFFFF", "AAAAAAAA"}));
    EXPECT_EQ(state.active[3].agent, 1);          // replaced by the later saved one
    EXPECT_EQ(state.active[1].agent, agent);      // an equal start keeps the current one
    for (const auto& each : state.active) EXPECT_TRUE(each.fromBefore);
}

// Eight hours are 28800 seconds, and the limit itself counts as expired: at 28800 the activity
// started at 0 goes, while the one started at 1 is a second short. Passing an agent also removes
// activities that belong to a different one.
TEST(LiveActivitiesTest, PruneAtExactlyEightHours) {
    LiveActivities state;
    state.active = {activity("AAAAAAAA", 0), activity("BBBBBBBB", 1, agent + 1)};
    EXPECT_FALSE(state.prune(at(28799), std::nullopt));
    EXPECT_TRUE(state.prune(at(28800), std::nullopt));
    EXPECT_EQ(ids(state.active), std::vector<std::string>{"BBBBBBBB"});
    EXPECT_TRUE(state.prune(at(28800), agent));
    EXPECT_TRUE(state.active.empty());

    state.ended = {{"X", at(0)}, {"Y", at(100)}};
    // X is forgotten at the same age, but the result is false because only changes to the active
    // list count.
    EXPECT_FALSE(state.prune(at(28800), std::nullopt));
    EXPECT_EQ(state.ended.size(), 1u);
}

TEST(LiveActivitiesTest, ExpiryDropAndSplit) {
    LiveActivities state;
    EXPECT_EQ(state.nextExpiry(), std::nullopt);
    EXPECT_EQ(state.newest(), std::nullopt);
    state.active = {activity("A", 9 * 3600.0, agent, true), activity("B", 10 * 3600.0), activity("C", 11 * 3600.0, agent, true)};
    // The oldest activity expires first: 9 hours plus the limit of 8 gives 17.
    EXPECT_EQ(state.nextExpiry(), at(17 * 3600.0));
    EXPECT_EQ(state.newest()->id, "C");

    // With true only the newest is shown; with false B joins it. Both parts run from newest to
    // oldest.
    auto [shown, rest] = state.newestSplit(true);
    EXPECT_EQ(ids(shown), std::vector<std::string>{"C"});
    EXPECT_EQ(ids(rest), (std::vector<std::string>{"B", "A"}));
    std::tie(shown, rest) = state.newestSplit(false);
    EXPECT_EQ(ids(shown), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(ids(rest), std::vector<std::string>{"A"});

    EXPECT_TRUE(state.dropFromBefore());
    EXPECT_EQ(ids(state.active), std::vector<std::string>{"B"});
    EXPECT_FALSE(state.dropFromBefore());
    std::tie(shown, rest) = state.newestSplit(false);
    EXPECT_EQ(ids(shown), std::vector<std::string>{"B"});
    EXPECT_TRUE(rest.empty());
}

// A known name claims a text when either contains the other, ignoring case even for accented
// letters. A pair is made only if exactly one text and one nameless activity remain; with two of
// either, the match would be a guess, so the result is empty.
TEST(LiveActivitiesTest, NamesPairTheOneNamelessActivityWithTheOneLeftoverText) {
    using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
    using Result = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(LiveActivities::names({"Taxi", "Timer"}, Pairs{{"k1", "Taxi Booking"}, {"k2", std::nullopt}}),
              (Result{{"k2", "Timer"}}));
    EXPECT_EQ(LiveActivities::names({"TAXI BOOKING now", "Timer"}, Pairs{{"k1", "taxi booking"}, {"k2", std::nullopt}}),
              (Result{{"k2", "Timer"}}));
    EXPECT_EQ(LiveActivities::names({"ÉCLAIR", "Timer"}, Pairs{{"k1", "éclair"}, {"k2", std::nullopt}}),
              (Result{{"k2", "Timer"}}));
    EXPECT_TRUE(LiveActivities::names({"Taxi", "Timer"}, Pairs{{"k1", std::nullopt}, {"k2", std::nullopt}}).empty());
    EXPECT_TRUE(LiveActivities::names({"Taxi", "Timer"}, Pairs{{"k2", std::nullopt}}).empty());
}

TEST(LiveActivitiesTest, SavedRoundTripsAndBadDocumentsReadEmpty) {
    // The values reach the edges of the format: fractions of a second, a negative agent number,
    // and each optional field both present and absent.
    LiveActivities::Saved saved{{LiveActivity{"AAAAAAAA", "com.a", std::nullopt, at(12.5), -3, true},
                                 LiveActivity{"BBBBBBBB", std::nullopt, "com.h", at(7), 9, false}},
                                {{"CCCCCCCC", at(1.25)}}};
    EXPECT_EQ(LiveActivities::Saved::fromText(saved.toText()), saved);
    // An absent optional is left out of the JSON altogether, not written as null.
    EXPECT_FALSE(saved.toJSON()["active"][0].contains("hostBundleID"));

    const LiveActivities::Saved empty;
    // One bad entry empties the whole document. Both top-level keys and fromBefore are required,
    // and 3000000000 does not fit a 32-bit agent number, whose largest value is 2147483647. The
    // deep nesting must also end in an empty result, not exhaust the stack.
    const std::vector<std::string> bad{
        "",
        "not json",
        R"({"active": []})",
        R"({"ended": {}})",
        R"({"active": [{"id": "A", "startedAt": 1, "agent": 1}], "ended": {}})",
        R"({"active": [{"id": "A", "startedAt": 1, "agent": 3000000000, "fromBefore": true}], "ended": {}})",
        R"({"active": [{"id": "A", "startedAt": 1, "agent": 1, "fromBefore": true, "bundleID": 5}], "ended": {}})",
        R"({"active": [], "ended": {"A": "yesterday"}})",
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const auto& text : bad) EXPECT_EQ(LiveActivities::Saved::fromText(text), empty) << text.substr(0, 80);

    // A null optional reads as absent and an unknown key is ignored, so neither spoils the
    // document.
    const auto lenient = LiveActivities::Saved::fromText(
        R"({"active": [{"id": "A", "startedAt": 1, "agent": 1, "fromBefore": false, "bundleID": null, "x": 1}], "ended": {}})");
    ASSERT_EQ(lenient.active.size(), 1u);
    EXPECT_EQ(lenient.active[0].bundleID, std::nullopt);
}

TEST(LiveActivitiesTest, AnyBytesAreHarmless) {
    std::mt19937 random(11);
    const std::string alphabet = "ActivityDescriptor(id: \"requester: containingProcess: ,)0123abcdefXYZ \t\n\xe2\x80\x83\xff";
    // Real openings carry the random bytes past the first check into each reader; the empty one
    // gives pure noise.
    const std::vector<std::string> prefixes{"Received live activity descriptor states:", create,
                                            "Keeping departed live activity alive: ",
                                            "Not showing remote live activity from ", ""};
    // One state lives through all rounds, so leftovers from earlier lines meet later ones. The
    // agent stays the same, since a change would empty the active list.
    LiveActivities state;
    for (int round = 0; round < 3000; ++round) {
        std::string line = prefixes[random() % prefixes.size()];
        const auto length = random() % 200;
        for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        state.apply(line, at(round), agent);
        (void)LiveActivities::Saved::fromText(line);
    }
    // Whatever the bytes, the saved form stays writable and reads back.
    EXPECT_EQ(LiveActivities::Saved::fromText(state.saved().toText()).active.size(), state.active.size());
}

} // namespace
} // namespace trelis
