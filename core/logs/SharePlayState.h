#pragma once

// Whether a SharePlay session runs and whether it carries audio or video, as Control Center's
// FaceTime controller tells it in the unified log. The SharePlay source hands every message of
// its log stream to apply and publishes the value when it changed; the core keeps no copy.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trelis {

struct SharePlayState {
    bool controllerActive = false;
    // 0 a session without audio or video, 1 audio, 2 video; absent until the log tells it.
    std::optional<std::int64_t> avMode;

    bool operator==(const SharePlayState&) const = default;

    // Applies one message; true when it is one of the controller's or session's lines that this
    // state follows, whether or not a field changed. Other messages change nothing.
    bool apply(std::string_view message);

    // A running session without audio or video, which the indicator extra shows on its own.
    bool avLess() const { return controllerActive && avMode == 0; }
};

} // namespace trelis
