#pragma once

// A window test fails when a window or the bar asked the simulated desktop for a symbol it has no
// drawing for: the user would see nothing where the symbol belongs.

#include "sim/SimImagery.h"

#include <gtest/gtest.h>

#include <string>

namespace trelis::test {

// Reports each name asked for since the last report as a failure of the running test.
inline void expectEverySymbolDrawn(SimImagery& imagery) {
    const auto unknown = imagery.unknownSymbols();
    imagery.forgetUnknownSymbols();
    for (const auto& name : unknown) ADD_FAILURE() << "no drawing for the symbol \"" << name << "\"";
}

} // namespace trelis::test
