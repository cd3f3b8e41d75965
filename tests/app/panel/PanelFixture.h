#pragma once

// The hidden-icons panel on the realistic simulated bar, opened and operated the way a person does:
// the chevron, the pointer, the keyboard and the UI driver (the program's own assembly of the hub,
// on virtual time).

#include "app/reveal/RevealFixture.h"

#include "Trelis/panel/PanelPresenter.h"
#include "sim/SimAccessibility.h"
#include "sim/SimApplication.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimWindowServer.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

#include <memory>
#include <optional>
#include <string>

namespace trelis::test {

using namespace std::chrono_literals;

class PanelFixture : public RevealFixture {
protected:
    std::shared_ptr<AppState> startedWithPanel() {
        auto started = this->started();
        started->settings.modify([](SettingsStore& s) { s.hiddenIconsIn = RevealTarget::panel; });
        return started;
    }

    // The realistic bar with every application's icon filed under Hidden: more tiles than a row
    // holds, and than a capped panel has room for.
    void crowdedBar() {
        buildRealisticBar();
        std::map<std::string, Section> all;
        for (const auto& app : SimDemoBar::apps()) all[app.bundle] = Section::hidden;
        storeAssignments(all);
    }

    PanelPresenter& panel() { return *std::dynamic_pointer_cast<PanelPresenter>(hub->panelPresenter); }

    ViewDriver& driver() {
        if (!viewDriver)
            viewDriver = std::make_unique<ViewDriver>(
                desktop->accessibility(), desktop->events(), time, desktop->ownPID(),
                [this](WindowNumber window) { return SimCompositor::composeWindow(*desktop, window); },
                [this] { return desktop->windowServer().pointerStyle(); });
        viewDriver->checkDrawings(drawingCheckOf(*desktop));
        return *viewDriver;
    }

    void clickChevron() {
        auto chevron = chevronFrame();
        ASSERT_TRUE(chevron);
        click(chevron->midX(), chevron->midY());
        // An open's picture pass brings the sections out behind a cover and back: the bar and
        // the glass under it are settled again after 2 s.
        time.runFor(2s);
    }

    std::optional<FoundView> tile(const std::string& name) { return driver().find("AXButton", name); }

    // Lines of the log, to show what happened when a test fails.
    std::string linesStarting(const std::string& prefix) const {
        std::string out;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) out += line + "\n";
        return out;
    }
    std::string panelLines() const { return linesStarting("panel:") + linesStarting("reveal:") + linesStarting("toggle("); }

    std::unique_ptr<ViewDriver> viewDriver;
};

} // namespace trelis::test
