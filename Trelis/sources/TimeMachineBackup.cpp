/*
 * Polls the backup tool for its status and the preferences for the destination, and tells a
 * listener when the status changes. A timer calls refresh, which runs the tool in a background
 * child, parses its output, adds the destination's failure verdict and hands both to apply on the
 * main thread. Apply keeps the current status, logs starts and ends, and switches the timer
 * between its idle and running pace. Commands run the same tool and then ask for a refresh. One
 * flag keeps refreshes from overlapping, so each must end in apply.
 */
#include "Trelis/sources/TimeMachineBackup.h"

#include "Trelis/sources/LogTool.h"
#include "core/logs/OldStylePropertyList.h"
#include "core/model/PlainText.h"
#include "platform/ApplicationOpener.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;

namespace {

const std::string domain = "com.apple.TimeMachine";

// A scalar of the tool's list read as a number: the whole text a floating-point number in the C
// locale's form; a blank before it makes it unreadable.
std::optional<double> number(const OldStylePropertyList& list, std::string_view key) {
    const auto* value = list.value(key);
    if (!value || value->kind != OldStylePropertyList::Kind::string) return std::nullopt;
    std::string_view text = value->text;
    // A sign of its own is allowed; from_chars takes only the minus.
    if (text.starts_with('+')) text.remove_prefix(1);
    // After one plus is taken off, a second makes the text unreadable: "+0.5" gives 0.5, "++0.5"
    // gives nothing.
    if (text.empty() || text.front() == '+') return std::nullopt;
    double parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Stopping short of the end counts as failure, so "12%" is not read as 12.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return parsed;
}

// The latest of a list of dates; none when the value is missing, not a list of dates or empty.
std::optional<WallClock::time_point> latestDate(const DefaultsValue::Dictionary& entry, const std::string& key) {
    auto found = entry.find(key);
    if (found == entry.end()) return std::nullopt;
    const auto* dates = found->second.get<DefaultsValue::Array>();
    if (!dates || dates->empty()) return std::nullopt;
    std::optional<double> latest;
    for (const auto& item : *dates) {
        const auto* date = item.get<DefaultsValue::Date>();
        // A single item that is no date voids the whole list, rather than giving a latest date
        // from the rest.
        if (!date) return std::nullopt;
        latest = std::max(latest.value_or(date->secondsSince2001), date->secondsSince2001);
    }
    return WallClock::fromSecondsSince2001(*latest);
}

std::optional<std::string> text(const DefaultsValue::Dictionary& entry, const std::string& key) {
    auto found = entry.find(key);
    if (found == entry.end()) return std::nullopt;
    if (const auto* value = found->second.get<std::string>()) return *value;
    return std::nullopt;
}

// Example: in "Home%20Disk" the two digits after the percent sign are read as hexadecimal 20,
// which is 32, a space, giving "Home Disk".
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the sign; text ending in "%4" makes the whole name
        // unreadable.
        if (i + 2 >= text.size()) return std::nullopt;
        int value = 0;
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // Both characters must be digits: for "%4G" the parse stops after the 4 and the result is
        // none.
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    // Escapes can form any bytes, so the check comes after decoding: a lone "%FF" is no UTF-8 and
    // gives none.
    if (!PlainText::isUTF8(out)) return std::nullopt;
    return out;
}

void removeAll(std::string& text, std::string_view part) {
    // The search goes on from the place of the erasure, since the rest of the text has moved up to
    // it. The part must not be empty, or the loop would never end.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

} // namespace

TimeMachineBackup::TimeMachineBackup(LogSink log, PreferenceDomains* preferences)
    : log(std::move(log)), preferences(preferences) {}

TimeMachineBackup::~TimeMachineBackup() = default;

// --- Reading ------------------------------------------------------------------------------------

std::optional<TimeMachineBackup::Status> TimeMachineBackup::parseStatus(std::optional<std::string_view> output) {
    if (!output) return std::nullopt;
    // Error output is merged into the tool's output, so text may stand before the list; parsing
    // begins at the first brace.
    const auto brace = output->find('{');
    if (brace == std::string_view::npos) return std::nullopt;
    auto list = OldStylePropertyList::parse(output->substr(brace));
    if (!list || list->kind != OldStylePropertyList::Kind::dictionary) return std::nullopt;
    Status status;
    // A missing or unreadable flag counts as 0. That is a valid "not running", unlike the empty
    // result for output that holds no dictionary at all.
    status.running = number(*list, "Running").value_or(0) != 0;
    status.stopping = number(*list, "Stopping").value_or(0) != 0;
    if (const auto* phase = list->value("BackupPhase"); phase && phase->kind == OldStylePropertyList::Kind::string)
        status.phase = phase->text;
    // A negative percentage is left out and one above 1 is cut: -1 gives no percentage, 1.2 gives
    // 1.0.
    if (auto percent = number(*list, "Percent"); percent && *percent >= 0) status.percent = std::min(*percent, 1.0);
    return status;
}

