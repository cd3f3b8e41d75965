/*
 * Answers requests for content lists, stills and streams from the simulated desktop, with pictures
 * made by SimCompositor. Tests queue outcomes and stream scripts beforehand; a permitted still or
 * a new stream takes the front one, and an empty queue gives the default behaviour. A stream
 * reports its progress to a record it finds by index, and shares its output state with the frames
 * on their way, so they can arrive after the stream object is gone. The object's lock guards
 * scripts, counters and records, and is released before composing or resuming a held stop.
 */
#include "sim/SimCaptures.h"

#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/Displays.h"
#include "platform/WindowServer.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include "platform/Clock.h"
#include "platform/Sleep.h"

#include <cmath>
#include <set>

namespace trelis {

namespace {

CaptureError notPermitted() {
    return {CaptureError::Code::notPermitted, "The user declined screen recording."};
}

} // namespace

SimCaptures::SimCaptures(const SimDesktop& desktop) : desktop(desktop) {}

bool SimCaptures::preflightScreenCaptureAccess() const {
    std::lock_guard guard(lock);
    return granted;
}

// Each call counts as a prompt, granted or not, but asks nobody: the answer is the value
// `setGranted` controls.
bool SimCaptures::requestScreenCaptureAccess() {
    std::lock_guard guard(lock);
    ++promptCount;
    return granted;
}

void SimCaptures::setGranted(bool isGranted) {
    std::lock_guard guard(lock);
    granted = isGranted;
}

int SimCaptures::prompts() const {
    std::lock_guard guard(lock);
    return promptCount;
}

// Replaces whatever was still queued. `still` takes one outcome per permitted call and returns
// plain pictures once they run out.
void SimCaptures::scriptCaptures(std::deque<Outcome> outcomes) {
    std::lock_guard guard(lock);
    script = std::move(outcomes);
}

// Works once: the next `content` call that passes the permission check fails and clears the flag.
void SimCaptures::failNextContentFetch() {
    std::lock_guard guard(lock);
    contentFails = true;
}

// Counts stills and created streams together, those that go on to fail included. A still refused
// for lack of permission is not counted.
int SimCaptures::captureCount() const {
    std::lock_guard guard(lock);
    return captures;
}

// Windows on the stack at this moment stay listed; one that appears later is held out of its first
// `reads` content lists. Calling again starts the counts anew. The stack is read before the lock
// is taken, so the lock is not held during a call into the desktop.
void SimCaptures::listNewWindowsAfter(int reads) {
    std::set<WindowNumber> present;
    for (const auto& layer : desktop.windowServer().stack()) present.insert(layer.state.number);
    std::lock_guard guard(lock);
    lateReads = reads;
    listedAtOnce = std::move(present);
    readsMissed.clear();
}

std::expected<ShareableContent, CaptureError> SimCaptures::content() {
    {
        std::lock_guard guard(lock);
        if (!granted) return std::unexpected(notPermitted());
        if (std::exchange(contentFails, false))
            return std::unexpected(CaptureError{CaptureError::Code::failed, "The shareable content is not available."});
    }
    ShareableContent content;
    for (const auto& display : desktop.activeDisplays()) content.displays.push_back({display.displayID, display.bounds});
    for (const auto& layer : desktop.windowServer().stack()) {
        ShareableWindow window;
        window.windowID = layer.state.number;
        window.title = layer.state.spec.title;
        window.frame = layer.bounds;
        window.layer = layer.state.spec.level;
        // The system's windows have no owning application.
        if (layer.kind == SimWindowServer::Layer::Kind::ordinary || layer.kind == SimWindowServer::Layer::Kind::hiddenBar) {
            // An ordinary window whose process is unknown or has no bundle identifier still gets
            // an owner, with the pid and an empty identifier.
            auto app = desktop.runningApplication(layer.state.ownerPID);
            window.owningApplication =
                ShareableApplication{layer.state.ownerPID, app && app->bundleIdentifier ? *app->bundleIdentifier : ""};
        }
        content.windows.push_back(std::move(window));
    }
    std::lock_guard guard(lock);
    // With `lateReads` at 2, a new window counts 1 and 2 in its first two lists, which drop it,
    // and 3 in the next, which keeps it. Each window counts from its own first appearance, and
    // those present from the start are never counted.
    if (lateReads > 0)
        std::erase_if(content.windows, [&](const ShareableWindow& window) {
            return !listedAtOnce.contains(window.windowID) && ++readsMissed[window.windowID] <= lateReads;
        });
    return content;
}

// A refused call uses up no scripted outcome, because permission is checked before the script is
// touched.
std::expected<Bitmap, CaptureError> SimCaptures::still(const ContentFilter& filter,
                                                       const CaptureConfiguration& configuration) {
    Outcome outcome = Outcome::picture;
    {
        std::lock_guard guard(lock);
        if (!granted) return std::unexpected(notPermitted());
        ++captures;
        if (!script.empty()) {
            outcome = script.front();
            script.pop_front();
        }
    }
    if (outcome == Outcome::noFrame) return std::unexpected(CaptureError{CaptureError::Code::noFrame, "No frame arrived."});
    if (outcome == Outcome::error)
        return std::unexpected(CaptureError{CaptureError::Code::failed, "The capture stopped with an error."});

    std::optional<Bitmap> picture;
    if (filter.kind == ContentFilter::Kind::window) {
        picture = SimCompositor::composeWindow(desktop, filter.window, configuration.sourceRect, configuration.width,
                                               configuration.height);
    } else {
        SimCompositor::Request request;
        request.displayID = filter.displayID;
        request.area = configuration.sourceRect;
        request.width = configuration.width;
        request.height = configuration.height;
        request.excluded = std::set<WindowNumber>(filter.excludedWindows.begin(), filter.excludedWindows.end());
        picture = SimCompositor::compose(desktop, request);
    }
    // Only a composed picture is noted on the desktop, a blank one included. Scripted errors and
    // missing frames returned earlier without a note.
    if (picture) desktop.noteCaptureEnded();
    if (!picture) return std::unexpected(CaptureError{CaptureError::Code::failed, "The filter names nothing on screen."});
    // Blanking keeps the size and layout and sets every byte to zero.
    if (outcome == Outcome::blankFrame) std::fill(picture->bytes.begin(), picture->bytes.end(), 0);
    return std::move(*picture);
}

// Composes as `still` does, but checks no permission, takes no outcome and notes nothing on the
// desktop. Streams use it at their start and note each frame separately through `frameArrived`.
std::optional<Bitmap> SimCaptures::compose(const ContentFilter& filter, const CaptureConfiguration& configuration) const {
    if (filter.kind == ContentFilter::Kind::window)
        return SimCompositor::composeWindow(desktop, filter.window, configuration.sourceRect, configuration.width,
                                            configuration.height);
    SimCompositor::Request request;
    request.displayID = filter.displayID;
    request.area = configuration.sourceRect;
    request.width = configuration.width;
    request.height = configuration.height;
    request.excluded = std::set<WindowNumber>(filter.excludedWindows.begin(), filter.excludedWindows.end());
    return SimCompositor::compose(desktop, request);
}

// `edit` runs with the lock held, so it should touch nothing but the record. An index beyond the
// log is ignored.
void SimCaptures::updateRecord(std::size_t index, const std::function<void(StreamRecord&)>& edit) {
    std::lock_guard guard(lock);
    if (index < streamLog.size()) edit(streamLog[index]);
}

// Keeps the continuation of a stop that is scripted to hang, until `releaseStuckStops` runs it.
void SimCaptures::holdStuckStop(std::function<void()> release) {
    std::lock_guard guard(lock);
    stuckStops.push_back(std::move(release));
}

// The list is swapped out so the releases run without the lock: a resumed `stop` goes on to
// `updateRecord`, which needs it. A stop held after the swap waits for the next call.
void SimCaptures::releaseStuckStops() {
    std::vector<std::function<void()>> releases;
    {
        std::lock_guard guard(lock);
        releases.swap(stuckStops);
    }
    for (auto& release : releases) release();
}

SimCaptures::~SimCaptures() = default;

void SimCaptures::scriptStreams(std::deque<StreamScript> scripts) {
    std::lock_guard guard(lock);
    streamScripts = std::move(scripts);
}

void SimCaptures::frameArrived() { desktop.noteCaptureEnded(); }

std::vector<SimCaptures::StreamRecord> SimCaptures::streams() const {
    std::lock_guard guard(lock);
    return streamLog;
}

// A stream whose stop was requested but has not finished still counts as open.
int SimCaptures::openStreams() const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(streamLog.begin(), streamLog.end(),
                                          [](const StreamRecord& record) { return record.started && !record.stopped; }));
}

