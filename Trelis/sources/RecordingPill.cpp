/*
 * Reports a screen recording from two independent watches that each start sets up anew. One is a
 * log stream whose matching lines become recording-started callbacks; the other is a main-thread
 * task that counts the process's menu-bar items twice a second and reports changes. The task also
 * notices when the process is gone, reports the end and takes the stream down with it. Both hold
 * the object weakly, so neither keeps it alive.
 */
#include "Trelis/sources/RecordingPill.h"

#include "core/logs/LogLineText.h"
#include "platform/Sleep.h"

namespace trelis {

using namespace std::chrono_literals;

RecordingPill::RecordingPill(LogSink log, Workspace* workspace, Accessibility* accessibility)
    : log(std::move(log)), workspace(workspace), accessibility(accessibility) {}

RecordingPill::~RecordingPill() = default;

int RecordingPill::countItems(Accessibility* accessibility, std::int32_t pid) {
    if (!accessibility) return 0;
    const auto app = accessibility->applicationElement(pid);
    // The timeout is set before the first read, so that a process slow to answer cannot hold up
    // the polling for long.
    accessibility->setMessagingTimeout(app, 0.25);
    auto bar = accessibility->copyAttribute(app, "AXExtrasMenuBar");
    if (!bar) return 0;
    const auto* element = std::get_if<AXElement>(&*bar);
    if (!element) return 0;
    auto children = accessibility->copyAttribute(*element, "AXChildren");
    if (!children) return 0;
    const auto* list = std::get_if<std::vector<AXElement>>(&*children);
    return list ? static_cast<int>(list->size()) : 0;
}

void RecordingPill::start(const RunningApplication& app) {
    RunLoop::assertMainThread();
    watch.cancel();
    watch = {};
    stopStream();
    LogTool::startReaping(orphanMarker, "recording", log);
    startStream();
    watch = spawn(RunLoop::main(), [weak = weak_from_this(), pid = app.processIdentifier,
                                    workspace = workspace, accessibility = accessibility]() -> Task<void> {
        // Starting from 0 means a first count of 0 is not reported: the counts 0, 1, 1, 2, 0 give
        // the callbacks 1, 2, 0. A failed read also counts as 0.
        int previous = 0;
        auto running = [&] { return workspace && workspace->runningApplication(pid).has_value(); };
        while (!isCancelled() && running()) {
            // The Accessibility read may wait for the process: it runs off the main thread.
            co_await on(backgroundExecutor());
            const int count = countItems(accessibility, pid);
            co_await on(RunLoop::main());
            if (count != previous) {
                auto self = weak.lock();
                if (self && self->onIconsChanged) self->onIconsChanged(count);
            }
            previous = count;
            co_await sleepFor(500ms);
        }
        // A cancelled task belongs to a replaced or stopped watch, so it leaves without reporting
        // an end or touching the stream, which may already be the next watch's.
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        if (self->onEnded) self->onEnded();
        self->stopStream();
    });
}

void RecordingPill::stopWatching() {
    watch.cancel();
    watch = {};
    stopStream();
}

void RecordingPill::startStream() {
    auto weak = weak_from_this();
    auto started = LogStream::start(predicate, false,
                                    {.onLines =
                                         [weak](std::vector<std::string> lines) {
                                             for (const auto& line : lines) {
                                                 // The log tool's opening line quotes the predicate,
                                                 // which itself contains "Recording started"; asking
                                                 // for a leading brace keeps that line from passing
                                                 // as a recording.
                                                 if (!line.starts_with("{") ||
                                                     !LogLineText::contains(line, "Recording started"))
                                                     continue;
                                                 auto self = weak.lock();
                                                 if (self && self->onRecordingStarted) self->onRecordingStarted();
                                             }
                                         },
                                     .onEnd = {}});
    // Without a stream the polling task still runs, so item counts and the end of the process are
    // reported all the same.
    if (!started) {
        log("recording: log stream failed — " + started.error());
        return;
    }
    stream = std::move(*started);
}

void RecordingPill::stopStream() {
    LogStream::stopAndDrop(stream);
}

} // namespace trelis
