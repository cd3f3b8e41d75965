/*
 * Turns log lines from the menu-bar agent into a list of running Live Activities and tells a
 * listener when that list changes. Replayed history and streamed lines both become Entry values
 * through parseLine, are applied to a copy of the state, and take effect in assign, which saves,
 * notifies and re-arms the expiry timer. A replay begins before its stream opens, so lines
 * streamed meanwhile queue in pending and are applied after the history. When the stream ends,
 * gapStart marks where lines went missing, and a delayed retry replays from there. A small list of
 * learned names lives separately in the user defaults.
 */
#include "Trelis/sources/LiveActivityStatus.h"

#include "core/logs/LogLineText.h"
#include "core/logs/LogTimestamp.h"
#include "core/model/PlainText.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trelis {

using namespace std::chrono_literals;

namespace {

const std::string savedKey = "trelis.liveActivities.v1";
const std::string namesKey = "trelis.liveActivityNames.v1";
const std::string agentClause = "process == \"MenuBarAgent\"";
constexpr std::size_t namesKept = 32;

using NamePairs = std::vector<std::vector<std::string>>;

// All or nothing: one item of the wrong type makes the whole list read as empty. The length of a
// pair is not checked here, so callers must test it before indexing.
NamePairs loadNames(const UserDefaults& defaults) {
    auto value = defaults.object(namesKey);
    const auto* array = value ? value->get<DefaultsValue::Array>() : nullptr;
    if (!array) return {};
    NamePairs pairs;
    for (const auto& item : *array) {
        const auto* inner = item.get<DefaultsValue::Array>();
        if (!inner) return {};
        std::vector<std::string> strings;
        for (const auto& each : *inner) {
            const auto* text = each.get<std::string>();
            if (!text) return {};
            strings.push_back(*text);
        }
        pairs.push_back(std::move(strings));
    }
    return pairs;
}

std::string hexUpper(std::size_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%zX", value);
    return buffer;
}

} // namespace

LiveActivityStatus::LiveActivityStatus(LogSink log, std::shared_ptr<UserDefaults> defaults, Workspace* workspace)
    : log(std::move(log)), defaults(std::move(defaults)), workspace(workspace) {}

LiveActivityStatus::~LiveActivityStatus() = default;

// --- Type-level -----------------------------------------------------------------------------------

std::optional<std::string> LiveActivityStatus::debugPillHost(const UserDefaults& defaults) {
    auto value = defaults.string("trelis.debug.pillHost");
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Searches from the back, where rememberName appends, so the newest pair for a key wins.
std::optional<std::string> LiveActivityStatus::learnedName(const UserDefaults& defaults, const std::string& key) {
    const auto pairs = loadNames(defaults);
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        if (it->size() == 2 && (*it)[0] == key) return (*it)[1];
    return std::nullopt;
}

// Returns true only when something was written. The old pair for the key is removed and the new
// one appended, which keeps the list ordered from oldest to newest change. Remembering an
// unchanged name writes nothing and does not move its pair to the back.
bool LiveActivityStatus::rememberName(UserDefaults& defaults, const std::string& name, const std::string& key) {
    if (key.empty() || name.empty() || learnedName(defaults, key) == name) return false;
    auto pairs = loadNames(defaults);
    std::erase_if(pairs, [&](const auto& pair) { return !pair.empty() && pair[0] == key; });
    pairs.push_back({key, name});
    // Drops from the front, the oldest: with 33 pairs, one is erased and 32 stay.
    if (pairs.size() > namesKept) pairs.erase(pairs.begin(), pairs.end() - namesKept);
    DefaultsValue::Array stored;
    for (const auto& pair : pairs) stored.push_back(DefaultsValue::Array(pair.begin(), pair.end()));
    defaults.set(namesKey, std::move(stored));
    return true;
}

std::string LiveActivityStatus::describe(const std::vector<LiveActivity>& active) {
    if (active.empty()) return "none running";
    std::string text = std::to_string(active.size()) + " running — ";
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (i > 0) text += ", ";
        text += active[i].id + " " + active[i].bundleID.value_or("app unnamed");
    }
    return text;
}

