#pragma once

// The simulated desktop's captures: the shareable content is the window server's stack, and a
// still is the compositor's picture of what the filter names. The Screen Recording grant is a
// switch; a request records a prompt and changes nothing (the grant takes effect only for a later
// copy of the program). Tests script what the next captures do: deliver no frame, deliver a blank
// (all clear) frame, or fail with an error; and whether the next content fetch fails.
//
// Streams compose their picture when they start (the desktop as it is then, the program's own
// windows with their layers' presentation values) and deliver it on the output's queue a frame
// time later. Each new stream takes the next `StreamScript` (with none left: one good frame, an
// immediate stop): output or start failures, no frame, blank frames, a wrong pixel format, frames
// that arrive before the start completes (so before the caller waits), several frames, a slow stop
// or one that never completes (until `releaseStuckStops` or the desktop goes).

#include "platform/Captures.h"

#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

namespace trelis {

class SimDesktop;

struct StreamScript {
    bool outputFails = false;
    bool startFails = false;
    enum class Frames {
        picture,           // the composed picture, BGRA
        none,              // no frame at all
        wrongPixelFormat,  // the picture's bytes labelled as another format
        noImageBuffer,     // samples without an image buffer
        unreadable,        // an image buffer without a base address
    };
    Frames frames = Frames::picture;
    // The status attachment of every frame (blank frames: integer 2).
    CaptureFrameAttachment status{CaptureFrameAttachment::Kind::integer, CaptureFrameStatus::complete};
    int frameCount = 1;
    // Frames go out before the start completes, so before the caller can wait for them.
    bool beforeStartCompletes = false;
    double frameDelay = 1.0 / 60;  // after the start completes
    double startDelay = 0;
    std::optional<double> stopDelay = 0.0;  // none: the stop never completes
    bool stopFails = false;
    std::size_t rowPadding = 0;  // bytes added to every row of the image buffer

    static StreamScript blankFrames(int count = 3) {
        StreamScript script;
        script.status.value = CaptureFrameStatus::blank;
        script.frameCount = count;
        return script;
    }
};

class SimCaptures final : public Captures {
public:
    // Held by the desktop, which outlives it.
    explicit SimCaptures(const SimDesktop& desktop);
    SimCaptures(const SimCaptures&) = delete;
    SimCaptures& operator=(const SimCaptures&) = delete;

    bool preflightScreenCaptureAccess() const override;
    bool requestScreenCaptureAccess() override;
    Task<std::expected<ShareableContent, CaptureError>> shareableContent() override;
    Task<std::expected<ShareableContent, CaptureError>> shareableContent(ShareableContentOptions options) override;
    std::shared_ptr<CaptureStream> makeStream(ContentFilter filter, CaptureConfiguration configuration) override;
    Task<std::expected<Bitmap, CaptureError>> captureImage(ContentFilter filter,
                                                           CaptureConfiguration configuration) override;

    // The same picture, at once (what the task returns).
    std::expected<Bitmap, CaptureError> still(const ContentFilter& filter, const CaptureConfiguration& configuration);
    std::expected<ShareableContent, CaptureError> content();

    enum class Outcome { picture, noFrame, blankFrame, error };
    void setGranted(bool granted);
    int prompts() const;
    // Each capture takes the next scripted outcome; with none left it takes a picture.
    void scriptCaptures(std::deque<Outcome> outcomes);
    void failNextContentFetch();
    // Windows that come on screen from now on are missing from the first `reads` content reads
    // that would list them, as a window just ordered in may be on the real system (0: listed at once).
    void listNewWindowsAfter(int reads);
    int captureCount() const;

    // Streams: each new stream takes the next script.
    void scriptStreams(std::deque<StreamScript> scripts);
    struct StreamRecord {
        ContentFilter filter;
        CaptureConfiguration configuration;
        bool outputAdded = false;
        bool started = false;
        bool stopRequested = false;
        bool stopped = false;
        int framesDelivered = 0;
    };
    std::vector<StreamRecord> streams() const;
    // Streams started and not yet stopped.
    int openStreams() const;
    // Completes every stop that was scripted never to complete.
    void releaseStuckStops();
    ~SimCaptures() override;

    // Used by the streams.
    struct StreamState;
    std::optional<Bitmap> compose(const ContentFilter& filter, const CaptureConfiguration& configuration) const;
    void updateRecord(std::size_t index, const std::function<void(StreamRecord&)>& edit);
    void holdStuckStop(std::function<void()> release);
    // A stream's frame is on its way: the desktop's capture indicator lights.
    void frameArrived();

private:
    const SimDesktop& desktop;
    mutable std::mutex lock;
    bool granted = true;
    int promptCount = 0;
    std::deque<Outcome> script;
    bool contentFails = false;
    int lateReads = 0;
    std::set<WindowNumber> listedAtOnce;
    std::map<WindowNumber, int> readsMissed;
    int captures = 0;
    std::deque<StreamScript> streamScripts;
    std::vector<StreamRecord> streamLog;
    std::vector<std::function<void()>> stuckStops;
};

} // namespace trelis
