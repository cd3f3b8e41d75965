#pragma once

// What the log-fed status sources share: the runner of a short-lived tool child (a "log show"
// history read, the process finder), the child of a following "log stream" with its line
// splitter, the reaping of stream children an earlier run left behind, and the wording of a
// stream's end. Everything here runs on the main thread; the children are real processes, their
// pipes watched by the main run loop.

#include "TrelisEngine/EngineLog.h"
#include "core/logs/LineSplitter.h"
#include "core/logs/StreamRestartBackoff.h"
#include "core/model/JSONTypes.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Task.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// One run of a tool child to its end: its whole output, or why there is none.
struct ToolRun {
    enum class Outcome { ran, failed, overTime, cancelled };
    Outcome outcome = Outcome::ran;
    std::string output;   // ran: everything the child printed
    std::string failure;  // failed: the system's description of the launch error
};

// Runs the child to its end: reads its output to the end and waits for it to exit. A child still
// going after `limit` is terminated, and its output is dropped.
Task<ToolRun> runTool(ChildProcess::Options options, Duration limit);

namespace LogTool {

// How long a tool run may take before it is terminated and counts as having printed nothing.
inline constexpr Duration runLimit = std::chrono::seconds(120);

// Runs "/usr/bin/log" with `arguments`, or the program a first argument beginning with "/" names
// with the rest. Its output, split at every line feed (a last piece without one included), with
// the pieces that are no UTF-8 dropped. A launch that fails is logged ("log: <first> failed — ");
// a run still going after `runLimit` is terminated, logged, and gives no lines.
Task<std::vector<std::string>> run(std::vector<std::string> arguments, LogSink log, bool background = false);

// The history read of a source: "show --last <span> --style ndjson --predicate <predicate>".
std::vector<std::string> showArguments(const std::string& span, std::string_view predicate);

// Terminates the log-tool children of an earlier run that outlived it (their parent is now
// process 1) whose command line holds `marker`. Only this user's processes are asked for, and a
// process is signalled only when the process table confirms it is ours and runs the log tool.
// Logs "<prefix>: reaped <n> orphaned log stream(s)" when it signalled any.
Task<void> reapOrphans(std::string marker, std::string prefix, LogSink log);

// "4.0", "60.0": a delay in seconds with at least one digit after the point.
std::string delayText(double seconds);

// Starts the reaping of an earlier run's children in the background.
void startReaping(std::string_view marker, std::string prefix, LogSink log);

// "<prefix>: log stream ended (<first 120 characters of the reason>), retry in <delay>s"; without
// the parenthesis when there is no reason.
std::string streamEndedLine(std::string_view prefix, std::string_view reason, double delay);

// Runs `resume` with the source after `delay` seconds, when the source still exists.
template <class Source, class Resume> void afterDelay(std::weak_ptr<Source> weak, double delay, Resume resume) {
    spawnDetached(RunLoop::main(), [weak = std::move(weak), delay, resume = std::move(resume)]() -> Task<void> {
        co_await sleepFor(toDuration(Seconds(delay)));
        if (auto self = weak.lock()) resume(*self);
    });
}

// The wait before a stream that just ended starts again: its run length (from `openedAt`, which
// is cleared; none when it was never set) through the source's back-off.
double restartDelay(StreamRestartBackoff& backoff, std::optional<MonotonicInstant>& openedAt);

// The user id of this process: a log line of another user's process is not ours to read.
bool isOtherUser(const std::optional<std::int64_t>& userID);

// `text` cut to its first `count` characters.
std::string firstCharacters(std::string_view text, std::size_t count);

} // namespace LogTool

// The wall clock's now as the log's instants count it.
Instant instantNow();

// A running "log stream" child. Its output is split into lines as it comes and handed to
// `onLines`; when the child ends, what is left of its output is read, then `onEnd` gets the first
// non-empty line of its error output (with an error pipe; else the empty text). `stop()` ends the
// child without calling `onEnd`. Callbacks run on the main thread.
class LogStream {
public:
    struct Handlers {
        std::function<void(std::vector<std::string>)> onLines;
        std::function<void(std::string)> onEnd;   // none: nobody watches the end
    };

    static std::expected<std::unique_ptr<LogStream>, std::string> start(std::string_view predicate, bool errorPipe,
                                                                        Handlers handlers);
    // A stream whose lines go to `lines` and whose end goes to `ended` of a source held weakly.
    template <class Source>
    static std::expected<std::unique_ptr<LogStream>, std::string>
    follow(std::weak_ptr<Source> weak, std::string_view predicate, bool errorPipe,
           void (Source::*lines)(std::vector<std::string>), void (Source::*ended)(std::string)) {
        return start(predicate, errorPipe,
                     {.onLines =
                          [weak, lines](std::vector<std::string> got) {
                              if (auto self = weak.lock()) ((*self).*lines)(std::move(got));
                          },
                      .onEnd =
                          [weak, ended](std::string reason) {
                              if (auto self = weak.lock()) ((*self).*ended)(std::move(reason));
                          }});
    }
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    void stop();
    // Stops the stream a source holds, if any, and lets it go.
    static void stopAndDrop(std::unique_ptr<LogStream>& stream);

private:
    LogStream() = default;
    // Hands on the complete lines the output holds now; false once nothing more is there.
    bool drain();
    void ended();

    std::unique_ptr<ChildProcess> child;
    LineSplitter splitter;
    Handlers handlers;
    RunLoop::Source output;
    RunLoop::Source exit;
    bool halted = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
