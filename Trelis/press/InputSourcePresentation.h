#pragma once

// The name and icon of the selected keyboard input source, for every list that shows the system's
// input-source item. Read when the instance is made and again after each change of the selected
// source. Observed: views that showed a value hear when it changes. Main thread only.

#include "Trelis/Observed.h"
#include "Trelis/press/CenterRegistration.h"
#include "platform/DesktopServices.h"
#include "platform/Images.h"

#include <memory>
#include <optional>
#include <string>

namespace trelis {

class InputSourcePresentation final : public std::enable_shared_from_this<InputSourcePresentation> {
public:
    // The one instance for the desktop, made on first use and kept for the run (a new desktop, as
    // tests make them, gets a new one).
    static InputSourcePresentation& shared(const DesktopServices& desktop);

    explicit InputSourcePresentation(DesktopServices desktop);
    InputSourcePresentation(const InputSourcePresentation&) = delete;
    InputSourcePresentation& operator=(const InputSourcePresentation&) = delete;

    Observed<std::string> name{std::string(fallbackName)};
    Observed<std::optional<Image>> icon;

    // Reads the current keyboard input source into `name` and `icon`.
    void refresh();

    static constexpr const char* fallbackName = "Input Source";

private:
    void watchChanges();

    DesktopServices desktop;
    CenterRegistration registration;
};

} // namespace trelis
