#pragma once

// Pictures of the screen as the platform offers them: the shareable content (displays and windows
// a capture can name), and stills of a display's rectangle with listed windows left out or of one
// window alone. Both complete later on the real system, so both are tasks; either may fail.
// Nothing is captured without the Screen Recording grant.
//
// A stream (`makeStream`) is the platform's own form of a capture: made from a filter and a
// configuration, given an output that receives sample frames on a queue of the caller's choosing,
// started and stopped; start and stop complete later (or never) and may fail. Frames carry a status
// attachment and an image buffer that may be missing, in some pixel format.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Executor.h"
#include "platform/Task.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

struct CaptureError {
    enum class Code {
        notPermitted,  // no Screen Recording grant
        noFrame,       // the capture delivered no picture
        failed,        // the system reported an error
    };
    Code code = Code::failed;
    std::string description;  // the system's localized text
    bool operator==(const CaptureError&) const = default;
};

struct ShareableDisplay {
    std::uint32_t displayID = 0;
    Rect frame;  // global points
    bool operator==(const ShareableDisplay&) const = default;
};

struct ShareableApplication {
    std::int32_t pid = 0;
    std::string bundleIdentifier;  // may be empty
    bool operator==(const ShareableApplication&) const = default;
};

struct ShareableWindow {
    WindowNumber windowID = 0;
    std::optional<std::string> title;
    Rect frame;  // global points
    int layer = 0;
    std::optional<ShareableApplication> owningApplication;
    bool onScreen = true;
    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;  // front to back
    bool operator==(const ShareableContent&) const = default;
};

// What a capture shows: a display without the listed windows, or one window alone (independent of
// the desktop: only that window's own pixels, with its alpha).
struct ContentFilter {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    std::uint32_t displayID = 0;
    std::vector<WindowNumber> excludedWindows;
    WindowNumber window = 0;

    static ContentFilter ofDisplay(std::uint32_t displayID, std::vector<WindowNumber> excluding = {}) {
        return {Kind::display, displayID, std::move(excluding), 0};
    }
    static ContentFilter ofWindow(WindowNumber window) { return {Kind::window, 0, {}, window}; }
    bool operator==(const ContentFilter&) const = default;
};

// Pixel formats by their four-character code.
namespace PixelFormat {
inline constexpr std::uint32_t bgra32 = 0x42475241;  // 'BGRA': blue, green, red, alpha; premultiplied
inline constexpr std::uint32_t ycbcr420 = 0x34323076;  // '420v': what a stream gives unless asked
} // namespace PixelFormat

struct CaptureConfiguration {
    // In the display's own points (origin at its top left), or the window's for a window filter;
    // an empty rectangle means the whole display or window.
    Rect sourceRect;
    // The picture's size in pixels; 0 takes the source size at the display's backing scale.
    int width = 0;
    int height = 0;
    bool showsCursor = false;
    bool ignoresShadows = false;
    bool opaque = false;
    std::uint32_t pixelFormat = PixelFormat::bgra32;
    bool operator==(const CaptureConfiguration&) const = default;
};

struct ShareableContentOptions {
    bool excludesDesktopWindows = false;
    bool onScreenWindowsOnly = true;
    bool operator==(const ShareableContentOptions&) const = default;
};

// Frame status values of a stream's status attachment.
namespace CaptureFrameStatus {
inline constexpr std::int64_t complete = 0;
inline constexpr std::int64_t idle = 1;
inline constexpr std::int64_t blank = 2;
inline constexpr std::int64_t suspended = 3;
inline constexpr std::int64_t started = 4;
inline constexpr std::int64_t stopped = 5;
} // namespace CaptureFrameStatus

// A frame's image buffer: rows top first, `bytesPerRow` apart (possibly padded).
struct CapturePixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::uint32_t pixelFormat = PixelFormat::bgra32;
    // None: the buffer's base address cannot be had.
    std::optional<std::vector<std::uint8_t>> bytes;
    bool operator==(const CapturePixelBuffer&) const = default;
};

// The status attachment as it arrived: missing, an integer, or something else.
struct CaptureFrameAttachment {
    enum class Kind { missing, integer, other };
    Kind kind = Kind::missing;
    std::int64_t value = 0;  // for `integer`
    bool operator==(const CaptureFrameAttachment&) const = default;
};

enum class CaptureOutputType { screen, audio, microphone };

struct CaptureSample {
    CaptureOutputType type = CaptureOutputType::screen;
    CaptureFrameAttachment status;
    std::optional<CapturePixelBuffer> imageBuffer;
    bool operator==(const CaptureSample&) const = default;
};

using CaptureOutput = std::function<void(const CaptureSample&)>;

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // The receiver of screen samples, called on `queue` (which must outlive the stream's frames).
    virtual std::expected<void, CaptureError> addScreenOutput(CaptureOutput output, Executor& queue) = 0;
    virtual Task<std::expected<void, CaptureError>> start() = 0;
    virtual Task<std::expected<void, CaptureError>> stop() = 0;
};

class Captures {
public:
    virtual ~Captures() = default;

    // Whether the grant is there; never prompts.
    virtual bool preflightScreenCaptureAccess() const = 0;
    // Asks the user once; the answer takes effect only for a later copy of the program.
    virtual bool requestScreenCaptureAccess() = 0;

    virtual Task<std::expected<ShareableContent, CaptureError>> shareableContent() = 0;
    virtual Task<std::expected<ShareableContent, CaptureError>> shareableContent(ShareableContentOptions options) {
        (void)options;
        return shareableContent();
    }
    // A stream of the filter's content; frames come only after a successful start.
    virtual std::shared_ptr<CaptureStream> makeStream(ContentFilter filter, CaptureConfiguration configuration) = 0;
    // A still picture: 4 bytes a pixel, blue-green-red-alpha, premultiplied (`Bitmap`).
    virtual Task<std::expected<Bitmap, CaptureError>> captureImage(ContentFilter filter,
                                                                   CaptureConfiguration configuration) = 0;
};

} // namespace trelis