std::string LiveActivityStatus::replaySpan(std::optional<WallClock::time_point> gapStart, WallClock::time_point now) {
    if (!gapStart) return "8h";
    // A wall clock set back puts the gap start in the future: read the last moments only.
    const double elapsed = std::max(0.0, std::trunc(Seconds(now - *gapStart).count()));
    // A gap of 42.7 s is cut to 42 and gives "47s"; a gap start in the future counts as 0 and
    // gives "5s".
    return std::to_string(static_cast<long long>(std::min(elapsed + 5, LiveActivities::lifetime))) + "s";
}

std::optional<LiveActivityStatus::Entry> LiveActivityStatus::parseLine(LogLineDecoder& decoder, std::string_view line,
                                                                       Instant now) {
    auto fields = decoder.decode(line);
    if (!fields || LogTool::isOtherUser(fields->userID) || !fields->eventMessage || !fields->processID) return std::nullopt;
    // Checked while still 64 bits wide, because the cast below would silently change a number that
    // does not fit.
    if (*fields->processID < INT32_MIN || *fields->processID > INT32_MAX) return std::nullopt;
    std::optional<Instant> date;
    if (fields->timestamp) date = LogTimestamp::parse(*fields->timestamp);
    return Entry{std::move(*fields->eventMessage), date.value_or(now), static_cast<std::int32_t>(*fields->processID)};
}

// --- Instance -------------------------------------------------------------------------------------

std::string LiveActivityStatus::predicate() const {
    std::string text(LiveActivities::logPredicate);
    if (!debugPillHost(*defaults)) return text;
    const std::string host = "process == \"" + std::string(pillHostProcess) + "\"";
    const std::string replacement = defaults->boolValue("trelis.debug.pillHostOnly").value_or(false)
                                        ? host
                                        : "(" + agentClause + " OR " + host + ")";
    // The search resumes behind the inserted text. The replacement can itself contain the agent
    // clause, so searching again from the same place would match it forever.
    for (auto at = text.find(agentClause); at != std::string::npos; at = text.find(agentClause, at + replacement.size()))
        text.replace(at, agentClause.size(), replacement);
    return text;
}

// True in either debug mode. The saved state is then neither written by assign nor read by
// applyReplay, which keeps test activities out of the real record.
bool LiveActivityStatus::savingOff() const {
    return debugPillHost(*defaults) || !defaults->string("trelis.debug.fakeLiveActivity").value_or("").empty();
}

// Gives no number in pill-host mode, where lines may come from a process other than the agent.
std::optional<std::int32_t> LiveActivityStatus::agentPID() const {
    if (debugPillHost(*defaults) || !workspace) return std::nullopt;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier == "com.apple.MenuBarAgent") return app.processIdentifier;
    return std::nullopt;
}

// The one place where state is replaced. Callers change a copy and pass it in, because both
// comparisons need the old state intact; editing state directly would skip the save, the callback
// and the timer.
void LiveActivityStatus::assign(LiveActivities next) {
    const bool savedChanged = next.saved() != state.saved();
    const bool activeChanged = next.active != state.active;
    state = std::move(next);
    if (savedChanged && !savingOff()) {
        const auto text = state.saved().toText();
        defaults->set(savedKey, DefaultsValue::Data(text.begin(), text.end()));
    }
    if (activeChanged) {
        // The new state is already in place here, so a listener that calls activities() sees the
        // list it is being told about.
        if (onChange) onChange();
        scheduleExpiry();
    }
}