// What a stream shares with the frames it has sent on their way.
struct SimCaptures::StreamState {
    // Guards the output, the queue and the stopped flag, which the stream and its queued frames
    // use from different places.
    std::mutex lock;
    CaptureOutput output;
    Executor* queue = nullptr;
    bool stopped = false;

    // Runs on the stream's queue. The output is copied under the lock and called after its
    // release, so the receiver can stop the stream from inside the call. A stop that falls between
    // the copy and the call does not hold that frame back.
    void deliver(const CaptureSample& sample, SimCaptures* owner, std::size_t index,
                 const std::weak_ptr<SimLifetime>& alive) {
        CaptureOutput receiver;
        {
            std::lock_guard guard(lock);
            if (stopped || !output) return;
            receiver = output;
        }
        // The frame was composed at the start; the indicator lights as it arrives.
        if (auto visit = SimLifetime::visit(alive)) owner->frameArrived();
        // No visit is held while the receiver runs, so the desktop may go away meanwhile; the
        // lifetime is visited again before the record is touched. The receiver gets the frame even
        // when the desktop is gone.
        receiver(sample);
        if (auto visit = SimLifetime::visit(alive))
            owner->updateRecord(index, [](StreamRecord& record) { ++record.framesDelivered; });
    }
};

namespace {

// Plays one script through the stream calls. `owner` is a plain reference that does not keep its
// object alive, so the code checks `alive` before calling into it.
class SimStream final : public CaptureStream {
public:
    SimStream(SimCaptures& owner, std::weak_ptr<SimLifetime> alive, std::size_t index, ContentFilter filter,
              CaptureConfiguration configuration, StreamScript script)
        : owner(owner), alive(std::move(alive)), index(index), filter(std::move(filter)),
          configuration(std::move(configuration)), script(script), state(std::make_shared<SimCaptures::StreamState>()) {}

