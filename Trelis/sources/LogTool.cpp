/*
 * Runs command-line tools for the log sources in two ways, with the watches on the main run loop.
 * runTool collects the output of a short run until the child has both closed its output and
 * exited, or a time limit passes; LogTool::run wraps it and turns the bytes into lines. LogStream
 * keeps a "log stream" child open, hands over lines as they arrive and reports the end once, after
 * the last output. The remaining helpers terminate streams left behind by an earlier process and
 * work out and word the delay before a restart.
 */
#include "Trelis/sources/LogTool.h"

#include "core/logs/LogLineText.h"
#include "core/model/PlainText.h"
#include "platform/AsyncStream.h"
#include "platform/ExternalWork.h"
#include "platform/ProcessTable.h"

#include <charconv>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <unistd.h>

namespace trelis {

namespace {

// What one tool run has seen so far; its watches live as long as the run.
struct Run {
    std::string bytes;
    bool endOfOutput = false;
    bool exited = false;
    bool overTime = false;
    RunLoop::Source output;
    RunLoop::Source exit;
    RunLoop::Timer limit;
    // Only wakes the waiting coroutine. The numbers sent are not looked at; the loop in runTool
    // tests the flags above again after each wake.
    AsyncStream<int> wake;
};

// Text behind the last line feed counts as a piece too, so "a\nb" gives two lines, unlike a
// stream, which leaves an unfinished last line undelivered.
std::vector<std::string> pieces(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = bytes.find('\n', start);
        const auto piece = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // One bad line costs that line only, as in a stream; the rest of the history stands.
        if (PlainText::isUTF8(piece)) lines.emplace_back(piece);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// Accepts one positive decimal number with blanks or tabs around it: " 512 " gives 512, while
// "12a", "-5" and a number too large for 32 bits give none. Zero must be refused because kill with
// 0 signals the caller's whole process group.
std::optional<std::int32_t> processNumber(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
    std::int32_t pid = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (error != std::errc() || end != line.data() + line.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Resolves symbolic links and dot segments on both sides, so two spellings of one file compare
// equal.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

} // namespace

Task<ToolRun> runTool(ChildProcess::Options options, Duration limit) {
    // The watches and the timer fire on the main loop, so running the coroutine there too lets
    // them share the flags without a lock.
    co_await on(RunLoop::main());
    auto launched = ChildProcess::launch(options);
    if (!launched) co_return ToolRun{ToolRun::Outcome::failed, {}, launched.error()};
    auto child = std::move(*launched);
    // The child is expected to answer: virtual time waits for it before it moves on, while it
    // may still be working towards that answer.
    ExternalWork answering(child->pid());
    auto run = std::make_shared<Run>();
    // The callbacks hold a plain pointer because Run owns them: a shared pointer captured there
    // would form a cycle and keep Run alive. The coroutine's own shared pointer keeps it valid
    // while it waits.
    Run* state = run.get();
    const int outputFD = child->outputFD();
    state->output = RunLoop::main().watchReadable(outputFD, [state, outputFD] {
        auto got = ChildProcess::readAvailable(outputFD);
        // No value means nothing to act on yet, while an empty value means end of output.
        if (!got) return;
        if (!got->empty()) {
            state->bytes += *got;
            return;
        }
        state->endOfOutput = true;
        // A pipe at its end stays readable, so the watch would fire again and again if it were
        // left in place.
        state->output.invalidate();
        state->wake.yield(0);
    });
    if (child->exitFD() >= 0) {
        state->exit = RunLoop::main().watchReadable(child->exitFD(), [state] {
            state->exited = true;
            state->exit.invalidate();
            state->wake.yield(1);
        });
    } else {
        // Without a descriptor to watch for the exit, the end of output alone decides that the run
        // is over.
        state->exited = true;
    }
    state->limit = RunLoop::main().addTimer(
        limit,
        [state] {
            state->overTime = true;
            state->wake.yield(2);
        },
        {.tolerance = {}, .mode = RunLoop::Mode::common});
    // Both signs are needed: a child can exit while output is still unread in the pipe, and can
    // close its output before it exits.
    while (!(state->endOfOutput && state->exited) && !state->overTime)
        if (!co_await state->wake.next()) co_return ToolRun{ToolRun::Outcome::cancelled, {}, {}};
    // Tests completion and not overTime, so a run that finished just as the limit fired still
    // counts as finished.
    if (!(state->endOfOutput && state->exited)) {
        child->terminate();
        co_return ToolRun{ToolRun::Outcome::overTime, {}, {}};
    }
    child->hasEnded();
    co_return ToolRun{ToolRun::Outcome::ran, std::move(state->bytes), {}};
}

namespace LogTool {

// A first argument starting with "/" names the program to run; otherwise all arguments go to the
// log tool. Failure, time-out and cancellation all return an empty list, so a caller cannot tell
// them from a run that printed nothing; the first two are logged, cancellation is silent.
Task<std::vector<std::string>> run(std::vector<std::string> arguments, LogSink log, bool background) {
    ChildProcess::Options options;
    if (!arguments.empty() && arguments.front().starts_with("/")) {
        options.executable = arguments.front();
        options.arguments.assign(arguments.begin() + 1, arguments.end());
    } else {
        options.executable = "/usr/bin/log";
        options.arguments = arguments;
    }
    options.background = background;
    const std::string first = arguments.empty() ? std::string() : arguments.front();
    auto result = co_await runTool(std::move(options), runLimit);
    switch (result.outcome) {
    case ToolRun::Outcome::failed:
        log("log: " + first + " failed — " + result.failure);
        co_return std::vector<std::string>{};
    case ToolRun::Outcome::overTime:
        log("log: " + first + " still running after " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(runLimit).count()) +
            " s — terminated, its output dropped");
        co_return std::vector<std::string>{};
    case ToolRun::Outcome::cancelled: co_return std::vector<std::string>{};
    case ToolRun::Outcome::ran: break;
    }
    co_return pieces(result.output);
}

std::vector<std::string> showArguments(const std::string& span, std::string_view predicate) {
    return {"show", "--last", span, "--style", "ndjson", "--predicate", std::string(predicate)};
}

// Looks for this user's processes whose parent is process 1, which is where children end up when
// their parent dies. The marker is matched against the full command line, and that includes the
// predicate a stream was started with.
Task<void> reapOrphans(std::string marker, std::string prefix, LogSink log) {
    const auto uid = ::getuid();
    // Built before the await: g++ 12 cannot keep a braced list of literals across one.
    std::vector<std::string> arguments{"/usr/bin/pgrep", "-U", std::to_string(uid), "-P", "1", "-f", marker};
    auto lines = co_await run(std::move(arguments), log);
    const auto logTool = SystemTools::program("/usr/bin/log");
    int signalled = 0;
    for (const auto& line : lines) {
        auto pid = processNumber(line);
        if (!pid) continue;
        // The finder's answer is only a hint: a number may have been reused since, so the table
        // must still show our own process running the log tool.
        auto record = ProcessTable::record(*pid);
        // Covers a process that ended since the search, one that now belongs to another user, and
        // one that has exited but is not yet collected.
        if (!record || record->uid != uid || record->zombie) continue;
        auto executable = ProcessTable::executablePath(*pid);
        if (!executable || !samePath(*executable, logTool)) continue;
        ::kill(*pid, SIGTERM);
        ++signalled;
    }
    if (signalled > 0) log(prefix + ": reaped " + std::to_string(signalled) + " orphaned log stream(s)");
}

std::string delayText(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", seconds);
    std::string text = buffer;
    // Makes a whole number read as a decimal: 2 becomes "2.0" and 0.5 stays as it is. The letters
    // catch exponents, "nan" and "inf", which must not get the suffix.
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

void startReaping(std::string_view marker, std::string prefix, LogSink log) {
    spawnDetached(RunLoop::main(), [marker = std::string(marker), prefix = std::move(prefix), log = std::move(log)]() -> Task<void> {
        co_await reapOrphans(marker, prefix, log);
    });
}

// With reason "x" and a delay of 2 this gives "<prefix>: log stream ended (x), retry in 2.0s"; an
// empty reason leaves out the brackets.
std::string streamEndedLine(std::string_view prefix, std::string_view reason, double delay) {
    std::string line = std::string(prefix) + ": log stream ended";
    if (!reason.empty()) line += " (" + firstCharacters(reason, 120) + ")";
    return line + ", retry in " + delayText(delay) + "s";
}

double restartDelay(StreamRestartBackoff& backoff, std::optional<MonotonicInstant>& openedAt) {
    std::optional<double> ranFor;
    if (openedAt) ranFor = Seconds(MonotonicClock::now() - *openedAt).count();
    // Cleared so that one opening is counted once. If the next launch fails, the back-off gets no
    // running time instead of a stale one.
    openedAt.reset();
    return backoff.nextDelay(ranFor);
}

bool isOtherUser(const std::optional<std::int64_t>& userID) {
    // A line without a user number is not treated as another user's.
    return userID && *userID != static_cast<std::int64_t>(::getuid());
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    return std::string(LogLineText::prefixCharacters(text, count));
}

} // namespace LogTool

// Follows the wall clock, so it jumps when the clock is set; running times are measured with
// MonotonicClock instead.
Instant instantNow() { return JSONCoding::instantFromReferenceSeconds(WallClock::secondsSince2001()); }

// --- LogStream -------------------------------------------------------------------------------------

std::expected<std::unique_ptr<LogStream>, std::string> LogStream::start(std::string_view predicate, bool errorPipe,
                                                                        Handlers handlers) {
    auto launched = ChildProcess::launch(
        {.executable = "/usr/bin/log",
         .arguments = {"stream", "--style", "ndjson", "--predicate", std::string(predicate)},
         .errorOutput = errorPipe ? ChildProcess::ErrorOutput::pipe : ChildProcess::ErrorOutput::null,
         .background = false});
    if (!launched) return std::unexpected(launched.error());
    std::unique_ptr<LogStream> stream(new LogStream());
    stream->child = std::move(*launched);
    stream->handlers = std::move(handlers);
    // The plain pointer stays right when the unique pointer is moved to the caller, since the
    // object itself does not move.
    auto* self = stream.get();
    // A loop may still call a watch it collected before the stream went in the same pass.
    const std::weak_ptr<bool> guard = self->alive;
    stream->output = RunLoop::main().watchReadable(self->child->outputFD(), [self, guard] {
        if (!guard.expired()) self->drain();
    });
    // Without an onEnd handler nobody needs the exit, so it is not watched.
    if (self->handlers.onEnd && self->child->exitFD() >= 0)
        stream->exit = RunLoop::main().watchReadable(self->child->exitFD(), [self, guard] {
            if (!guard.expired()) self->ended();
        });
    return stream;
}

LogStream::~LogStream() { *alive = false; }

void LogStream::stopAndDrop(std::unique_ptr<LogStream>& stream) {
    if (stream) stream->stop();
    stream.reset();
}

void LogStream::stop() {
    // Set first, so that drain and ended return early from now on; a stream stopped on purpose
    // does not report an end.
    halted = true;
    output.invalidate();
    exit.invalidate();
    child->terminate();
}

// Returns true only after reading data, which lets ended call it repeatedly until nothing is left.
bool LogStream::drain() {
    if (halted) return false;
    auto got = ChildProcess::readAvailable(child->outputFD());
    if (!got) return false;
    if (got->empty()) {
        // End of output: a last piece without a line feed stays undelivered.
        output.invalidate();
        return false;
    }
    auto lines = splitter.feed(*got);
    // The handler may end this stream; it runs on a copy.
    if (!lines.empty() && handlers.onLines) std::function(handlers.onLines)(std::move(lines));
    // The handler may have destroyed this object, so no member is touched after the call.
    return true;
}

void LogStream::ended() {
    exit.invalidate();
    if (halted) return;
    const std::weak_ptr<bool> guard = alive;
    // What the child wrote before it ended comes first.
    while (!guard.expired() && output.isValid() && drain()) {
    }
    if (guard.expired()) return;
    output.invalidate();
    std::string first;
    if (child->errorFD() >= 0) {
        const auto text = PlainText::repairedUTF8(ChildProcess::readToEnd(child->errorFD()));
        std::size_t start = 0;
        // Takes the first line that is not empty as the reason: "\nrefused\nmore" gives "refused".
        // With no error pipe or no text the reason stays empty.
        while (start <= text.size() && first.empty()) {
            const auto end = text.find('\n', start);
            first = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    child->hasEnded();
    // Moved into a local first, because a handler such as LiveActivityStatus::streamEnded resets
    // the stream and would destroy the function while it runs. It has to be the last step for the
    // same reason.
    if (auto onEnd = std::move(handlers.onEnd)) onEnd(std::move(first));
}

} // namespace trelis
