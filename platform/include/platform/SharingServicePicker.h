#pragma once

// The system's share sheet: offers items (a web address) to the sharing services a person picks
// from, shown beside a rectangle of one of the program's windows, through the backend the
// program's entry installed (SystemService.h). What the person does with it is the system's.

#include "base/Geometry.h"
#include "platform/WindowServer.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis::SharingServicePicker {

struct Request {
    std::vector<std::string> items;
    std::optional<WindowNumber> window;  // none: shown where the pointer is
    Rect anchor;                         // window points, top left, y down
    bool operator==(const Request&) const = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    // True when the sheet was shown.
    virtual bool show(const Request& request) = 0;
};

// True when the sheet was shown; false without a backend or without items.
bool show(const Request& request);

} // namespace trelis::SharingServicePicker