void LiveActivityStatus::start() {
    RunLoop::assertMainThread();
    stopped = false;
    gapStart.reset();
    LogTool::startReaping(orphanMarker, "liveactivity", log);
    // Must precede startStream: replay sets recovering at once, so even the first streamed lines
    // are queued and not applied ahead of older history.
    replay(std::nullopt);
    startStream();
}

void LiveActivityStatus::stop() {
    RunLoop::assertMainThread();
    // Work already under way is not called back. The replay, the retry and the expiry task each
    // test this flag when they resume and then do nothing.
    stopped = true;
    pending.clear();
    expiry.cancel();
    LogStream::stopAndDrop(stream);
}

void LiveActivityStatus::replay(std::optional<WallClock::time_point> since) {
    recovering = true;
    auto span = replaySpan(since, WallClock::now());
    // Captures only a weak pointer, so a replay in flight does not keep the object alive. Parsing
    // runs on a background executor with a decoder of its own, since the member decoder is used by
    // handle on the main thread; the object is touched only after the return to the main loop.
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), log = log, span, since,
                                    predicate = predicate()]() -> Task<void> {
        auto lines = co_await LogTool::run(LogTool::showArguments(span, predicate), log, true);
        co_await on(backgroundExecutor());
        LogLineDecoder decoder;
        std::vector<Entry> entries;
        for (const auto& line : lines)
            if (auto entry = parseLine(decoder, line, instantNow())) entries.push_back(std::move(*entry));
        co_await on(RunLoop::main());
        if (auto self = weak.lock()) self->applyReplay(std::move(entries), span, since);
    });
}

void LiveActivityStatus::applyReplay(std::vector<Entry> entries, std::string span,
                                     std::optional<WallClock::time_point> gap) {
    if (stopped) return;
    // After a gap the current state is carried on; at launch the list is rebuilt from the history
    // and the saved record.
    LiveActivities next = gap ? state : LiveActivities{};
    for (const auto& entry : entries) next.apply(entry.message, entry.date, entry.agent);
    LiveActivities::Saved saved;
    if (!gap && !savingOff())
        if (auto data = defaults->data(savedKey)) saved = LiveActivities::Saved::fromText(std::string(data->begin(), data->end()));
    next.merge(saved.active, saved.ended);
    const bool pruned = next.prune(instantNow(), agentPID());
    // Queued lines go in after history, saved record and pruning, in the order they arrived.
    // Clearing recovering in the same main-thread pass leaves no moment at which a line could be
    // applied out of turn.
    for (const auto& entry : pending) next.apply(entry.message, entry.date, entry.agent);
    pending.clear();
    recovering = false;
    const std::string dropped = pruned ? " (ended ones the log never closed dropped)" : "";
    if (!gap) {
        addFakeActivities(next);
        log("liveactivity: boot " + describe(next.active) + dropped + (entries.empty() ? ", nothing on record" : ""));
    } else {
        log("liveactivity: replayed the last " + span + " after the stream ended — " + describe(next.active) + dropped);
    }
    assign(std::move(next));
}

void LiveActivityStatus::addFakeActivities(LiveActivities& into) {
    const auto listed = defaults->string("trelis.debug.fakeLiveActivity").value_or("");
    std::vector<std::string> bundles;
    std::size_t start = 0;
    // The bound includes the size itself, so a list ending in a comma yields one last empty piece,
    // which is skipped.
    while (start <= listed.size()) {
        const auto comma = listed.find(',', start);
        auto piece = PlainText::trimmed(std::string_view(listed).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) bundles.emplace_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (bundles.empty()) return;
    const auto agent = agentPID().value_or(0);
    const auto now = instantNow();
    const auto n = static_cast<double>(bundles.size());
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        // Indexes 0 to 15 add one hex digit, which fills the first group of the identifier to
        // eight characters; index 10 gives "DEB0610A".
        const auto id = "DEB0610" + hexUpper(i) + "-0000-4000-8000-000000000106";
        for (const auto& line : LiveActivities::descriptorLine(id, bundles[i]))
            into.apply(line, now + Seconds(static_cast<double>(i) - n), agent);
    }
    std::string joined;
    for (const auto& bundle : bundles) joined += (joined.empty() ? "" : ", ") + bundle;
    log("liveactivity: debug — fake activities running: " + joined);
}

