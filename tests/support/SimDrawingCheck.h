#pragma once

// The drawing checks over every window the program shows on the simulated desktop, for the view
// driver to run after each step.

#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimViewGraphics.h"
#include "sim/SimWindowServer.h"
#include "support/DrawingCheck.h"
#include "support/ViewDriver.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis::test {

inline ViewDriver::DrawingCheck drawingCheckOf(SimDesktop& desktop) {
    return [&desktop] {
        std::vector<std::string> faults;
        SimViewGraphics& graphics = desktop.viewGraphics();
        const InkOf ink = [&](const DrawCommand::Text& text) { return graphics.inkOf(text); };
        for (const auto& layer : desktop.windowServer().stack()) {
            if (layer.kind != SimWindowServer::Layer::Kind::ordinary || layer.state.ownerPID != desktop.ownPID()) continue;
            const ViewHost* host = ViewHost::drawing(desktop.windowServer(), layer.state.number);
            if (!host) continue;
            for (std::string& fault : drawingFaults(*host, graphics, ink))
                faults.push_back("window " + std::to_string(layer.state.number) + " \"" + layer.state.spec.title.value_or("") + "\": " + fault);
        }
        return faults;
    };
}

// The whole display as the compositor shows it now, at the display's own scale; none without such a
// display.
inline std::optional<Bitmap> screenPicture(const SimDesktop& desktop, std::uint32_t displayID) {
    SimCompositor::Request whole;
    whole.displayID = displayID;
    return SimCompositor::compose(desktop, whole);
}

} // namespace trelis::test
