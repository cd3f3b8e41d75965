#pragma once

// The program's own assembly on the realistic bar with the onboarding window operated through
// Accessibility and the pointer, on virtual time.

#include "app/support/AppFixture.h"

#include "Trelis/onboarding/OnboardingController.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewWindow.h"
#include "core/model/SettingsStoreKept.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

#include <chrono>
#include <utility>
#include <optional>
#include <string>

namespace trelis::test {

class OnboardingFixture : public AppFixture {
protected:
    OnboardingFixture() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) {
        driver.checkDrawings(drawingCheckOf(*desktop));
        buildRealisticBar();
    }

    // Past the intro, before the hub starts.
    void storeCompleted() {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        loaded.settings.onboardingCompleted = true;
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }

    // The test reads the window as an assistive reader holding its own grant: the desktop's one
    // trust switch stands for the program's grant, so it is lifted for the read alone (no time
    // passes meanwhile, so the program never sees it).
    std::optional<FoundView> find(std::string_view role, std::string_view label) {
        auto& trust = desktop->accessibility().trusted;
        const bool program = std::exchange(trust, true);
        auto found = driver.find(role, label);
        trust = program;
        return found;
    }
    std::optional<FoundView> button(std::string_view label) { return find("AXButton", label); }
    bool shows(std::string_view text) { return find("AXStaticText", text).has_value(); }
    void press(std::string_view label) {
        auto found = button(label);
        ASSERT_TRUE(found) << "no button " << label;
        driver.press(*found);
        time.runFor(std::chrono::milliseconds(800));
    }
    std::optional<WindowState> window() const {
        auto* open = hub->onboarding ? hub->onboarding->window() : nullptr;
        if (!open) return std::nullopt;
        return desktop->windowServer().window(open->window());
    }
    int step() const { return hub->onboarding->flow()->step; }

    ViewDriver driver;
};

} // namespace trelis::test
