/*
 * Rebuilds the current FaceTime session from logged history and then keeps it up to date from a
 * live stream. A start or restart first marks recovery, so that stream messages queue up while the
 * history is read; they are then applied on top of it, and later ones change the state directly.
 * Every state change goes through assign, which notifies the listener and runs a periodic check
 * while a session is active. The time of the last controller line is shared by both paths and
 * decides whether a session is older than the running Control Center.
 */
#include "Trelis/sources/SharePlayStatus.h"

#include "core/logs/LogTimestamp.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <array>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// The predicate also lets "[Session] Updating state for avMode" lines through; those change the
// state but do not count here, so they neither end the history search nor date a session.
bool isControllerLine(std::string_view message) { return message.starts_with("[Controller] "); }

} // namespace

SharePlayStatus::SharePlayStatus(LogSink log, Workspace* workspace) : log(std::move(log)), workspace(workspace) {}

SharePlayStatus::~SharePlayStatus() = default;

std::optional<SharePlayStatus::Line> SharePlayStatus::parseLine(LogLineDecoder& decoder, std::string_view line) {
    auto fields = decoder.decode(line);
    // Lines of other users and lines without a message are dropped. A missing timestamp does not
    // drop the line, it only leaves the date empty.
    if (!fields || LogTool::isOtherUser(fields->userID) || !fields->eventMessage) return std::nullopt;
    std::optional<Instant> date;
    if (fields->timestamp) date = LogTimestamp::parse(*fields->timestamp);
    return Line{std::move(*fields->eventMessage), date};
}

std::string SharePlayStatus::stateText(const SharePlayState& state) {
    if (!state.controllerActive) return "off";
    if (!state.avMode) return "in a call — avMode ?";
    switch (*state.avMode) {
    case 0: return "live — AV-less";
    case 1: return "in a call — audio";
    case 2: return "in a call — video";
    default: return "in a call — avMode " + std::to_string(*state.avMode);
    }
}

std::optional<Instant> SharePlayStatus::controlCenterStart() const {
    if (!workspace) return std::nullopt;
    for (const auto& app : workspace->runningApplications()) {
        if (app.bundleIdentifier != "com.apple.controlcenter") continue;
        auto started = workspace->processStartTime(app.processIdentifier);
        if (!started) return std::nullopt;
        // The process start comes in Unix seconds; taking off the reference date's own Unix time
        // gives a value comparable with the log's timestamps.
        return JSONCoding::instantFromReferenceSeconds(*started - JSONCoding::referenceDateUnixSeconds);
    }
    return std::nullopt;
}

void SharePlayStatus::assign(SharePlayState next) {
    // The comparison has to come before current is overwritten, and the callback after it, so that
    // a listener asking for the state gets the new one. A change from audio to video, for example,
    // replaces the state without a callback.
    const bool flagChanged = next.avLess() != current.avLess();
    current = next;
    if (flagChanged && onChange) onChange();
    if (!current.controllerActive) {
        controlCenterWatch.cancel();
        controlCenterWatch = {};
        return;
    }
    // One check loop serves the whole session; further changes within it must not start a second.
    if (controlCenterWatch.isValid()) return;
    controlCenterWatch = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        while (!isCancelled()) {
            co_await sleepFor(30s);
            // The source is locked only after the sleep, so a waiting loop does not keep it alive
            // for up to 30 s.
            auto self = weak.lock();
            if (!self || isCancelled() || self->stopped) co_return;
            const auto started = self->recovering ? std::nullopt : self->controlCenterStart();
            // During recovery the state is about to be replaced, so no verdict is made. With no
            // controller line known, the minimum instant stands in and any start time counts as
            // later, which ends the session.
            if (started && self->lastController.value_or(Instant::min()) < *started) {
                self->log("shareplay: Control Center restarted, its session is over");
                self->assign(SharePlayState{});
                co_return;
            }
        }
    });
}

void SharePlayStatus::start() {
    RunLoop::assertMainThread();
    stopped = false;
    LogTool::startReaping(orphanMarker, "shareplay", log);
    // Recovery comes before the stream because it sets the recovering flag at once; otherwise the
    // stream's first messages could be applied to a state the history then overwrites.
    beginRecovery();
    startStream();
}

