#pragma once

// The application on the realistic simulated bar, started, with Screen Recording granted (the
// simulated desktop grants it), on virtual time: Meetvia, Crateship and Lockhaven filed under
// Hidden and Tunnelo under Always Hidden, so that a picture pass has a few hidden icons to bring
// out.

#include "app/support/AppFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis::test {

class PicturePassFixture : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden},
                          {"com.example.crateship", Section::hidden},
                          {"com.example.lockhaven", Section::hidden},
                          {"com.example.tunnelo", Section::alwaysHidden}});
        startHub();
        time.runFor(std::chrono::seconds(2));
        clearLog();
    }

    TransitionCoordinator& coordinator() { return hub->transitions(); }

    static std::set<ItemID> hiddenApps() {
        return {ItemID::bundle("com.example.meetvia"), ItemID::bundle("com.example.crateship"),
                ItemID::bundle("com.example.lockhaven")};
    }

    // The lines of the picture pass, in order.
    std::vector<std::string> passLines() const {
        std::vector<std::string> kept;
        for (const auto& line : lines())
            if (line.starts_with("pass: ")) kept.push_back(line);
        return kept;
    }
};

} // namespace trelis::test
