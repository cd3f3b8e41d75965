/*
 * Runs the registered tests or, in their place, the first child main whose check accepts the
 * arguments, which it gets before GoogleTest has parsed them.
 */
#include "support/ChildModes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace trelis::test {
namespace {

std::vector<std::pair<ChildMode::Check, ChildMode::Main>>& modes() {
    // Built on first use, so ChildMode objects constructed during static initialisation can
    // register in any order.
    static std::vector<std::pair<ChildMode::Check, ChildMode::Main>> all;
    return all;
}

} // namespace

ChildMode::ChildMode(Check check, Main main) { modes().emplace_back(check, main); }

} // namespace trelis::test

int main(int argc, char** argv) {
    for (const auto& [check, childMain] : trelis::test::modes()) {
        if (check(argc, argv)) return childMain(argc, argv);
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