void SharePlayStatus::stop() {
    RunLoop::assertMainThread();
    stopped = true;
    pending.clear();
    controlCenterWatch.cancel();
    controlCenterWatch = {};
    LogStream::stopAndDrop(stream);
}

void SharePlayStatus::beginRecovery() {
    recovering = true;
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), log = log]() -> Task<void> {
        std::vector<Line> collected;
        for (const std::string span : std::array{"1h", "24h"}) {
            // The day is read only when the hour held no controller line. The list is cleared
            // before each parse, so the hour's lines are not applied twice.
            if (std::ranges::any_of(collected, [](const Line& line) { return isControllerLine(line.first); })) break;
            auto lines = co_await LogTool::run(LogTool::showArguments(span, predicate), log);
            co_await on(backgroundExecutor());
            // Parsing happens off the main thread with a decoder of its own, as the member decoder
            // is in use by handle on the main thread.
            LogLineDecoder decoder;
            collected.clear();
            for (const auto& line : lines)
                if (auto parsed = parseLine(decoder, line)) collected.push_back(std::move(*parsed));
            co_await on(RunLoop::main());
        }
        SharePlayState history;
        for (const auto& line : collected) history.apply(line.first);
        std::optional<Instant> lastLine;
        for (auto it = collected.rbegin(); it != collected.rend(); ++it)
            if (isControllerLine(it->first)) {
                lastLine = it->second;
                break;
            }
        auto self = weak.lock();
        // The source may have been stopped or released while the log was being read; its state
        // must then stay untouched.
        if (!self || self->stopped) co_return;
        bool stale = false;
        if (history.controllerActive)
            if (auto started = self->controlCenterStart(); started && lastLine.value_or(Instant::min()) < *started) {
                history = SharePlayState{};
                stale = true;
            }
        self->log("shareplay: boot " + stateText(history) + (stale ? " (stale session dropped)" : "") +
                  (collected.empty() ? ", nothing on record" : ""));
        // The held messages go on after the stale check, so a session that began during the read
        // survives even when the older one was dropped.
        for (const auto& message : self->pending) history.apply(message);
        self->pending.clear();
        self->recovering = false;
        // The stream may already have noted a later controller line during recovery, and the
        // history must not set that time back.
        if (lastLine && (!self->lastController || *lastLine > *self->lastController)) self->lastController = lastLine;
        self->assign(history);
    });
}

void SharePlayStatus::startStream() {
    auto started = LogStream::follow(weak_from_this(), predicate, false, &SharePlayStatus::handle, &SharePlayStatus::streamEnded);
    if (!started) {
        log("shareplay: log stream failed — " + started.error());
        return;
    }
    stream = std::move(*started);
    streamOpenedAt = MonotonicClock::now();
}

void SharePlayStatus::handle(std::vector<std::string> lines) {
    for (const auto& line : lines) {
        // Tested for each line, because a callback made for an earlier line of the same batch may
        // have stopped the source.
        if (stopped) return;
        auto parsed = parseLine(decoder, line);
        if (!parsed) continue;
        // A controller line without a readable timestamp counts as having arrived now. The time is
        // noted during recovery too, although the message itself is only queued.
        if (isControllerLine(parsed->first)) lastController = parsed->second.value_or(instantNow());
        if (recovering) {
            pending.push_back(std::move(parsed->first));
            continue;
        }
        auto copy = current;
        if (!copy.apply(parsed->first) || copy == current) continue;
        log("shareplay: " + stateText(copy));
        assign(copy);
    }
}

void SharePlayStatus::streamEnded(std::string reason) {
    // The ended stream is let go first, because the delayed restart takes a held stream as a sign
    // that another start came in between and then does nothing.
    stream.reset();
    if (stopped) return;
    const double delay = LogTool::restartDelay(backoff, streamOpenedAt);
    log(LogTool::streamEndedLine("shareplay", reason, delay));
    LogTool::afterDelay(weak_from_this(), delay, [](SharePlayStatus& self) {
        if (self.stopped || self.stream) return;
        // Lines logged while no stream was running are missing from the state, so a restart reads
        // the history again before following on.
        self.beginRecovery();
        self.startStream();
    });
}

} // namespace trelis
