// Live mode on the simulated desktop, started through the program's own assembly, on virtual time.

#include "app/live/LiveModeFixture.h"

#include <iostream>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveModeScenarioTest : public LiveModeFixture {};

TEST_F(LiveModeScenarioTest, Explore) {
    liveWithPill();
    for (const auto& line : liveLines()) std::cout << line << "\n";
    EXPECT_TRUE(live().isActive);
}

} // namespace
} // namespace trelis::test
