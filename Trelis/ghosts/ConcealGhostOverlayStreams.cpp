#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include "Trelis/ghosts/OpenCaptures.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <chrono>
#include <mutex>

namespace trelis {

namespace {

using Picture = std::shared_ptr<const Bitmap>;

constexpr auto firstFrameTimeout = std::chrono::milliseconds(600);

// Hands the first usable frame from the capture queue to the one caller that waits for it, or
// none from the time-out. The stream's output and the time-out task each hold the sink, so a
// frame, the time-out and the stop may arrive in any order after the caller has gone.
class FirstFrameSink : public std::enable_shared_from_this<FirstFrameSink> {
public:
    // Waits for the first picture; resumed exactly once, by a frame or by the time-out. The caller
    // holds the sink while it waits. The callable handed to the wait captures only plain values:
    // with g++ 12, a shared_ptr captured in that temporary of the awaited expression was released
    // once too often (AddressSanitizer saw the sink freed under the time-out).
    Task<Picture> firstImage(Duration timeout) {
        FirstFrameSink* sink = this;
        co_return co_await withContinuation<Picture>([sink, timeout](Continuation<Picture> resume) {
            sink->arm(std::move(resume), timeout);
        });
    }

    // Any thread. The first value that reaches a waiting caller wins; a picture that comes before
    // anyone waits is kept for the wait.
    void deliver(Picture picture) {
        std::unique_lock guard(lock);
        if (done) return;
        if (!continuation) {
            if (!pending) pending = std::move(picture);
            return;
        }
        auto resume = std::move(*continuation);
        continuation.reset();
        done = true;
        guard.unlock();
        resume.resume(std::move(picture));
    }

    // Hands over a picture that came first, or keeps the caller and starts the time-out.
    void arm(Continuation<Picture> resume, Duration timeout) {
        std::unique_lock guard(lock);
        if (pending) {
            auto picture = pending;
            guard.unlock();
            resume.resume(std::move(picture));
            return;
        }
        continuation.emplace(std::move(resume));
        guard.unlock();
        spawnDetached(backgroundExecutor(), [self = shared_from_this(), timeout] { return timeOut(self, timeout); });
    }

    // The sink is a parameter, so the task's own frame holds it until the time-out has fired,
    // whatever becomes of the callable that started it.
    static Task<void> timeOut(std::shared_ptr<FirstFrameSink> sink, Duration timeout) {
        // A cancelled sleep ends the wait all the same.
        co_await sleepFor(timeout);
        sink->deliver(nullptr);
    }

    // On the capture queue, for every sample the stream sends.
    void output(const CaptureSample& sample) {
        if (sample.type != CaptureOutputType::screen || !sample.imageBuffer) return;
        // Blank, suspended, started and stopped frames show nothing worth keeping.
        if (sample.status.kind == CaptureFrameAttachment::Kind::integer && sample.status.value >= CaptureFrameStatus::blank)
            return;
        deliver(image(*sample.imageBuffer));
    }

    // A picture that owns a copy of the buffer's pixels; none for another pixel format or bytes
    // that cannot be read (including a buffer smaller than its own size claims).
    static Picture image(const CapturePixelBuffer& buffer) {
        if (buffer.pixelFormat != PixelFormat::bgra32 || !buffer.bytes) return nullptr;
        if (buffer.width <= 0 || buffer.height <= 0) return nullptr;
        const auto rowBytes = static_cast<std::size_t>(buffer.width) * Bitmap::bytesPerPixel;
        const auto rows = static_cast<std::size_t>(buffer.height);
        if (buffer.bytesPerRow < rowBytes || buffer.bytes->size() / buffer.bytesPerRow < rows) return nullptr;
        auto picture = Bitmap::clear(buffer.width, buffer.height);
        for (std::size_t row = 0; row < rows; ++row)
            std::copy_n(buffer.bytes->data() + row * buffer.bytesPerRow, rowBytes, picture.bytes.data() + row * rowBytes);
        return std::make_shared<const Bitmap>(std::move(picture));
    }

private:
    std::mutex lock;
    std::optional<Continuation<Picture>> continuation;
    Picture pending;
    bool done = false;
};

} // namespace

Task<std::shared_ptr<const Bitmap>> ConcealGhostOverlay::captureFirstFrame(ContentFilter filter,
                                                                          CaptureConfiguration configuration) {
    RunLoop::assertMainThread();
    auto open = captureServices().openCaptures.lock();
    if (isCancelled() || !open || open->closed || !services.desktop.captures) co_return nullptr;
    ++open->count;
    auto stream = services.desktop.captures->makeStream(std::move(filter), std::move(configuration));
    if (!stream) {
        --open->count;
        co_return nullptr;
    }
    auto sink = std::make_shared<FirstFrameSink>();
    auto added = stream->addScreenOutput([sink](const CaptureSample& sample) { sink->output(sample); },
                                         open->captureQueue());
    if (!added) {
        log("ghost: stream capture failed to start — " + added.error().description);
        --open->count;
        co_return nullptr;
    }
    auto started = co_await stream->start();
    if (!started) {
        log("ghost: stream capture failed to start — " + started.error().description);
        --open->count;
        co_return nullptr;
    }
    auto picture = co_await sink->firstImage(firstFrameTimeout);
    // The stop runs on its own, holding the stream and the count until it is over.
    spawnDetached(RunLoop::main(), [stream, open]() -> Task<void> { co_await stopStream(stream, open); });
    co_return picture;
}

Task<void> ConcealGhostOverlay::stopStream(std::shared_ptr<CaptureStream> stream, std::shared_ptr<OpenCaptures> counted) {
    RunLoop::assertMainThread();
    // A failed stop leaves nothing to do but count the stream as closed.
    if (stream) (void)co_await stream->stop();
    if (counted) --counted->count;
}

} // namespace trelis