    // Has to come before `start`, which reads the queue once and sends no frames without one. The
    // queue is kept by address and must live at least until `start` has posted to it. A second
    // output replaces the first.
    std::expected<void, CaptureError> addScreenOutput(CaptureOutput output, Executor& queue) override {
        if (script.outputFails)
            return std::unexpected(CaptureError{CaptureError::Code::failed, "The stream output could not be added."});
        {
            std::lock_guard guard(state->lock);
            state->output = std::move(output);
            state->queue = &queue;
        }
        if (auto visit = SimLifetime::visit(alive))
            owner.updateRecord(index, [](auto& record) { record.outputAdded = true; });
        return {};
    }

    Task<std::expected<void, CaptureError>> start() override {
        {
            // This visit ends with its block and is not held across the sleep below, which is why
            // the lifetime is checked again after it.
            auto visit = SimLifetime::visit(alive);
            if (!visit) co_return std::unexpected(CaptureError{CaptureError::Code::failed, "The desktop is gone."});
            if (!owner.preflightScreenCaptureAccess()) co_return std::unexpected(notPermitted());
        }
        if (script.startFails)
            co_return std::unexpected(CaptureError{CaptureError::Code::failed, "The stream failed to start."});
        if (script.startDelay > 0) co_await sleepFor(Seconds(script.startDelay));
        std::vector<CaptureSample> samples;
        {
            auto visit = SimLifetime::visit(alive);
            if (!visit) co_return std::unexpected(CaptureError{CaptureError::Code::failed, "The desktop is gone."});
            // The picture is composed once, after the delay, so later changes on the desktop do
            // not show in frames still to come.
            samples = makeSamples();
            owner.updateRecord(index, [](auto& record) { record.started = true; });
        }
        Executor* queue = nullptr;
        {
            std::lock_guard guard(state->lock);
            queue = state->queue;
        }
        // A start with nothing to send still succeeds, and the record already says started.
        if (!queue || samples.empty()) co_return std::expected<void, CaptureError>{};
        auto* captures = &owner;
        if (script.beforeStartCompletes) {
            // All frames go out in one job, and `start` completes only after the last of them
            // reached the receiver. In the other branch it completes without waiting for any.
            co_await withContinuation<bool>([&](Continuation<bool> done) {
                queue->post([state = state, samples, captures, index = index, alive = alive, done] {
                    for (const auto& sample : samples) state->deliver(sample, captures, index, alive);
                    done.resume(true);
                });
            });
        } else {
            for (std::size_t frame = 0; frame < samples.size(); ++frame) {
                // With a `frameDelay` of 0.1, three frames fall due about 0.1, 0.2 and 0.3 seconds
                // from now.
                const auto at = MonotonicClock::now() + toDuration(Seconds(script.frameDelay * static_cast<double>(frame + 1)));
                // The job owns copies and a share of `state`, since it can run after this
                // coroutine and the stream are gone.
                queue->postAt(at, [state = state, sample = samples[frame], captures, index = index, alive = alive] {
                    state->deliver(sample, captures, index, alive);
                });
            }
        }
        co_return std::expected<void, CaptureError>{};
    }

