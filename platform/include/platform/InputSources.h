#pragma once

// The system's keyboard input sources: the one selected now, with what the input-source item of
// the menu bar shows for it.

#include "platform/Images.h"

#include <optional>
#include <string>

namespace trelis {

struct InputSource {
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> iconImageURL;  // a file path
    std::optional<Image> iconReference;
    bool operator==(const InputSource&) const = default;
};

class InputSources {
public:
    virtual ~InputSources() = default;
    // None when the system reports no current keyboard input source.
    virtual std::optional<InputSource> currentKeyboardInputSource() const = 0;
};

// Posted on the distributed centre when the user selects another keyboard input source.
inline constexpr const char* selectedKeyboardInputSourceChanged =
    "com.apple.Carbon.TISNotifySelectedKeyboardInputSourceChanged";

} // namespace trelis
