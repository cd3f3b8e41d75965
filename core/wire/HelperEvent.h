#pragma once

// What a helper program tells the application. `bundle` is always the sending helper's own bundle
// identifier; `title` names one of its hosted items. Click locations are global screen points with
// the origin at the bottom left of the main display.

#include <string>
#include <variant>

namespace trelis {

struct HelperEvent {
    struct Ready {
        std::string bundle;
        bool operator==(const Ready&) const = default;
    };
    struct Hosted {
        std::string bundle;
        std::string title;
        bool operator==(const Hosted&) const = default;
    };
    struct Clicked {
        std::string bundle;
        std::string title;
        bool rightButton = false;
        double x = 0;
        double y = 0;
        bool operator==(const Clicked&) const = default;
    };
    struct DraggedOff {
        std::string bundle;
        std::string title;
        bool operator==(const DraggedOff&) const = default;
    };

    std::variant<Ready, Hosted, Clicked, DraggedOff> value;
    bool operator==(const HelperEvent&) const = default;

    static constexpr std::size_t maxNameBytes = 256;

    // Bundle and title of 1 to 256 UTF-8 bytes each; click coordinates finite.
    bool passesMessageChecks() const;
};

} // namespace trelis
