#pragma once

// The simulated desktop's captures: the shareable content is the window server's stack, and a
// still is the compositor's picture of what the filter names. The Screen Recording grant is a
// switch; a request records a prompt and changes nothing (the grant takes effect only for a later
// copy of the program). Tests script what the next captures do: deliver no frame, deliver a blank
// (all clear) frame, or fail with an error; and whether the next content fetch fails.

#include "platform/Captures.h"

#include <deque>
#include <mutex>

namespace trelis {

class SimDesktop;

class SimCaptures final : public Captures {
public:
    // Held by the desktop, which outlives it.
    explicit SimCaptures(const SimDesktop& desktop);
    SimCaptures(const SimCaptures&) = delete;
    SimCaptures& operator=(const SimCaptures&) = delete;

    bool preflightScreenCaptureAccess() const override;
    bool requestScreenCaptureAccess() override;
    Task<std::expected<ShareableContent, CaptureError>> shareableContent() override;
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
    int captureCount() const;

private:
    const SimDesktop& desktop;
    mutable std::mutex lock;
    bool granted = true;
    int promptCount = 0;
    std::deque<Outcome> script;
    bool contentFails = false;
    int captures = 0;
};

} // namespace trelis