void LiveActivityStatus::startStream() {
    auto started = LogStream::follow(weak_from_this(), predicate(), true, &LiveActivityStatus::handle, &LiveActivityStatus::streamEnded);
    if (!started) {
        log("liveactivity: log stream failed — " + started.error());
        // Unlike the other sources, a launch that fails is tried again with the back-off.
        streamEnded("could not start (" + started.error() + ")");
        return;
    }
    stream = std::move(*started);
    streamOpenedAt = MonotonicClock::now();
    // Cleared only once a stream is open. After a failed launch it stays, so the next replay still
    // reaches back to the start of the gap.
    gapStart.reset();
}

void LiveActivityStatus::handle(std::vector<std::string> lines) {
    for (const auto& line : lines) {
        // Tested for each line, because assign runs onChange and a listener may call stop in the
        // middle of a batch.
        if (stopped) return;
        auto entry = parseLine(decoder, line, instantNow());
        if (!entry) continue;
        if (recovering) {
            pending.push_back(std::move(*entry));
            continue;
        }
        // The list is logged only when apply reports a change, but the copy is assigned either way
        // and assign decides for itself what differs.
        auto copy = state;
        if (copy.apply(entry->message, entry->date, entry->agent)) log("liveactivity: " + describe(copy.active));
        assign(std::move(copy));
    }
}

void LiveActivityStatus::streamEnded(std::string reason) {
    stream.reset();
    if (stopped) return;
    if (LogLineText::contains(reason, "Must be admin")) {
        log("liveactivity: log stream refused (" + LogTool::firstCharacters(reason, 120) + ") — not trying again");
        return;
    }
    // Keeps the first end of a series. If the stream ends at 10:00:00 and a retry fails at
    // 10:00:05, the next replay still starts from 10:00:00.
    if (!gapStart) gapStart = WallClock::now();
    const double delay = LogTool::restartDelay(backoff, streamOpenedAt);
    log(LogTool::streamEndedLine("liveactivity", reason, delay));
    LogTool::afterDelay(weak_from_this(), delay, [](LiveActivityStatus& self) {
        // A stop and start during the delay may already have opened another stream; this retry
        // must not open a second one.
        if (self.stopped || self.stream) return;
        // Runs before startStream, which clears gapStart on success and would otherwise turn this
        // into a full launch replay.
        self.replay(self.gapStart);
        self.startStream();
    });
}

void LiveActivityStatus::scheduleExpiry() {
    expiry.cancel();
    auto next = state.nextExpiry();
    if (!next) return;
    // Sleeps at most 600 s, and below at least 1 s. An expiry 28800 s away is approached in 600 s
    // steps, with a fresh agent number passed to each prune; one already overdue waits 1 s and
    // does not spin.
    const double until = std::min((*next - instantNow()).count(), 600.0);
    expiry = spawn(RunLoop::main(), [weak = weak_from_this(), until]() -> Task<void> {
        co_await sleepFor(toDuration(Seconds(std::max(until, 1.0))));
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self || self->stopped) co_return;
        auto copy = self->state;
        if (copy.prune(instantNow(), self->agentPID())) {
            self->log("liveactivity: no end line came — " + describe(copy.active));
            // When the active list changed, assign re-arms the timer; the other branch has to do
            // so itself.
            self->assign(std::move(copy));
        } else {
            self->scheduleExpiry();
        }
    });
}

void LiveActivityStatus::dropFromBefore() {
    auto copy = state;
    if (!copy.dropFromBefore()) return;
    log("liveactivity: no pill for what came from before this launch — " + describe(copy.active));
    assign(std::move(copy));
}

} // namespace trelis