std::optional<std::string> TimeMachineBackup::networkName(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    auto authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last at sign ends the user part, so one inside a user name or password does not end up
    // in the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // An IPv6 address has colons of its own, so it is taken from between the brackets before any
    // port is looked for: "[fe80::1]:445" gives "fe80::1".
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    auto name = percentDecoded(host);
    if (!name || name->empty()) return std::nullopt;
    removeAll(*name, "._afpovertcp._tcp");
    removeAll(*name, "._smb._tcp");
    if (name->ends_with('.')) name->pop_back();
    return name;
}

std::optional<TimeMachineBackup::Destination> TimeMachineBackup::readDestinations(PreferenceDomains* preferences) {
    if (!preferences) return std::nullopt;
    auto listed = preferences->copyValue(domain, "Destinations");
    const auto* array = listed ? listed->get<DefaultsValue::Array>() : nullptr;
    if (!array || array->empty()) return std::nullopt;
    std::vector<const DefaultsValue::Dictionary*> entries;
    for (const auto& item : *array) {
        const auto* entry = item.get<DefaultsValue::Dictionary>();
        // One entry of another type makes the whole list count as unreadable, so the code below
        // can rely on every entry being a dictionary.
        if (!entry) return std::nullopt;
        entries.push_back(entry);
    }
    std::optional<std::string> lastID;
    if (auto last = preferences->copyValue(domain, "LastDestinationID"))
        if (const auto* id = last->get<std::string>()) lastID = *id;

    const DefaultsValue::Dictionary* chosen = nullptr;
    for (const auto* entry : entries)
        if (text(*entry, "DestinationID") == lastID) {
            chosen = entry;
            break;
        }
    // When no entry matches the last used destination, the one with the newest snapshot is taken.
    // Entries without dates rank lowest, and a tie stays with the earlier entry.
    if (!chosen) {
        const auto distantPast = WallClock::time_point::min();
        for (const auto* entry : entries)
            if (!chosen || latestDate(*entry, "SnapshotDates").value_or(distantPast) >
                               latestDate(*chosen, "SnapshotDates").value_or(distantPast))
                chosen = entry;
    }

    Destination destination;
    std::optional<std::string> name;
    if (auto url = text(*chosen, "NetworkURL")) name = networkName(*url);
    // The host name of a network destination comes first, then the last known volume name, then an
    // empty text.
    destination.name = name ? *name : text(*chosen, "LastKnownVolumeName").value_or("");
    destination.latestBackup = latestDate(*chosen, "SnapshotDates");
    const auto lastAttempt = latestDate(*chosen, "AttemptDates");
    bool resultFailed = false;
    if (auto found = chosen->find("RESULT"); found != chosen->end()) {
        if (const auto* integer = found->second.get<std::int64_t>()) resultFailed = *integer != 0;
        else if (const auto* real = found->second.get<double>()) resultFailed = std::trunc(*real) != 0;
    }
    // A failure counts only when the last attempt is later than the last snapshot and less than a
    // day old. With a non-zero result, a snapshot at 09:00 and an attempt at 10:00, it shows until
    // 10:00 the next day; a newer snapshot clears it sooner.
    destination.failed = resultFailed && lastAttempt &&
                         *lastAttempt > destination.latestBackup.value_or(WallClock::time_point::min()) &&
                         Seconds(WallClock::now() - *lastAttempt).count() < 86400;
    return destination;
}

// --- Polling ------------------------------------------------------------------------------------

void TimeMachineBackup::start() {
    RunLoop::assertMainThread();
    log("timemachine: watching backups, every 30 s while idle");
    // The first reading is asked for at once, so the status does not wait for the timer.
    refresh();
    schedulePoll();
}

void TimeMachineBackup::stop() {
    // A tool run already under way is not ended here; its result is applied only if the object
    // still exists when it arrives.
    timer.invalidate();
    interval = {};
}

std::optional<Duration> TimeMachineBackup::pollInterval() const {
    if (!timer.isValid()) return std::nullopt;
    return interval;
}

void TimeMachineBackup::schedulePoll() {
    timer.invalidate();
    // The pace follows the current status, so this must be called again whenever running changes.
    // The tolerance is a quarter of it: 0.5 s while running, 7.5 s while idle.
    interval = current.running ? Duration(2s) : Duration(30s);
    timer = RunLoop::main().addRepeatingTimer(
        interval,
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->refresh();
        },
        {.tolerance = interval / 4, .mode = RunLoop::Mode::defaultMode});
}