    Task<std::expected<void, CaptureError>> stop() override {
        {
            std::lock_guard guard(state->lock);
            // Set before any delay, so frames are cut off from the request on, even if the stop
            // takes long or fails.
            state->stopped = true;
        }
        if (auto visit = SimLifetime::visit(alive))
            owner.updateRecord(index, [](auto& record) { record.stopRequested = true; });
        // Without a `stopDelay` the stop hangs until `releaseStuckStops`; a delay of zero goes
        // straight on. If the desktop is already gone, it returns at once instead of waiting for a
        // release.
        if (!script.stopDelay) {
            if (alive.expired()) co_return std::expected<void, CaptureError>{};
            auto* captures = &owner;
            co_await withContinuation<bool>([captures](Continuation<bool> done) {
                captures->holdStuckStop([done] { done.resume(true); });
            });
        } else if (*script.stopDelay > 0) {
            co_await sleepFor(Seconds(*script.stopDelay));
        }
        // A stop scripted to fail is recorded as stopped as well, so `openStreams` no longer
        // counts it.
        if (auto visit = SimLifetime::visit(alive))
            owner.updateRecord(index, [](auto& record) { record.stopped = true; });
        if (script.stopFails)
            co_return std::unexpected(CaptureError{CaptureError::Code::failed, "The stream did not stop cleanly."});
        co_return std::expected<void, CaptureError>{};
    }

private:
    // Builds one sample and copies it `frameCount` times, so the frames of a stream are alike. It
    // reaches into `owner`, so the caller must hold a visit.
    std::vector<CaptureSample> makeSamples() const {
        std::vector<CaptureSample> samples;
        if (script.frames == StreamScript::Frames::none || script.frameCount <= 0) return samples;
        CaptureSample sample;
        sample.status = script.status;
        if (script.frames != StreamScript::Frames::noImageBuffer) {
            auto picture = owner.compose(filter, configuration);
            CapturePixelBuffer buffer;
            // A filter that names nothing on screen leaves the sample without an image buffer,
            // just as the `noImageBuffer` script does.
            if (picture) {
                buffer.width = picture->width;
                buffer.height = picture->height;
                // With 400 bytes of pixels a row and a `rowPadding` of 16, rows start 416 bytes
                // apart and the extra 16 stay zero. A reader that assumes tightly packed rows
                // would see a skewed picture.
                buffer.bytesPerRow = picture->bytesPerRow() + script.rowPadding;
                std::vector<std::uint8_t> bytes(buffer.bytesPerRow * static_cast<std::size_t>(buffer.height), 0);
                for (int row = 0; row < picture->height; ++row)
                    std::copy_n(&picture->bytes[static_cast<std::size_t>(row) * picture->bytesPerRow()], picture->bytesPerRow(),
                                &bytes[static_cast<std::size_t>(row) * buffer.bytesPerRow]);
                buffer.bytes = std::move(bytes);
            }
            // Only the format label changes; the bytes are the ones composed.
            buffer.pixelFormat = script.frames == StreamScript::Frames::wrongPixelFormat ? PixelFormat::ycbcr420
                                                                                        : configuration.pixelFormat;
            // The buffer keeps its size and format but has no bytes to read.
            if (script.frames == StreamScript::Frames::unreadable) buffer.bytes.reset();
            if (picture) sample.imageBuffer = std::move(buffer);
        }
        samples.assign(static_cast<std::size_t>(script.frameCount), sample);
        return samples;
    }

    static CaptureError notPermitted() {
        return {CaptureError::Code::notPermitted, "The user declined screen recording."};
    }

    SimCaptures& owner;
    std::weak_ptr<SimLifetime> alive;
    std::size_t index;
    ContentFilter filter;
    CaptureConfiguration configuration;
    StreamScript script;
    std::shared_ptr<SimCaptures::StreamState> state;
};

} // namespace

// Script, index and record are taken under one lock, so streams made at the same time get separate
// records. Permission is not checked here but in `start`.
std::shared_ptr<CaptureStream> SimCaptures::makeStream(ContentFilter filter, CaptureConfiguration configuration) {
    StreamScript script;
    std::size_t index = 0;
    {
        std::lock_guard guard(lock);
        if (!streamScripts.empty()) {
            script = streamScripts.front();
            streamScripts.pop_front();
        }
        index = streamLog.size();
        // Copies the filter and configuration, which are moved into the stream below.
        streamLog.push_back({filter, configuration});
        ++captures;
    }
    return std::make_shared<SimStream>(*this, desktop.lifetime(), index, std::move(filter), std::move(configuration), script);
}

Task<std::expected<ShareableContent, CaptureError>> SimCaptures::shareableContent() {
    co_return content();
}

Task<std::expected<ShareableContent, CaptureError>> SimCaptures::shareableContent(ShareableContentOptions options) {
    (void)options;  // the simulated list holds only on-screen windows and no desktop elements
    co_return content();
}

Task<std::expected<Bitmap, CaptureError>> SimCaptures::captureImage(ContentFilter filter,
                                                                    CaptureConfiguration configuration) {
    // Both parameters are held by value in the coroutine, so the references `still` takes do not
    // depend on the caller's objects.
    co_return still(filter, configuration);
}

} // namespace trelis
