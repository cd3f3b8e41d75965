#pragma once

// A hub started over the realistic bar with nothing assigned, the mirror at rest and the bar
// settled: where the layout suites begin.

#include "app/support/AppFixture.h"

#include "Trelis/apply/ApplyPass.h"
#include "TrelisEngine/AgentBarEngine.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace trelis::test {

class RestingBarFixture : public AppFixture {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        buildRealisticBar();
        storeAssignments({});
        startHub();
        hub->handleEngineEvent(EngineEvent::mirrorAtRest());
        time.runFor(2s);
    }

    // The bar's items left to right as a fresh walk reads them.
    std::vector<ItemID> barOrder() {
        using namespace std::chrono_literals;
        auto taken = time.runTask(hub->engine->freshSnapshot(), 1min);
        return ApplyPass::barOrder(ApplyPass::liveFrames(*taken, *hub));
    }
    static std::ptrdiff_t indexOf(const std::vector<ItemID>& order, const ItemID& key) {
        return std::ranges::find(order, key) - order.begin();
    }
};

} // namespace trelis::test