void TimeMachineBackup::refresh() {
    RunLoop::assertMainThread();
    // A timer tick or command that comes while a run is under way is dropped, not queued; the flag
    // is cleared in apply.
    if (refreshing) return;
    refreshing = true;
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), log = log, preferences = preferences]() -> Task<void> {
        auto output = co_await TimeMachineBackup::runTool(log, "status");
        auto status = parseStatus(output);
        auto destination = readDestinations(preferences);
        // The tool's output is not asked about failure, so the verdict from the preferences is
        // filled in here, before apply compares the status with the current one. Without a
        // readable destination it is false.
        if (status) status->failed = destination ? destination->failed : false;
        if (auto self = weak.lock()) self->apply(std::move(status), std::move(destination));
    });
}

Task<std::optional<std::string>> TimeMachineBackup::runTool(LogSink log, std::string argument) {
    ChildProcess::Options options;
    options.executable = "/usr/bin/tmutil";
    options.arguments.push_back(argument);
    options.errorOutput = ChildProcess::ErrorOutput::merged;
    auto result = co_await trelis::runTool(std::move(options), toolLimit);
    switch (result.outcome) {
    case ToolRun::Outcome::failed:
        log("time machine: " + argument + " failed — " + result.failure);
        co_return std::nullopt;
    case ToolRun::Outcome::overTime:
        // A tool that never answers must not hold the status for good: this run counts as failed.
        log("time machine: " + argument + " still running after " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(toolLimit).count()) + " s — terminated");
        co_return std::nullopt;
    case ToolRun::Outcome::cancelled: co_return std::nullopt;
    case ToolRun::Outcome::ran: break;
    }
    // Output that is no UTF-8 is treated like a failed run, so callers get either valid text or
    // nothing.
    if (!PlainText::isUTF8(result.output)) co_return std::nullopt;
    co_return std::move(result.output);
}

void TimeMachineBackup::noteLatestBackup(std::optional<WallClock::time_point> date, bool running) {
    const auto now = WallClock::now();
    // Noted before the date is looked at, so a running backup is remembered even when the
    // destination could not be read.
    if (running) lastSeenRunning = now;
    if (!date) return;
    // A newer snapshot is expected when a backup was seen running within the last 120 s. Last seen
    // 60 s ago, nothing is logged; 130 s ago or not at all, the line is written. The first date
    // known only sets the baseline.
    if (latest && *date > *latest && (!lastSeenRunning || Seconds(now - *lastSeenRunning).count() > 120))
        log("timemachine: a backup finished between two checks, never seen running");
    // The date never goes back, even if the chosen destination changes to one with older
    // snapshots.
    latest = latest ? std::max(*latest, *date) : *date;
}

void TimeMachineBackup::apply(std::optional<Status> status, std::optional<Destination> destination) {
    // Cleared before any return, since a failed reading must still let the next refresh through.
    refreshing = false;
    noteLatestBackup(destination ? destination->latestBackup : std::nullopt, status && status->running);
    // A failed reading keeps the last known status instead of showing the backup as ended, and an
    // unchanged one does not call the listener.
    if (!status || *status == current) return;
    const bool wasRunning = current.running;
    current = std::move(*status);
    if (current.running != wasRunning) {
        if (current.running) {
            runningSince = WallClock::now();
            log("timemachine: backup running (" + current.phase.value_or("preparing") + ")");
        } else {
            std::string line = "timemachine: backup ended";
            if (runningSince) {
                // The time counts from the first reading that showed the backup running and drops
                // the fraction, so 95.7 s is logged as 95.
                const auto seconds = static_cast<long long>(Seconds(WallClock::now() - *runningSince).count());
                line += " after about " + std::to_string(seconds) + " s";
            }
            runningSince.reset();
            log(line);
        }
        // Replaces the timer, so the new pace holds from now on and not only after the old
        // interval has passed.
        schedulePoll();
    }
    // The listener is called last, when the status and the timer already agree.
    if (onChange) onChange();
}

// --- Commands -----------------------------------------------------------------------------------

void TimeMachineBackup::backUpNow() { command("time machine: back up now", "startbackup"); }

void TimeMachineBackup::skipBackup() { command("time machine: skip this backup", "stopbackup"); }

void TimeMachineBackup::command(std::string logLine, std::string argument) {
    log(logLine);
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), log = log, argument]() -> Task<void> {
        // The task holds its own copy of the log, so the command runs on and a failure is logged
        // even when the source is gone. The pause gives the tool's request time to show in the
        // status that refresh then reads.
        co_await TimeMachineBackup::runTool(log, argument);
        co_await sleepFor(1s);
        if (auto self = weak.lock()) self->refresh();
    });
}

void TimeMachineBackup::browse(LogSink log) {
    ApplicationOpener::open("/System/Applications/Time Machine.app", {},
                            [log = std::move(log)](std::optional<std::string> error) {
                                if (error) log("time machine: browse failed — " + *error);
                            });
}

} // namespace trelis
