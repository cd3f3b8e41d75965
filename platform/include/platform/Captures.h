#pragma once

// Pictures of the screen as the platform offers them: the shareable content (displays and windows
// a capture can name), and stills of a display's rectangle with listed windows left out or of one
// window alone. Both complete later on the real system, so both are tasks; either may fail.
// Nothing is captured without the Screen Recording grant.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Task.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <expected>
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
    bool operator==(const CaptureConfiguration&) const = default;
};

class Captures {
public:
    virtual ~Captures() = default;

    // Whether the grant is there; never prompts.
    virtual bool preflightScreenCaptureAccess() const = 0;
    // Asks the user once; the answer takes effect only for a later copy of the program.
    virtual bool requestScreenCaptureAccess() = 0;

    virtual Task<std::expected<ShareableContent, CaptureError>> shareableContent() = 0;
    // A still picture: 4 bytes a pixel, blue-green-red-alpha, premultiplied (`Bitmap`).
    virtual Task<std::expected<Bitmap, CaptureError>> captureImage(ContentFilter filter,
                                                                   CaptureConfiguration configuration) = 0;
};

} // namespace trelis
