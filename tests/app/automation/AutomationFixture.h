#pragma once

// The program's own assembly over the realistic bar, past its onboarding, with an application the
// user was working in at the front: where links and actions begin.

#include "app/layout/RestingBarFixture.h"

#include "Trelis/automation/Automation.h"
#include "core/model/Roster.h"
#include "platform/AppIntents.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "support/ViewDriver.h"

#include <chrono>
#include <optional>
#include <string>

namespace trelis::test {

class AutomationFixture : public RestingBarFixture {
protected:
    void SetUp() override {
        RestingBarFixture::SetUp();
        // Links and quit requests reach the program through its delegate, as the system's do.
        application->setDelegate(programDelegate.get());
        hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = true; });
        userApp = desktop->launch({0, "com.example.quillpad", "Quillpad", "/Applications/Quillpad.app",
                                   "/Applications/Quillpad.app/Contents/MacOS/Quillpad"});
        desktop->activate(userApp);
        clearLog();
    }

    // The system opens a link: it brings the application forward and hands the link over.
    void openLink(const std::string& link, bool bringsForward = true) {
        if (bringsForward) application->activate();
        application->openURLs({link});
    }

    AppIntents::Outcome performAction(const std::string& action, AppIntents::Values values = {}) {
        using namespace std::chrono_literals;
        auto done = time.runTask(AppIntents::Runtime::shared().perform(action, std::move(values)), 5min);
        EXPECT_TRUE(done.has_value()) << action;
        return done.value_or(std::unexpected(AppIntents::Failure{"did not end"}));
    }

    Section sectionOf(const ItemID& key) const { return Roster::section(key, hub->settings->sectionModel.assignments); }

    std::vector<std::string> linesWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }

    // What the command bar's search field holds, as a reader sees it; none while it is closed.
    std::optional<std::string> searchField() {
        if (!hub->commandBarIsOpen || !hub->commandBarIsOpen()) return std::nullopt;
        ViewDriver reader(desktop->accessibility(), desktop->events(), time, desktop->ownPID());
        auto field = reader.find("AXTextField", "Search the menu bar");
        if (!field) return std::nullopt;
        return field->text().value_or("");
    }

    std::int32_t userApp = 0;
};

} // namespace trelis::test
